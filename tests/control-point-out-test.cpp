// Converted *80* records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/station_readers.hpp"
#include "formats/control_point_out.hpp"
#include "support/output_fixture.hpp"

namespace travok {
namespace {

// Builds Station records by hand or reads them with RDCTRL, passes them to PRINT3, and compares
// what lands in the output file and on the screen with literal 80-column records. knoxville()
// gives the starting station, and a test changes just the fields it is about. The fixture's sh
// carries the output channel that PRINT3 writes to, and file_records() gives back the records in
// the order of the calls, so expected lists follow call order.
const std::string head = "004560*80*096 KNOXVILLE CT HSE              ";

// The sample record of the format help, converted to NAD 83; the NAD 27
// fields hold the values it was read with.
Station knoxville() {
    Station st;
    st.CHEAD.assign(head);
    st.CTAIL.assign(" 277");
    st.IPREC = 3;
    st.IDLAT = 41; st.IMLAT = 19; st.SLAT = 6.578;
    st.IDLON = 93; st.IMLON = 5; st.SLON = 48.534;
    st.IDLAT2 = 41; st.IMLAT2 = 19; st.SLAT2 = 6.5669;
    st.IDLON2 = 93; st.IMLON2 = 5; st.SLON2 = 49.2684;
    return st;
}

using ControlPointOutTest = test::OutputFixture;

TEST_F(ControlPointOutTest, SampleRecordKeepsEveryColumnButTheCoordinates) {
    // The third argument picks the coordinate set: 1 writes the fields ending in 2, -1 writes the
    // plain ones. Both calls use the same station, so the two records differ in their seconds
    // alone.
    PRINT3(sh, sh.ch.IUOUT, 1, knoxville());
    PRINT3(sh, sh.ch.IUOUT, -1, knoxville());

    // 6.5669 seconds at three decimals are truncated to 06566, not rounded to 06567.
    const std::vector<std::string> expected = {
        head + "411906566  N0930549268  W 277       ",
        head + "411906578  N0930548534  W 277       ",
    };
    EXPECT_EQ(file_records(), expected);
    EXPECT_EQ(expected[0].size(), 80u);
    EXPECT_TRUE(screen_lines().empty());
}

// Seconds are two whole digits followed by IPREC decimals with no point, left-justified in seven
// columns, so precision 5 fills the field. Digits are cut, not rounded: 0.05 at one decimal
// becomes 000, and 59.999999 at five becomes 5999999 instead of reaching 60.
TEST_F(ControlPointOutTest, SecondsTakeTheInputPrecision) {
    struct Case {
        std::int32_t IPREC;
        double SLAT2, SLON2;
        const char* columns_45_69;
    };
    const Case cases[] = {
        {0, 6.123456, 48.987654, "411906     N0930548     W"},
        {1, 6.123456, 48.987654, "4119061    N09305489    W"},
        {2, 6.123456, 48.987654, "41190612   N093054898   W"},
        {3, 6.123456, 48.987654, "411906123  N0930548987  W"},
        {4, 6.123456, 48.987654, "4119061234 N09305489876 W"},
        {5, 6.123456, 48.987654, "41190612345N093054898765W"},
        {1, 6.5, 0.05, "4119065    N09305000    W"},
        {5, 59.999999, 0.0, "41195999999N093050000000W"},
    };
    for (const Case& c : cases) {
        Station st = knoxville();
        st.IPREC = c.IPREC;
        st.SLAT2 = c.SLAT2;
        st.SLON2 = c.SLON2;
        PRINT3(sh, sh.ch.IUOUT, 1, st);
    }
    const std::vector<std::string> records = file_records();
    // The loop below indexes cases by record number, so a missing or extra record has to stop the
    // test here.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].substr(0, 44), head) << k;
        EXPECT_EQ(records[k].substr(44, 25), cases[k].columns_45_69) << "IPREC " << cases[k].IPREC;
        EXPECT_EQ(records[k].substr(69), " 277       ") << k;
    }
}

TEST_F(ControlPointOutTest, RecordReadAndWrittenWithoutShiftComesBackInItsOwnForm) {
    // Lower-case letters and explicit points are read; the record is written
    // in capitals and with implied points, the seconds digits as they were.
    // Truncating 48.534 * 1000 beyond double precision would give 48533.
    dir.write("cp", head + "4119 6.578 n093 548.534 w 277\r\n" + head + "411906578  N0930548534  W 277\n");
    ASSERT_EQ(sh.io.open_input(sh.ch.IUIN, "cp"), 0);
    for (int k = 0; k < 2; ++k) {
        Station st;
        RDCTRL(sh, st);
        ASSERT_FALSE(st.EOD || st.SKIP) << k;
        // With direction 1 PRINT3 takes the second set of fields, so the values just read are
        // copied there as a conversion with zero shift.
        st.IDLAT2 = st.IDLAT; st.IMLAT2 = st.IMLAT; st.SLAT2 = st.SLAT;
        st.IDLON2 = st.IDLON; st.IMLON2 = st.IMLON; st.SLON2 = st.SLON;
        PRINT3(sh, sh.ch.IUOUT, 1, st);
    }
    const std::string converted = head + "411906578  N0930548534  W 277       ";
    EXPECT_EQ(file_records(), (std::vector<std::string>{converted, converted}));
}

TEST_F(ControlPointOutTest, PrecisionOutsideItsRangeIsReportedAndWritesNothing) {
    // 6 and -1 lie just outside the accepted 0 to 5. The message shows the value right-justified
    // in five columns.
    for (std::int32_t IPREC : {6, -1}) {
        Station st = knoxville();
        st.IPREC = IPREC;
        PRINT3(sh, sh.ch.IUOUT, 1, st);
    }
    EXPECT_TRUE(file_records().empty());
    const std::vector<std::string> expected = {
        "",
        "******** PROGRAMMING ERROR **********",
        "ILLEGAL PRECISION VALUE IN SUBROUTINE PRINT3    6",
        "TRANSFORMED COORDINATES MAY BE INCORRECT!!",
        "",
        "******** PROGRAMMING ERROR **********",
        "ILLEGAL PRECISION VALUE IN SUBROUTINE PRINT3   -1",
        "TRANSFORMED COORDINATES MAY BE INCORRECT!!",
    };
    EXPECT_EQ(screen_lines(), expected);
}

}  // namespace
}  // namespace travok
