// The datum shift: cell lookup and interpolation, the cell cache, the
// out-of-bounds messages, the metres, and the conversion in both directions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/catalog.hpp"
#include "system/grid_writer.hpp"
#include "engine/convert.hpp"
#include "engine/locate.hpp"
#include "core/lookup.hpp"
#include "core/metres.hpp"
#include "support/console_shared.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::TempDir;
using Lines = std::vector<std::string>;

// Areas named conus and hawaii in AREA.PAR order; the catalog opens them.
struct Grids {
    explicit Grids(const std::vector<std::pair<std::string, GridPair>>& areas) : con(dir, "\n") {
        std::string par;
        for (const auto& [name, pair] : areas) {
            write_grid_pair(dir.file(name), pair);
            std::string rec = name;
            rec.resize(15, ' ');
            par += rec + name + "\n";
        }
        dir.write("AREA.PAR", par);
        bool NOGRID = false;
        LOADGR(con.sh, NOGRID);
        con.take_screen();
    }
    TempDir dir;
    ConsoleShared con;
};

struct Shift {
    bool BADPT = false;
    Text<15> AREA;
    double XLON2 = 0, XLAT2 = 0, DLATM = 0, DLONM = 0, DLATS = 0, DLONS = 0;
};

Shift locate(Shared& sh, double lon, double lat, std::int32_t ISRC = 0) {
    Shift s;
    LOCPNT(sh, s.BADPT, s.AREA, lon, lat, s.XLON2, s.XLAT2, s.DLATM, s.DLONM, s.DLATS, s.DLONS, ISRC);
    return s;
}

// 23 x 3 nodes from 100 W, 30 N, one degree apart; a field telling nodes apart.
GridPair plain(double lon0 = -100.0, double lat0 = 30.0) {
    GridPair p;
    p.lon0 = lon0;
    p.lat0 = lat0;
    p.nrow = 3;
    p.las = [](double lon, double lat) { return 0.01 * (lon + 100.0) + lat - 30.0; };
    p.los = [](double lon, double lat) { return -2.0 - 0.05 * (lon + 100.0) - 0.5 * (lat - 30.0); };
    return p;
}

TEST(Metres, ShiftAt45Degrees) {
    static_assert(core::AMUL == core::AXIS * (1.0 - core::E2));
    double DLATM = 0, DLONM = 0;
    core::SHFMTR(45.0, -100.0, 45.0 + 1.0 / 3600.0, -100.0, DLATM, DLONM);
    EXPECT_NEAR(DLATM, 30.87, 0.005);
    EXPECT_EQ(DLONM, 0.0);
    // One arc-second west at 45 degrees: about 21.90 m, positive west.
    core::SHFMTR(45.0, -100.0, 45.0, -100.0 - 1.0 / 3600.0, DLATM, DLONM);
    EXPECT_EQ(DLATM, 0.0);
    EXPECT_NEAR(DLONM, 21.90, 0.005);
}

// The metres to the last bits: the six-decimal arc-seconds per radian and
// 180*3600/pi differ by about 5e-13 relative, which the metres carry. The
// positions are far apart (and the first at 0, 0) so that the rounding of the
// radians on the way is far below the tolerance, and the radii can be
// evaluated here on their own terms, in long double.
TEST(Metres, MatchTheRadiiOfCurvatureToTheLastBits) {
    constexpr long double rho = 206264.806247L, a = 6378137.0L, e2 = 0.0066943800229L;
    const long double lat2 = 45.0L, west2 = 1.0L;  // from 0, 0 to 45 N, 1 W
    const long double mean_lat = (lat2 / 2.0L) * 3600.0L / rho;  // radians
    const long double W = std::sqrt(1.0L - e2 * std::sin(mean_lat) * std::sin(mean_lat));
    const long double meridian = a * (1.0L - e2) / (W * W * W);
    const long double parallel = a * std::cos(mean_lat) / W;
    const long double north = meridian * (lat2 * 3600.0L / rho);
    const long double west = parallel * (west2 * 3600.0L / rho);

    double DLATM = 0, DLONM = 0;
    core::SHFMTR(0.0, 0.0, 45.0, -1.0, DLATM, DLONM);
    EXPECT_NEAR(DLATM, static_cast<double>(north), 1e-14 * static_cast<double>(north));
    EXPECT_NEAR(DLONM, static_cast<double>(west), 1e-14 * static_cast<double>(west));
}

