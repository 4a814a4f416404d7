// Free Format Type 2 result records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/free_format_out.hpp"
#include "support/output_fixture.hpp"

namespace travok {
namespace {

std::string sp(std::size_t n) { return std::string(n, ' '); }

// Lengthens with blanks, but would also cut a text longer than n, so an expected record must fit
// its width before it is padded.
std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A station whose NAD 83 fields hold the converted values and whose NAD 27
// fields hold something else, so that the record shows which datum it took.
Station station(std::int32_t KFORM, std::string_view name, std::int32_t D, std::int32_t M,
                double S, std::int32_t DL, std::int32_t ML, double SL) {
    Station st;
    st.KFORM = KFORM;
    st.STNAME.assign(std::string(name) + sp(40));
    st.IDLAT2 = D; st.IMLAT2 = M; st.SLAT2 = S;
    st.IDLON2 = DL; st.IMLON2 = ML; st.SLON2 = SL;
    // These values are the same for every station, so a record showing 1 2 3 and 4 5 6 took the
    // wrong datum in the forward direction and the right one in the reverse direction.
    st.IDLAT = 1; st.IMLAT = 2; st.SLAT = 3.0;
    st.IDLON = 4; st.IMLON = 5; st.SLON = 6.0;
    return st;
}

using FreeFormatOutTest = test::OutputFixture;

TEST_F(FreeFormatOutTest, HeadingThenEachStationInItsOwnLatitudeForm) {
    RunState rs;
    rs.IDIR = 1;
    const std::vector<Station> stations = {
        station(1, "one", 45, 45, 45.30043, 111, 11, 13.94256),
        station(2, "two", 25, 55, 34.672902, 76, 56, 38.426058),
        station(3, "three", 34, 26, 40.288722, 98, 53, 21.2591796),
        station(1, "four", 45, 45, 45.30043, 76, 5, 3.5),
    };
    // NDONE is raised before the call, as the heading goes out with the station that makes it 1.
    // Starting at 0 would lose the heading expected as the first record.
    for (const Station& st : stations) {
        rs.NDONE += 1;
        WRFRE2(sh, sh.ch.IUOUT, rs, st);
    }

    // KFORM sets the layout of both coordinates. Form 1 keeps degrees, minutes and seconds; form 2
    // folds the seconds into the minutes, 55 + 34.672902 / 60 = 55.5778817; form 3 folds both into
    // the degrees, 34 + 26 / 60 + 40.288722 / 3600 = 34.444524645.
    const std::vector<std::string> expected = {
        "TRAVOK Version 2.00 - NAD 83 datum values converted from NAD 27 datum values",
        padded("  45 45 45.30043 111 11 13.94256        one", 80),
        padded("  25 55.5778817   76 56.6404343         two", 80),
        padded("  34.444524645    98.889238661          three", 80),
        padded("  45 45 45.30043  76  5  3.50000        four", 80),
    };
    EXPECT_EQ(file_records(), expected);
    // The heading keeps its own 76 characters, while station records are filled to 80.
    EXPECT_EQ(expected[0].size(), 76u);
}

TEST_F(FreeFormatOutTest, ReverseDirectionWritesNad27Values) {
    RunState rs;
    // The direction decides both the wording of the heading and the fields that are written, so
    // the 45 45 45.30043 given below must not appear.
    rs.IDIR = -1;
    rs.NDONE = 1;
    Station st = station(1, "one", 45, 45, 45.30043, 111, 11, 13.94256);
    WRFRE2(sh, sh.ch.IUOUT, rs, st);

    const std::vector<std::string> expected = {
        "TRAVOK Version 2.00 - NAD 27 datum values converted from NAD 83 datum values",
        padded("   1  2  3.00000   4  5  6.00000        one", 80),
    };
    EXPECT_EQ(file_records(), expected);
}

TEST_F(FreeFormatOutTest, NameColumnsComeBackWhateverTheirContent) {
    RunState rs;
    rs.IDIR = 1;
    // Any count other than 1 would do to keep the heading out, which makes the first station
    // record number 0.
    rs.NDONE = 2;
    const std::string full = "NAME OF FORTY CHARACTERS, ALL OF IT KEPT";
    ASSERT_EQ(full.size(), 40u);
    WRFRE2(sh, sh.ch.IUOUT, rs, station(3, full, 34, 26, 40.288722, 98, 53, 21.2591796));
    WRFRE2(sh, sh.ch.IUOUT, rs, station(3, "", 34, 26, 40.288722, 98, 53, 21.2591796));
    // A form the reader never gives: no station record.
    WRFRE2(sh, sh.ch.IUOUT, rs, station(4, "lost", 34, 26, 40.288722, 98, 53, 21.2591796));

    // Three calls but two records: form 4 adds nothing, not even a blank line. The coordinates
    // fill 30 columns and ten blanks follow, so the name takes columns 41 to 80 and a blank name
    // leaves 50 blanks at the end.
    const std::vector<std::string> records = file_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "  34.444524645    98.889238661" + sp(10) + full);
    EXPECT_EQ(records[1], "  34.444524645    98.889238661" + sp(50));
}

// The heading depends on the count and not on the form, so a first station with an unknown form
// still produces it, without a station record after it.
TEST_F(FreeFormatOutTest, UnknownFormStillGetsTheHeading) {
    RunState rs;
    rs.IDIR = 1;
    rs.NDONE = 1;
    WRFRE2(sh, sh.ch.IUOUT, rs, station(0, "none", 1, 1, 1.0, 1, 1, 1.0));
    const std::vector<std::string> records = file_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(0, 19), "TRAVOK Version 2.00");
}

}  // namespace
}  // namespace travok
