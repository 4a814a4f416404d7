// The paged report and the choice of output form per station.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/report.hpp"
#include "formats/results.hpp"
#include "support/output_fixture.hpp"

namespace travok {
namespace {

using test::on_screen;

// A run of n blanks; it keeps the column widths in the expected records countable.
std::string sp(std::size_t n) { return std::string(n, ' '); }

// The first station of the typical block: Conus, NAD 27 to NAD 83, named AAA.
Station typical_station() {
    // The fields must agree with each other, as the tests compare printed text and not a computed
    // shift: 40.28857 - 39.99984 = 0.28873 and 21.25886 - 19.99968 = 1.25918. Longitudes count
    // positive west.
    Station st;
    st.STNAME.assign("AAA");
    st.IDLAT = 34; st.IMLAT = 26; st.SLAT = 39.99984;
    st.IDLON = 98; st.IMLON = 53; st.SLON = 19.99968;
    st.IDLAT2 = 34; st.IMLAT2 = 26; st.SLAT2 = 40.28857;
    st.IDLON2 = 98; st.IMLON2 = 53; st.SLON2 = 21.25886;
    st.DLATS = 0.28873; st.DLONS = 1.25918;
    st.DLATM = 8.897; st.DLONM = 32.144;
    st.AREA.assign("Conus");
    return st;
}

// Sets only the source, direction and screen switch; the counters keep their defaults, so the
// first convert_next makes station 1 on page 1.
RunState run(std::int32_t ISRC, std::int32_t IDIR, bool ECHO) {
    RunState rs;
    rs.ISRC = ISRC;
    rs.IDIR = IDIR;
    rs.ECHO = ECHO;
    return rs;
}

// One more converted station, as the conversion loop hands it over.
void convert_next(Shared& sh, RunState& rs, Station& st) {
    // WRRSLT raises NEWPAG when a station opens a page, so it has to be cleared before each call.
    // NDONE goes up first because the report prints it as the transformation number.
    rs.NEWPAG = false;
    rs.NDONE += 1;
    WRRSLT(sh, rs, st);
}

// Seven records that only page 1 carries in full. The sixth is 46 blanks, not an empty record, and
// the comparison tells the two apart.
const std::vector<std::string> page_header = {
    sp(70) + "Page    1",
    "",
    sp(20) + "  TRAVOK",
    sp(20) + "         NAD 27 to NAD 83",
    sp(20) + "    TRAVOK Program Version 2.00",
    sp(46),
    " " + std::string(79, '='),
};

// Tests address these twelve records by index: 3 and 4 are the name and the empty record after it,
// 6 to 9 the figures, 10 the magnitude, which is sqrt(8.897² + 32.144²) = 33.353.
const std::vector<std::string> typical_block = {
    "",
    sp(27) + "Transformation #:    1        Region: Conus          ",
    "",
    "  Station name:  AAA" + sp(77),
    "",
    sp(36) + "Latitude" + sp(17) + "Longitude",
    "  NAD 27 datum values:           34 26 39.99984           98 53 19.99968",
    "  NAD 83 datum values:           34 26 40.28857           98 53 21.25886",
    "  NAD 83 - NAD 27 shift values:         0.28873                  1.25918(secs.)",
    sp(37) + "   8.897" + sp(17) + "  32.144  (meters)",
    "  Magnitude of total shift: " + sp(19) + "  33.353(meters)",
    "",
};

using ReportTest = test::OutputFixture;

TEST_F(ReportTest, FirstStationGetsHeaderAndTypicalBlockInFileAndOnScreen) {
    RunState rs = run(0, 1, true);
    Station st = typical_station();
    convert_next(sh, rs, st);

    std::vector<std::string> expected = page_header;
    expected.insert(expected.end(), typical_block.begin(), typical_block.end());
    EXPECT_EQ(file_records(), expected);
    EXPECT_EQ(screen_lines(), on_screen(expected));
    EXPECT_EQ(rs.NPAGE, 1);
    EXPECT_TRUE(rs.NEWPAG);

    // Seconds and metres line up on their decimal points (columns 42 and 67).
    for (std::size_t k : {6u, 7u, 8u, 9u}) {
        EXPECT_EQ(typical_block[k][41], '.') << k;
        EXPECT_EQ(typical_block[k][66], '.') << k;
    }
    // The 17-character label plus a name padded with blanks to 80.
    EXPECT_EQ(typical_block[3].size(), 97u);
}

TEST_F(ReportTest, TwelveStationsFillThreePages) {
    RunState rs = run(1, 1, true);
    Station st = typical_station();
    for (int k = 1; k <= 12; ++k) convert_next(sh, rs, st);
    EXPECT_EQ(rs.NPAGE, 3);

    // Walk the file: which page each station and each page line lands on.
    const std::vector<std::string> records = file_records();
    std::vector<std::vector<std::string>> stations_on_page;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::string& r = records[k];
        // rfind with position 0 matches only at the start of the record.
        if (r.rfind(sp(70) + "Page ", 0) == 0) {
            // Page 1 has no page break before it. On later pages the list is not empty, so k is
            // above 0 and records[k - 1] exists.
            if (!stations_on_page.empty()) {
                EXPECT_EQ(records[k - 1], "\f") << "page line without a page break before it";
            }
            EXPECT_EQ(records[k + 1], "");
            stations_on_page.emplace_back();
            EXPECT_EQ(r, sp(70) + "Page    " + std::to_string(stations_on_page.size()));
        } else if (r.find("Transformation #: ") != std::string::npos) {
            // 27 blanks and the 18 characters of the label put the four-column number at offset
            // 45.
            stations_on_page.back().push_back(r.substr(45, 4));
        }
    }
    // The title takes room on page 1, so it holds four stations and a later page five; stations 5
    // and 10 open new pages.
    const std::vector<std::vector<std::string>> expected = {
        {"   1", "   2", "   3", "   4"},
        {"   5", "   6", "   7", "   8", "   9"},
        {"  10", "  11", "  12"},
    };
    EXPECT_EQ(stations_on_page, expected);
    EXPECT_EQ(std::count(records.begin(), records.end(), std::string(sp(20) + "  TRAVOK")), 1);
    EXPECT_EQ(screen_lines(), on_screen(records));
}

TEST_F(ReportTest, BlankNameLeavesOutNameAndItsEmptyRecord) {
    RunState rs = run(0, 1, false);
    Station st = typical_station();
    st.STNAME.fill_blanks();
    convert_next(sh, rs, st);

    const std::vector<std::string> records = file_records();
    // Two records fewer than the full block, so index 3 of the block is already the Latitude
    // heading.
    ASSERT_EQ(records.size(), page_header.size() + typical_block.size() - 2);
    EXPECT_EQ(records[page_header.size() + 2], "");
    EXPECT_EQ(records[page_header.size() + 3], typical_block[5]);
    EXPECT_TRUE(screen_lines().empty());
}

TEST_F(ReportTest, ReverseDirectionShowsNad27MinusNad83) {
    RunState rs = run(0, -1, false);
    Station st = typical_station();
    convert_next(sh, rs, st);

    const std::vector<std::string> records = file_records();
    ASSERT_EQ(records.size(), page_header.size() + typical_block.size());
    EXPECT_EQ(records[3], sp(20) + "         NAD 83 to NAD 27");
    const std::size_t b = page_header.size();
    // The station still holds positive shifts; the sign is turned in printing only, and the
    // magnitude stays as it was.
    EXPECT_EQ(records[b + 8],
              "  NAD 27 - NAD 83 shift values:        -0.28873                 -1.25918(secs.)");
    EXPECT_EQ(records[b + 9], sp(37) + "  -8.897" + sp(17) + " -32.144  (meters)");
    EXPECT_EQ(records[b + 10], typical_block[10]);
}

TEST_F(ReportTest, DataFileRunsCountPagesAndEchoOnlyTheReport) {
    // Type 2 and control-point runs keep the page count without writing a page.
    for (std::int32_t ISRC : {2, 3}) {
        RunState rs = run(ISRC, 1, false);
        Station st = typical_station();
        st.KFORM = 1;
        // Ten is the smallest count that reaches page 3, with the same 4 and 5 split as the
        // printed report.
        for (int k = 1; k <= 10; ++k) convert_next(sh, rs, st);
        EXPECT_EQ(rs.NPAGE, 3) << ISRC;
    }
    EXPECT_TRUE(screen_lines().empty());

    // With screen output a control-point station is named by its record's name columns.
    RunState rs = run(3, 1, true);
    Station st = typical_station();
    // The name follows the 14 characters "004560*80*096 ".
    st.CHEAD.assign("004560*80*096 KNOXVILLE CT HSE              ");
    convert_next(sh, rs, st);
    const std::vector<std::string> shown = screen_lines();
    ASSERT_GT(shown.size(), page_header.size() + 3);
    EXPECT_EQ(shown[page_header.size() + 3], " Station name:  KNOXVILLE CT HSE" + sp(64));
    // WRRSLT replaces the station's own STNAME, here "AAA", and pads it to 80.
    EXPECT_EQ(st.STNAME.view(), "KNOXVILLE CT HSE" + sp(64));
}

TEST_F(ReportTest, NumbersTooWideBecomeAsterisks) {
    RunState rs;
    rs.IDIR = 1;
    // One digit more than the four-column field holds, while page 2000 just fits.
    rs.NDONE = 10000;
    rs.NPAGE = 2000;
    rs.NEWPAG = true;
    Station st = typical_station();
    st.SLAT = 1.0e6;
    // Called directly, WRPRTY prints NPAGE as given. A page other than the first opens with three
    // records: page break, page line, empty record.
    WRPRTY(sh, sh.ch.IUOUT, rs, st);

    const std::vector<std::string> records = file_records();
    ASSERT_EQ(records.size(), 3 + typical_block.size());
    EXPECT_EQ(records[0], "\f");
    EXPECT_EQ(records[1], sp(70) + "Page 2000");
    EXPECT_EQ(records[4], sp(27) + "Transformation #: ****        Region: Conus          ");
    // The latitude seconds have nine columns; 1000000.00000 needs 13.
    EXPECT_EQ(records[9].substr(38, 9), "*********");
}

}  // namespace
}  // namespace travok