TEST(Lookup, NodesGiveTheirOwnValuesAndCellsInterpolateBilinearly) {
    GridPair p = plain();
    Grids g({{"conus", p}});
    const Shift s = locate(g.con.sh, -97.0, 31.0);  // node (4, 2)
    ASSERT_FALSE(s.BADPT);
    EXPECT_EQ(s.AREA.str(), "conus          ");
    EXPECT_EQ(s.DLATS, static_cast<double>(static_cast<float>(p.las(-97.0, 31.0))));
    EXPECT_EQ(s.DLONS, static_cast<double>(static_cast<float>(p.los(-97.0, 31.0))));
    EXPECT_EQ(s.XLAT2, s.DLATS / 3600.0 + 31.0);
    EXPECT_EQ(s.XLON2, -97.0 - s.DLONS / 3600.0);
    double DLATM = 0, DLONM = 0;
    core::SHFMTR(31.0, -97.0, s.XLAT2, s.XLON2, DLATM, DLONM);
    EXPECT_EQ(s.DLATM, DLATM);
    EXPECT_EQ(s.DLONM, DLONM);

    // Corner values 1, 2 (east), 3 (north), 8 (north-east): at u = 0.25, v = 0.5
    // the value is 1 + 0.25 + 1 + 4 * 0.125.
    TempDir dir;
    GridHeader h = pair_header(GridPair{});
    const NodeValues corners = [](std::int32_t i, std::int32_t j) {
        if (j == 1) return i == 1 ? 1.0f : 2.0f;
        return i == 1 ? 3.0f : 8.0f;
    };
    write_grid_file(dir.file("conus.las"), h, corners);
    write_grid_file(dir.file("conus.los"), h, corners);
    ConsoleShared con(dir, "\n");
    bool NOGRID = false;
    LOADGR(con.sh, NOGRID);
    const Shift c = locate(con.sh, 0.25, 0.5);
    EXPECT_EQ(c.DLATS, 2.75);
    EXPECT_EQ(c.DLONS, 2.75);
}

TEST(Lookup, RowsBeyondSixHundredValues) {
    GridPair p = plain();
    p.ncol = 700;
    p.dlon = 0.0625;
    Grids g({{"wide", p}});
    const Shift s = locate(g.con.sh, -59.375, 31.0);  // node (651, 2)
    ASSERT_FALSE(s.BADPT);
    EXPECT_EQ(s.DLATS, static_cast<double>(static_cast<float>(p.las(-59.375, 31.0))));
}

TEST(Lookup, EdgesAreOutsideAndTheLowerAreaNumberWins) {
    // Area 1: 100 W - 78 W, 30 N - 32 N. Area 2 overlaps its eastern half and
    // reaches further north.
    Grids g({{"first", plain()}, {"second", plain(-90.0, 31.0)}});
    Shared& sh = g.con.sh;
    struct Case { double lon, lat; const char* area; };
    const Case cases[] = {
        {-100.0, 31.0, nullptr},   // western edge
        {-78.0, 31.5, "second"},  // eastern edge of area 1, inside area 2
        {-95.0, 30.0, nullptr},    // southern edge
        {-95.0, 32.0, nullptr},    // northern edge
        {-85.0, 31.5, "first"},    // inside both: area 1
        {-85.0, 32.5, "second"},   // north of area 1
        {-120.0, 31.0, nullptr},
    };
    for (const Case& c : cases) {
        const Shift s = locate(sh, c.lon, c.lat);
        EXPECT_EQ(s.BADPT, c.area == nullptr) << c.lon << " " << c.lat;
        if (c.area) {
            EXPECT_EQ(trimmed(s.AREA.view()), c.area) << c.lon << " " << c.lat;
        }
    }
    // A point that cannot be compared is outside.
    EXPECT_TRUE(locate(sh, std::numeric_limits<double>::quiet_NaN(), 31.0).BADPT);
}

