// The end-of-run summary: shift statistics, conversion count, region diagram.
// The accumulators are given as a run leaves them (the sums, sums of squares
// and extremes of the shifts, the extremes of the NAD 27 positions); how the
// station loop gathers them is checked by a whole run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/results.hpp"
#include "support/output_fixture.hpp"

namespace travok {
namespace {

using test::on_screen;

std::string sp(std::size_t n) { return std::string(n, ' '); }

// NPAGE starts at 1, so a summary that opens a new page is numbered 2.
RunState ended_run(std::int32_t ISRC, std::int32_t IDIR, std::size_t NDONE) {
    RunState rs;
    rs.ISRC = ISRC;
    rs.IDIR = IDIR;
    rs.NDONE = static_cast<std::int32_t>(NDONE);
    rs.NPAGE = 1;
    return rs;
}

// Zero-based places, among the 52 lines of a summary, of the metre rows: 14 the mean, 15 its
// variance, 16 its standard deviation. The same places serve for the screen and for the file,
// since on_screen shortens records but drops none.
constexpr std::size_t S15 = 14, S16 = 15, S17 = 16;

// Labels are padded to 24 characters and values to 9, so the latitude ends in column 10 + 24 + 9 =
// 43 and the longitude in column 43 + 17 + 9 = 69.
std::string value_line(std::string_view label, std::string_view lat, std::string_view lon) {
    return sp(10) + std::string(label) + std::string(lat) + sp(17) + std::string(lon);
}

// The stars stand in columns 30 and 57. The three text rows of the diagram keep the same width: 9
// + 7 + 10 = 26 between the stars.
std::string side() { return sp(29) + "*" + sp(26) + "*"; }

using SummaryTest = test::OutputFixture;

// With one station N - 1 is 0, so the variance has no divisor. The test expects a plain 0 there,
// not NaN or infinity, in both metres and seconds.
TEST_F(SummaryTest, OneStationWholeSummaryOnScreenAndInReport) {
    // One station: shifts 8.897 m and 32.144 m, 0.28873 and 1.25918 seconds, at 34.5 N, 98.9 W.
    RunState rs = ended_run(0, 1, 1);
    // Designated initialisers must follow the order in which Accumulators declares its members.
    // With a single station each minimum equals its maximum.
    Accumulators acc{.SUMLAM = 8.897, .SQLAM = 8.897 * 8.897, .SUMLOM = 32.144, .SQLOM = 32.144 * 32.144,
                     .SUMLAS = 0.28873, .SQLAS = 0.28873 * 0.28873, .SUMLOS = 1.25918, .SQLOS = 1.25918 * 1.25918,
                     .MINLAM = 8.897, .MAXLAM = 8.897, .MINLOM = 32.144, .MAXLOM = 32.144,
                     .MINLAS = 0.28873, .MAXLAS = 0.28873, .MINLOS = 1.25918, .MAXLOS = 1.25918,
                     .MINLON = -98.9, .MAXLON = -98.9, .MINLAT = 34.5, .MAXLAT = 34.5};
    SUMRUN(sh, rs, acc);
    EXPECT_EQ(rs.NPAGE, 2);

    // The sign of -98.9 is not shown: 0.9 of a degree is 54 minutes, giving 98 54 0.000. One
    // string serves both ends of each line because the extremes coincide.
    const std::string lon = "  98 54  0.000", lat = "  34 30  0.000";
    const std::string lon_line = "   Longitude:" + sp(8) + lon + sp(13) + lon;
    const std::string lat_line = "   Latitude:" + sp(9) + lat + " ************" + lat;
    // These are the records as the file holds them, with their first character; on_screen derives
    // the screen's form from them, where the form feed becomes an empty line.
    const std::vector<std::string> expected = {
        "\f",
        sp(70) + "Page    2",
        "",
        sp(28) + "NAD 27 to NAD 83 Conversion",
        "", "",
        sp(30) + "Statistics for Region",
        " " + std::string(79, '='),
        "",
        sp(36) + "Latitude" + sp(17) + "Longitude",
        "  NAD 83 - NAD 27 shifts        MIN      MAX              MIN      MAX",
        "  Range of shift (meters)       8.897    8.897" + sp(8) + "   32.144   32.144",
        "  Range of shift (seconds)      0.289    0.289" + sp(8) + "    1.259    1.259",
        "",
        value_line("Mean shift (meters)     ", "    8.897", "   32.144"),
        value_line("Variance of mean shift  ", "    0.000", "    0.000"),
        value_line("Std. Dev. of mean shift ", "    0.000", "    0.000"),
        "",
        value_line("Mean shift (seconds)    ", "    0.289", "    1.259"),
        value_line("Variance of mean shift  ", "    0.000", "    0.000"),
        value_line("Std. Dev. of mean shift ", "    0.000", "    0.000"),
        "", "",
        " The total number of conversions:        1",
        "", "",
        sp(30) + "Region of Conversions",
        "", "", "", "", "",
        "   NAD 27",
        lon_line,
        lat_line,
        side(), side(), side(), side(), side(),
        sp(29) + "*" + sp(9) + " NAD 27" + sp(10) + "*",
        sp(29) + "*" + sp(9) + "  data " + sp(10) + "*",
        sp(29) + "*" + sp(9) + " points" + sp(10) + "*",
        side(), side(), side(), side(), side(),
        lat_line,
        lon_line,
        "", "",
    };
    EXPECT_EQ(screen_lines(), on_screen(expected));
    EXPECT_EQ(file_records(), expected);

    // MIN and MAX stand over the decimal points of their columns.
    for (std::size_t col : {34u, 43u, 60u, 69u}) {
        EXPECT_EQ(expected[11][col - 1], '.') << col;
        EXPECT_NE(expected[10][col - 1], ' ') << col;
    }
    // SUMRUN also leaves the mean and the variance in the accumulators, where they can be checked
    // without the rounding to three decimals.
    EXPECT_DOUBLE_EQ(acc.AVGLAM, 8.897);
    EXPECT_EQ(acc.VARLAM, 0.0);
}

// Only the latitude sums in metres are set, so the longitude column must stay at 0.000 in every
// case.
TEST_F(SummaryTest, MeansVariancesAndDeviations) {
    struct Case {
        const char* what;
        std::size_t N;
        double SUMLAM, SQLAM;
        std::string S15, S16, S17;  // latitude and longitude in metres
    };
    const std::string zero = "    0.000";
    // The variance is (SQLAM - SUMLAM * SUMLAM / N) / (N - 1). For the first case that is (30 -
    // 100 / 4) / 3 = 1.667, with root 1.291. The second gives 4.0E-7, whose root 0.00063 would
    // round to 0.001, yet 0.000 is expected. The third gives -1.0E-12, whose root would be NaN.
    const Case cases[] = {
        {"shifts 1, 2, 3, 4 m", 4, 10.0, 30.0,
         value_line("Mean shift (meters)     ", "    2.500", zero),
         value_line("Variance of mean shift  ", "    1.667", zero),
         value_line("Std. Dev. of mean shift ", "    1.291", zero)},
        // A variance of 4.0E-7 has a deviation that would show as 0.001.
        {"variance 4.0E-7", 2, 2.0, 2.0 + 4.0E-7,
         value_line("Mean shift (meters)     ", "    1.000", zero),
         value_line("Variance of mean shift  ", zero, zero),
         value_line("Std. Dev. of mean shift ", zero, zero)},
        // Equal shifts can leave a variance a little below 0 by rounding.
        {"variance below 0", 2, 2.0, 2.0 - 1.0E-12,
         value_line("Mean shift (meters)     ", "    1.000", zero),
         value_line("Variance of mean shift  ", zero, zero),
         value_line("Std. Dev. of mean shift ", zero, zero)},
    };
    for (const Case& c : cases) {
        RunState rs = ended_run(2, 1, c.N);
        Accumulators acc{.SUMLAM = c.SUMLAM, .SQLAM = c.SQLAM};
        SUMRUN(sh, rs, acc);

        // Reading the screen also empties it, so each case sees its own lines only.
        const std::vector<std::string> lines = screen_lines();
        // This has to be an ASSERT: the lines below index into the vector and must not run on a
        // short one.
        ASSERT_EQ(lines.size(), 52u) << c.what;
        EXPECT_EQ(lines[S15], c.S15.substr(1)) << c.what;
        EXPECT_EQ(lines[S16], c.S16.substr(1)) << c.what;
        EXPECT_EQ(lines[S17], c.S17.substr(1)) << c.what;
    }
}

// N * (N - 1) is 2,499,950,000 here, more than a signed 32-bit integer can hold, so a divisor
// formed in that type would overflow.
TEST_F(SummaryTest, DivisorHoldsForFiftyThousandStations) {
    // 50,000 stations, half with a latitude shift of 1 m and half with 3 m.
    RunState rs = ended_run(3, 1, 50000);
    Accumulators acc{.SUMLAM = 25000 * 1.0 + 25000 * 3.0, .SQLAM = 25000 * 1.0 + 25000 * 9.0};
    SUMRUN(sh, rs, acc);
    EXPECT_DOUBLE_EQ(acc.AVGLAM, 2.0);
    // The variance is (250000 - 100000 * 100000 / 50000) / 49999, about 1.00002. The tight
    // tolerance tells N - 1 from N, which the printed 1.000 cannot.
    EXPECT_NEAR(acc.VARLAM, 50000.0 / 49999.0, 1e-12);
    EXPECT_EQ(screen_lines().at(S16), value_line("Variance of mean shift  ", "    1.000", "    0.000").substr(1));
}

// Negating a range also swaps its ends: 1 to 3 m becomes -3.000 to -1.000. The variances keep
// their sign: (10 - 16 / 2) / 1 = 2 and (29 - 49 / 2) / 1 = 4.5.
TEST_F(SummaryTest, ReverseDirectionShowsNegatedMeansAndRanges) {
    RunState rs = ended_run(1, -1, 2);
    // Two stations: shifts 1 and 3 m, 2 and 5 m, 0.1 and 0.3 seconds, 0.2 and 0.4 seconds.
    Accumulators acc{.SUMLAM = 4.0, .SQLAM = 10.0, .SUMLOM = 7.0, .SQLOM = 29.0,
                     .SUMLAS = 0.4, .SQLAS = 0.1 * 0.1 + 0.3 * 0.3, .SUMLOS = 0.6, .SQLOS = 0.2 * 0.2 + 0.4 * 0.4,
                     .MINLAM = 1.0, .MAXLAM = 3.0, .MINLOM = 2.0, .MAXLOM = 5.0,
                     .MINLAS = 0.1, .MAXLAS = 0.3, .MINLOS = 0.2, .MAXLOS = 0.4,
                     .MINLON = 100.0, .MAXLON = 101.0, .MINLAT = 30.0, .MAXLAT = 31.0};
    SUMRUN(sh, rs, acc);

    const std::vector<std::string> records = file_records();
    ASSERT_EQ(records.size(), 52u);
    EXPECT_EQ(records[3], sp(28) + "NAD 83 to NAD 27 Conversion");
    EXPECT_EQ(records[10], "  NAD 27 - NAD 83 shifts        MIN      MAX              MIN      MAX");
    EXPECT_EQ(records[11], "  Range of shift (meters)      -3.000   -1.000" + sp(8) + "   -5.000   -2.000");
    EXPECT_EQ(records[12], "  Range of shift (seconds)     -0.300   -0.100" + sp(8) + "   -0.400   -0.200");
    EXPECT_EQ(records[S15], value_line("Mean shift (meters)     ", "   -2.000", "   -3.500"));
    EXPECT_EQ(records[S16], value_line("Variance of mean shift  ", "    2.000", "    4.500"));
    EXPECT_EQ(records[S17], value_line("Std. Dev. of mean shift ", "    1.414", "    2.121"));
    EXPECT_EQ(records[18], value_line("Mean shift (seconds)    ", "   -0.200", "   -0.300"));
    EXPECT_EQ(screen_lines(), on_screen(records));
}

TEST_F(SummaryTest, WhereTheSummaryGoes) {
    // No conversion: nothing at all, on either unit.
    RunState none = ended_run(0, 1, 0);
    Accumulators empty;
    SUMRUN(sh, none, empty);
    // This read empties the screen before the loop, so the count after it covers the two later
    // runs alone.
    EXPECT_TRUE(screen_lines().empty());

    // Data files of Type 2 and control-point runs end with their last data record.
    for (std::int32_t ISRC : {2, 3}) {
        RunState rs = ended_run(ISRC, 1, 1);
        Accumulators acc{.SUMLAM = 1.0, .SQLAM = 1.0, .MINLAM = 1.0, .MAXLAM = 1.0, .MINLON = -98.9,
                         .MAXLON = -98.9, .MINLAT = 34.5, .MAXLAT = 34.5};
        SUMRUN(sh, rs, acc);
    }
    EXPECT_EQ(screen_lines().size(), 2 * 52u);
    // Checked once at the end, as reading the records closes the file; it covers all three runs.
    EXPECT_TRUE(file_records().empty());
}

}  // namespace
}  // namespace travok
