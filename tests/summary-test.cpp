// The end-of-run summary: shift statistics, conversion count, region diagram.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/results.hpp"
#include "support/output_fixture.hpp"

namespace travok {
namespace {

using test::on_screen;

std::string sp(std::size_t n) { return std::string(n, ' '); }

struct Converted {
    double DLATM = 0.0, DLONM = 0.0, DLATS = 0.0, DLONS = 0.0;
    double XLAT = 0.0, XLON = 0.0;  // NAD 27, XLON as the loop leaves it
};

// The accumulators after the conversion loop has added these stations.
Accumulators accumulated(const std::vector<Converted>& stations) {
    Accumulators acc;
    for (double* m : {&acc.MINLAM, &acc.MINLOM, &acc.MINLAS, &acc.MINLOS, &acc.MINLON, &acc.MINLAT})
        *m = 1.0E10;
    for (double* m : {&acc.MAXLAM, &acc.MAXLOM, &acc.MAXLAS, &acc.MAXLOS, &acc.MAXLON, &acc.MAXLAT})
        *m = -1.0E10;
    for (const Converted& c : stations) {
        acc.SQLAM += c.DLATM * c.DLATM; acc.SUMLAM += c.DLATM;
        acc.SQLOM += c.DLONM * c.DLONM; acc.SUMLOM += c.DLONM;
        acc.SQLAS += c.DLATS * c.DLATS; acc.SUMLAS += c.DLATS;
        acc.SQLOS += c.DLONS * c.DLONS; acc.SUMLOS += c.DLONS;
        acc.MINLON = std::min(acc.MINLON, c.XLON); acc.MAXLON = std::max(acc.MAXLON, c.XLON);
        acc.MINLAT = std::min(acc.MINLAT, c.XLAT); acc.MAXLAT = std::max(acc.MAXLAT, c.XLAT);
        acc.MINLAM = std::min(acc.MINLAM, c.DLATM); acc.MAXLAM = std::max(acc.MAXLAM, c.DLATM);
        acc.MINLOM = std::min(acc.MINLOM, c.DLONM); acc.MAXLOM = std::max(acc.MAXLOM, c.DLONM);
        acc.MINLAS = std::min(acc.MINLAS, c.DLATS); acc.MAXLAS = std::max(acc.MAXLAS, c.DLATS);
        acc.MINLOS = std::min(acc.MINLOS, c.DLONS); acc.MAXLOS = std::max(acc.MAXLOS, c.DLONS);
    }
    return acc;
}

RunState ended_run(std::int32_t ISRC, std::int32_t IDIR, std::size_t NDONE) {
    RunState rs;
    rs.ISRC = ISRC;
    rs.IDIR = IDIR;
    rs.NDONE = static_cast<std::int32_t>(NDONE);
    rs.NPAGE = 1;
    return rs;
}

constexpr std::size_t S15 = 14, S16 = 15, S17 = 16, R13 = 33, R14 = 34, R28 = 48;

std::string value_line(std::string_view label, std::string_view lat, std::string_view lon) {
    return sp(10) + std::string(label) + std::string(lat) + sp(17) + std::string(lon);
}

std::string side() { return sp(29) + "*" + sp(26) + "*"; }

using SummaryTest = test::OutputFixture;

TEST_F(SummaryTest, OneStationWholeSummaryOnScreenAndInReport) {
    const Converted aaa{8.897, 32.144, 0.28873, 1.25918, 34.5, -98.9};
    RunState rs = ended_run(0, 1, 1);
    Accumulators acc = accumulated({aaa});
    SUMRUN(sh, rs, acc);
    EXPECT_EQ(rs.NPAGE, 2);

    const std::string lon = "  98 54  0.000", lat = "  34 30  0.000";
    const std::string lon_line = "   Longitude:" + sp(8) + lon + sp(13) + lon;
    const std::string lat_line = "   Latitude:" + sp(9) + lat + " ************" + lat;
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
    EXPECT_DOUBLE_EQ(acc.AVGLAM, 8.897);
    EXPECT_EQ(acc.VARLAM, 0.0);
}

TEST_F(SummaryTest, MeansVariancesAndDeviations) {
    struct Case {
        const char* what;
        std::vector<Converted> stations;
        std::string S15, S16, S17;  // latitude and longitude in metres
    };
    const std::string zero = "    0.000";
    const Case cases[] = {
        {"shifts 1, 2, 3, 4 m", {{1.0}, {2.0}, {3.0}, {4.0}},
         value_line("Mean shift (meters)     ", "    2.500", zero),
         value_line("Variance of mean shift  ", "    1.667", zero),
         value_line("Std. Dev. of mean shift ", "    1.291", zero)},
        // A variance of 4.0E-7 has a deviation that would show as 0.001.
        {"variance 4.0E-7", {{1.0}, {1.0 + 8.94427191e-4}},
         value_line("Mean shift (meters)     ", "    1.000", zero),
         value_line("Variance of mean shift  ", zero, zero),
         value_line("Std. Dev. of mean shift ", zero, zero)},
        // Five equal shifts leave a variance a little below 0 by rounding.
        {"equal shifts", std::vector<Converted>(5, Converted{0.0, 32.144}),
         value_line("Mean shift (meters)     ", zero, "   32.144"),
         value_line("Variance of mean shift  ", zero, zero),
         value_line("Std. Dev. of mean shift ", zero, zero)},
    };
    for (const Case& c : cases) {
        RunState rs = ended_run(2, 1, c.stations.size());
        Accumulators acc = accumulated(c.stations);
        SUMRUN(sh, rs, acc);

        const std::vector<std::string> lines = screen_lines();
        ASSERT_EQ(lines.size(), 52u) << c.what;
        EXPECT_EQ(lines[S15], c.S15.substr(1)) << c.what;
        EXPECT_EQ(lines[S16], c.S16.substr(1)) << c.what;
        EXPECT_EQ(lines[S17], c.S17.substr(1)) << c.what;
    }
}

TEST_F(SummaryTest, DivisorHoldsForFiftyThousandStations) {
    // 50,000 stations, half with a latitude shift of 1 m and half with 3 m.
    RunState rs = ended_run(3, 1, 50000);
    Accumulators acc = accumulated({{1.0}, {3.0}});
    acc.SUMLAM = 25000 * 1.0 + 25000 * 3.0;
    acc.SQLAM = 25000 * 1.0 + 25000 * 9.0;
    SUMRUN(sh, rs, acc);
    EXPECT_DOUBLE_EQ(acc.AVGLAM, 2.0);
    EXPECT_NEAR(acc.VARLAM, 50000.0 / 49999.0, 1e-12);
    EXPECT_EQ(screen_lines().at(S16), value_line("Variance of mean shift  ", "    1.000", "    0.000").substr(1));
}

TEST_F(SummaryTest, ReverseDirectionShowsNegatedMeansAndRanges) {
    RunState rs = ended_run(1, -1, 2);
    Accumulators acc = accumulated({{1.0, 2.0, 0.1, 0.2, 30.0, 100.0}, {3.0, 5.0, 0.3, 0.4, 31.0, 101.0}});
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

TEST_F(SummaryTest, WestCornerIsTheGreatestWestLongitudeInBothDirections) {
    // The forward run leaves its longitudes positive east, the reverse run positive west.
    const std::string expected_lon =
        "   Longitude:" + sp(8) + " 105 00  0.000" + sp(13) + "  98 00  0.000";
    for (std::int32_t IDIR : {1, -1}) {
        RunState rs = ended_run(2, IDIR, 2);
        Accumulators acc = accumulated({{0.0, 0.0, 0.0, 0.0, 30.25, IDIR * -98.0},
                                        {0.0, 0.0, 0.0, 0.0, 40.5, IDIR * -105.0}});
        SUMRUN(sh, rs, acc);

        const std::vector<std::string> lines = screen_lines();
        ASSERT_EQ(lines.size(), 52u) << IDIR;
        EXPECT_EQ(lines[R13], expected_lon.substr(1)) << IDIR;
        EXPECT_EQ(lines[R14].substr(20, 14), "  40 30  0.000") << IDIR;
        EXPECT_EQ(lines[R28].substr(20, 14), "  30 15  0.000") << IDIR;
    }
}

TEST_F(SummaryTest, WhereTheSummaryGoes) {
    // No conversion: nothing at all, on either unit.
    RunState none = ended_run(0, 1, 0);
    Accumulators empty = accumulated({});
    SUMRUN(sh, none, empty);
    EXPECT_TRUE(screen_lines().empty());

    // Data files of Type 2 and control-point runs end with their last data record.
    for (std::int32_t ISRC : {2, 3}) {
        RunState rs = ended_run(ISRC, 1, 1);
        Accumulators acc = accumulated({{1.0, 1.0, 0.1, 0.1, 34.5, -98.9}});
        SUMRUN(sh, rs, acc);
    }
    EXPECT_EQ(screen_lines().size(), 2 * 52u);
    EXPECT_TRUE(file_records().empty());
}

}  // namespace
}  // namespace travok