TEST(Lookup, APointAHairInsideTheNorthEastCornerTakesTheLastCell) {
    // With these single-precision fields the grid coordinates of a point one
    // step inside the edges round onto the last column and the last row (the
    // cell beyond the grid used to be read).
    GridPair p;
    p.lon0 = p.lat0 = -4.9;
    p.dlon = p.dlat = 0.1;
    p.ncol = p.nrow = 31;
    p.las = [](double lon, double) { return lon; };
    p.los = [](double, double lat) { return lat; };
    Grids g({{"corner", p}});
    const Area& a = g.con.sh.areas.area[0];
    const double lon = std::nextafter(a.grid->ARXMAX, -1e9), lat = std::nextafter(a.grid->ARYMAX, -1e9);
    double GX = 0, GY = 0;
    std::int32_t KROW = 0, KCOL = 0;
    bool OUTSIDE = true;
    core::GRDCEL(lon, lat, a.grid->ARDX, a.grid->ARDY, a.grid->ARXMAX, a.grid->ARXMIN, a.grid->ARYMAX, a.grid->ARYMIN, GX, GY, KROW, KCOL, OUTSIDE);
    ASSERT_FALSE(OUTSIDE);
    ASSERT_EQ(GX, 31.0);
    ASSERT_EQ(GY, 31.0);
    const Shift s = locate(g.con.sh, lon, lat);
    ASSERT_FALSE(s.BADPT);
    EXPECT_EQ(s.DLATS, static_cast<double>(static_cast<float>(a.grid->ARXMAX)));
    EXPECT_EQ(s.DLONS, static_cast<double>(static_cast<float>(a.grid->ARYMAX)));
}

TEST(Lookup, CellsWithANodeThatIsNoNumberHoldNoPoint) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    GridPair holed = plain();
    holed.las = [nan](double lon, double lat) { return lon == -95.0 && lat == 31.0 ? nan : 1.0; };
    holed.los = [nan](double lon, double lat) { return lon == -90.0 && lat == 31.0 ? nan : 1.0; };
    GridPair under = plain(-113.0);  // 113 W - 91 W
    under.las = under.los = [](double, double) { return 7.0; };
    Grids g({{"holed", holed}, {"under", under}});
    Shared& sh = g.con.sh;
    struct Case { double lon, lat; const char* area; };
    const Case cases[] = {
        {-95.5, 30.5, "under"},  // the four cells around the NaN latitude shift
        {-94.5, 31.5, "under"},
        {-90.5, 30.5, nullptr},  // around the NaN longitude shift, beyond "under"
        {-89.5, 31.5, nullptr},
        {-93.5, 31.5, "holed"},
        {-88.5, 30.5, "holed"},
    };
    for (const Case& c : cases) {
        const Shift s = locate(sh, c.lon, c.lat);
        EXPECT_EQ(s.BADPT, c.area == nullptr) << c.lon << " " << c.lat;
        if (c.area) {
            EXPECT_EQ(trimmed(s.AREA.view()), c.area) << c.lon << " " << c.lat;
            EXPECT_EQ(s.DLATS, c.area[0] == 'u' ? 7.0 : 1.0);
        }
    }
}

TEST(Lookup, RowsBelowTwoHoldNoPointWhateverTheSpacing) {
    // NROW = -4 with a negative row spacing puts the northern edge above the
    // origin; there are no rows to interpolate in.
    GridPair p = plain();
    p.nrow = -4;
    p.dlat = -1.0;
    Grids g({{"none", p}});
    ASSERT_EQ(g.con.sh.areas.ARCNT, 1);
    EXPECT_GT(g.con.sh.areas.area[0].grid->ARYMAX, 31.0);
    EXPECT_TRUE(locate(g.con.sh, -95.5, 31.0).BADPT);
}

TEST(Lookup, TheLastCellIsCachedWithItsCoefficients) {
    Grids g({{"conus", plain()}});
    Shared& sh = g.con.sh;
    const Shift first = locate(sh, -95.3, 30.6);
    // Change the grids in memory (read-only for the run, so only a test does
    // this): the same cell must not look at them again.
    auto& grid = const_cast<core::Grid&>(*sh.areas.area[0].grid);
    for (float& v : grid.las) v += 100.0f;
    for (float& v : grid.los) v += 100.0f;
    const Shift again = locate(sh, -95.3, 30.6);
    EXPECT_EQ(again.DLATS, first.DLATS);
    EXPECT_EQ(again.DLONS, first.DLONS);
    EXPECT_EQ(again.XLAT2, first.XLAT2);
    EXPECT_EQ(again.DLATM, first.DLATM);
    // Another point of the same cell uses the cached coefficients too.
    EXPECT_LT(locate(sh, -95.7, 30.9).DLATS, 50.0);
    // Another cell reads the grids; coming back reads them again.
    EXPECT_GT(locate(sh, -94.3, 30.6).DLATS, 50.0);
    EXPECT_GT(locate(sh, -95.3, 30.6).DLATS, 50.0);
}

const Lines AREA_LIST = {
    " It must be within one of the following grid areas;",
    "                        Latitude       Longitude",
    "    Area Name          MIN    MAX      MIN    MAX (degrees)",
    "'first          '       30     32       78    100",
    "'second         '       31     33       68     90",
};

TEST(Lookup, OutOfBoundsMessagesFromTheKeyboardListTheAreasEveryTime) {
    Grids g({{"first", plain()}, {"second", plain(-90.0, 31.0)}});
    Lines want = {"*** THE POINT IS OUT OF BOUNDS ***"};
    want.insert(want.end(), AREA_LIST.begin(), AREA_LIST.end());
    want.push_back(" ");
    for (int k = 0; k < 2; ++k) {
        EXPECT_TRUE(locate(g.con.sh, -60.0, 31.0, 0).BADPT);
        EXPECT_EQ(g.con.take_screen(), want) << k;
    }
}

TEST(Lookup, OutOfBoundsMessagesFromAFileListTheAreasOnce) {
    Grids g({{"first", plain()}, {"second", plain(-90.0, 31.0)}});
    Shared& sh = g.con.sh;
    sh.CARD.assign("   STATION ONE   31 00 00 N   060 00 00 W   ");
    EXPECT_TRUE(locate(sh, -60.0, 31.0, 1).BADPT);
    Lines want = {"*** THIS POINT IS OUT OF BOUNDS ***", "'STATION ONE   31 00 00 N   060 00 00 W'"};
    want.insert(want.end(), AREA_LIST.begin(), AREA_LIST.end());
    want.push_back(" ");
    EXPECT_EQ(g.con.take_screen(), want);
    sh.CARD.assign("TWO 10 0 0 10 0 0");
    EXPECT_TRUE(locate(sh, -10.0, 10.0, 2).BADPT);
    EXPECT_EQ(g.con.take_screen(), (Lines{"*** THIS POINT IS OUT OF BOUNDS ***", "'TWO 10 0 0 10 0 0'", " "}));
}

TEST(Lookup, AreaListRoundsHalvesAwayFromZero) {
    GridPair p = plain(-100.5, 29.5);
    p.dlon = 0.5;
    Grids g({{"halves", p}});  // 100.5 W - 89.5 W, 29.5 N - 31.5 N
    locate(g.con.sh, 0.0, 0.0);
    EXPECT_EQ(g.con.take_screen()[4], "'halves         '       30     32       90    101");
}

Station at(double lon, double lat) {
    Station st;
    st.XLON = lon;
    st.XLAT = lat;
    return st;
}

TEST(Convert, ForwardLeavesTheInputAndBackwardReturnsIt) {
    Grids g({{"conus", synthetic_conus()}});
    Shared& sh = g.con.sh;
    for (const auto& [lon, lat] : {std::pair{-98.9, 34.5}, {-77.03, 38.89}, {-122.4, 47.6}, {-64.1, 20.2}}) {
        Station fwd = at(lon, lat);
        CNVPNT(sh, fwd, 1, 0);
        ASSERT_FALSE(fwd.BADPT);
        EXPECT_EQ(fwd.XLON, lon);
        EXPECT_EQ(fwd.XLAT, lat);

        Station back = at(fwd.XLON2, fwd.XLAT2);
        CNVPNT(sh, back, -1, 0);
        ASSERT_FALSE(back.BADPT);
        EXPECT_NEAR(back.XLON, lon, 1e-9);
        EXPECT_NEAR(back.XLAT, lat, 1e-9);
        // The image of the NAD 27 position found is the NAD 83 input, and
        // the shifts are those of that position.
        EXPECT_NEAR(back.XLON2, fwd.XLON2, 1e-9);
        EXPECT_NEAR(back.XLAT2, fwd.XLAT2, 1e-9);
        Station check = at(back.XLON, back.XLAT);
        CNVPNT(sh, check, 1, 0);
        EXPECT_EQ(check.DLATS, back.DLATS);
        EXPECT_EQ(check.DLATM, back.DLATM);
        EXPECT_EQ(check.DLONM, back.DLONM);
    }
    EXPECT_TRUE(g.con.take_screen().empty());
}

TEST(Convert, BackwardFromTheImageOfANode) {
    Grids g({{"conus", synthetic_conus()}});
    Station fwd = at(-100.0, 40.0);  // a node
    CNVPNT(g.con.sh, fwd, 1, 0);
    Station back = at(fwd.XLON2, fwd.XLAT2);
    CNVPNT(g.con.sh, back, -1, 0);
    ASSERT_FALSE(back.BADPT);
    EXPECT_NEAR(back.XLON, -100.0, 1e-9);
    EXPECT_NEAR(back.XLAT, 40.0, 1e-9);
    EXPECT_NEAR(back.XLON2, fwd.XLON2, 1e-9);
    EXPECT_NEAR(back.XLAT2, fwd.XLAT2, 1e-9);
}

TEST(Convert, BackwardWithoutLatitudeShiftMovesOnlyTheLongitude) {
    GridPair p = synthetic_conus();
    p.las = [](double, double) { return 0.0; };
    Grids g({{"conus", p}});
    Station st = at(-98.9, 34.5);
    CNVPNT(g.con.sh, st, -1, 0);
    ASSERT_FALSE(st.BADPT);
    EXPECT_EQ(st.XLAT, 34.5);
    EXPECT_EQ(st.XLAT2, 34.5);
    EXPECT_NE(st.XLON, -98.9);
}

TEST(Convert, OutsideInEitherDirectionIsOneMessage) {
    Grids g({{"conus", synthetic_conus()}});
    for (std::int32_t IDIR : {1, -1}) {
        Station st = at(10.0, 10.0);
        CNVPNT(g.con.sh, st, IDIR, 0);
        EXPECT_TRUE(st.BADPT);
        EXPECT_EQ(st.XLON, 10.0);
        EXPECT_EQ(st.XLAT, 10.0);
        const Lines screen = g.con.take_screen();
        EXPECT_EQ(screen.front(), "*** THE POINT IS OUT OF BOUNDS ***");
        EXPECT_EQ(screen.size(), 6u);
    }
    // Any other direction does nothing at all.
    Station st = at(-98.9, 34.5);
    CNVPNT(g.con.sh, st, 0, 0);
    EXPECT_FALSE(st.BADPT);
    EXPECT_EQ(st.XLON2, 0.0);
}

TEST(Convert, AnIterationThatCannotSettleGivesUpAfterNineLookups) {
    // The longitude shift falls by one degree per degree east: each pass
    // overshoots by exactly its miss and the trial point swings back and forth.
    GridPair p = plain();
    p.las = [](double, double) { return 0.0; };
    p.los = [](double lon, double) { return -(lon + 89.0) * 3600.0; };
    Grids g({{"swing", p}});
    Station st = at(-88.7, 31.0);
    CNVPNT(g.con.sh, st, -1, 3);
    EXPECT_TRUE(st.BADPT);
    EXPECT_EQ(st.XLON, -88.7);
    EXPECT_EQ(st.XLAT, 31.0);
    const Lines screen = g.con.take_screen();
    ASSERT_EQ(screen.size(), 4u);
    EXPECT_EQ(screen[0], " *** MAXIMUM ITERATIONS EXCEEDED!! ***");
    EXPECT_EQ(screen[1], " *** CALL PROGRAMMER FOR HELP ***");
    // The trial values after the ninth pass (east-positive longitude).
    EXPECT_EQ(screen[2], " LATITUDE =       31.000000000000 LONGITUDE =      -88.400000000000");
    EXPECT_EQ(screen[3], " GRID AREA =swing          ");
}

}  // namespace
}  // namespace travok
