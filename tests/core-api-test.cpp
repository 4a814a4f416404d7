// The conversion core's public interface: areas opened from pairs and area
// lists, points converted as the program converts them, arrays on threads,
// and the words of failures in C++ and in C.

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <unistd.h>
#include <charconv>
#include <sstream>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/area_set.hpp"
#include "engine/catalog.hpp"
#include "system/grid_writer.hpp"
#include "engine/convert.hpp"
#include "support/console_shared.hpp"
#include "support/process.hpp"
#include "travok/travok.h"
#include "travok/travok.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::TempDir;

// 23 x 4 nodes, half a degree apart, with curved fields so that every cell
// interpolates differently.
GridPair curved(double lon0, double lat0) {
    // With the 23 columns and 4 rows at half a degree, an area reaches 11 degrees east and 1.5
    // degrees north of its corner: (-100, 30) covers -100 to -89 and 30 to 31.5. Tests choose
    // their points by these limits, so a change of size or spacing here moves points in or out of
    // areas elsewhere.
    GridPair p;
    p.lon0 = lon0;
    p.lat0 = lat0;
    p.dlon = p.dlat = 0.5;
    p.nrow = 4;
    p.las = [](double lon, double lat) { return 0.3 + 0.01 * lon * lon / 100.0 + 0.2 * std::sin(lat); };
    p.los = [](double lon, double lat) { return -1.5 + 0.07 * std::cos(lon) + 0.001 * lat * lat; };
    return p;
}

// Two overlapping areas, "west" first, as files in a folder and in AREA.PAR.
struct TwoAreas {
    // West covers -100 to -89 and 30 to 31.5, east -95 to -84 and 30.5 to 32, so they share -95 to
    // -89 by 30.5 to 31.5. In that block the order of opening and the choice between areas can
    // show in the results.
    TwoAreas() {
        write_grid_pair(dir.file("west"), curved(-100.0, 30.0));
        write_grid_pair(dir.file("east"), curved(-95.0, 30.5));
        dir.write("AREA.PAR", "west           west\neast           east\n");
    }
    // One area is named by its base and the other by one file of its pair, so both ways of naming
    // a pair are used whenever these areas are opened. The order makes west index 0 and east index
    // 1.
    Areas open() const { return Areas::open(std::vector<std::string>{dir.file("west"), dir.file("east.las")}); }
    TempDir dir;
};

// Comparing bits is stricter than ==, since it tells 0.0 from -0.0. Two NaNs match only when their
// payloads do, so callers test for NaN separately where a point may be unconverted.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Points over both areas and beyond them on every side.
std::vector<std::pair<double, double>> random_points(std::size_t n) {
    // The fixed seed gives the same points on every run with the same standard library, so a
    // failure can be repeated.
    std::mt19937_64 gen(20);
    // The box is 18 by 3 degrees, 54 square degrees, and the two areas together cover 16.5 + 16.5
    // - 6 = 27 of them. About half the points therefore convert, and the minimum counts in the
    // tests rest on that share.
    std::uniform_real_distribution<double> lat(29.5, 32.5), lon(-101.0, -83.0);
    std::vector<std::pair<double, double>> pts;
    for (std::size_t i = 0; i < n; ++i) {
        // The latitude is drawn in a statement of its own because the order in which function
        // arguments are evaluated is unspecified. With both draws inside the call, compilers could
        // pair the numbers differently.
        const double a = lat(gen);
        pts.emplace_back(a, lon(gen));
    }
    return pts;
}

// Each point goes through the program's own routine and through the core in both directions, and
// the results must agree bit for bit. A change in the order of floating-point operations in either
// one can fail this test even when the difference has no practical size.
TEST(CoreApi, ConvertsEveryPointAsTheProgramsRoutinesDo) {
    TwoAreas t;
    const Areas areas = t.open();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas.name(0), "west");
    EXPECT_EQ(areas.bounds(1).west, -95.0);
    EXPECT_EQ(areas.bounds(1).north, 32.0);

    // The program's side works from shared state of its own, filled from the same folder, so the
    // two sides have the grid files in common but not the opened areas.
    ConsoleShared con(t.dir, "\n");
    bool NOGRID = false;
    LOADGR(con.sh, NOGRID);
    ASSERT_FALSE(NOGRID);
    std::size_t converted = 0, outside = 0;
    for (const auto& [lat, lon] : random_points(2000)) {
        for (const std::int32_t IDIR : {1, -1}) {
            // A new Station for each direction keeps the results of the forward conversion from
            // being taken for those of the inverse.
            Station st;
            st.XLAT = lat;
            st.XLON = lon;
            CNVPNT(con.sh, st, IDIR, 1);
            const Conversion c = areas.convert(IDIR == 1 ? Direction::to_nad83 : Direction::to_nad27, lat, lon);
            const auto where = ::testing::Message() << IDIR << " " << lat << " " << lon;
            // Both sides must agree on whether the point converts before any number is compared; a
            // disagreement ends the test here, as the values below would mean nothing.
            ASSERT_EQ(c.outcome == Outcome::converted, !st.BADPT) << where;
            if (st.BADPT) {
                ++outside;
                // An unconverted point carries NaN and area -1, so there are no shifts or area
                // name to compare and the loop moves on.
                EXPECT_TRUE(std::isnan(c.lat));
                EXPECT_EQ(c.area, -1);
                continue;
            }
            ++converted;
            // The program keeps the NAD 27 position in XLON/XLAT and NAD 83 in XLON2/XLAT2.
            EXPECT_TRUE(same_bits(c.lat, IDIR == 1 ? st.XLAT2 : st.XLAT)) << where;
            EXPECT_TRUE(same_bits(c.lon, IDIR == 1 ? st.XLON2 : st.XLON)) << where;
            EXPECT_TRUE(same_bits(c.dlat_seconds, st.DLATS)) << where;
            // The program counts longitude shifts with the opposite sign to the core, although
            // XLON itself has the core's sign. Negation changes nothing but the sign bit, so the
            // comparison can still be exact.
            EXPECT_TRUE(same_bits(c.dlon_seconds, -st.DLONS)) << where;
            EXPECT_TRUE(same_bits(c.dlat_metres, st.DLATM)) << where;
            EXPECT_TRUE(same_bits(c.dlon_metres, -st.DLONM)) << where;
            // The AREA field may carry padding, which is trimmed before it is compared with the
            // core's plain name.
            EXPECT_EQ(std::string(areas.name(static_cast<std::size_t>(c.area))), trimmed(st.AREA.view())) << where;
        }
    }
    // These minimums keep the test from passing with hardly anything compared. About 2000 of the
    // 4000 conversions are expected on each side.
    EXPECT_GT(converted, 1000u);
    EXPECT_GT(outside, 100u);
}

// A number as the program prints it, F14.9: the shortest text of the binary
// value rounded to 9 decimals.
std::string nine_decimals(double v) {
    // Degrees need few of the 64 places: -179.123456789 takes 14. The string is built from the
    // returned end pointer because to_chars writes no terminating zero.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 9);
    return std::string(buf, r.ptr);
}

// The built program is run on a file of stations and its printed text is compared with the core's
// numbers rounded the same way. The point's number, carried as the station name, links each output
// line to its input.
TEST(CoreApi, TheProgramPrintsWhatTheCoreConverts) {
    TwoAreas t;
    const Areas areas = t.open();
    // Type 2 records: latitude and longitude (positive west) in decimal
    // degrees with 9 decimals, then the point's number as its name.
    std::vector<std::pair<double, double>> pts;
    std::string stations;
    for (const auto& [lat, lon] : random_points(600)) {
        const std::string la = nine_decimals(lat), lo = nine_decimals(-lon);
        // The program sees only the 9 printed decimals, so the core must be given the numbers read
        // back from that text and not the random originals. Otherwise the inputs could differ by
        // up to half a unit in the ninth decimal.
        double a = 0, b = 0;
        std::from_chars(la.data(), la.data() + la.size(), a);
        std::from_chars(lo.data(), lo.data() + lo.size(), b);
        pts.emplace_back(a, -b);
        std::string rec = la + " " + lo;
        // The two numbers take about 26 characters, and padding to 40 puts the name in column 41
        // whatever their widths are.
        rec.resize(40, ' ');
        stations += rec + std::to_string(pts.size() - 1) + "\n";
    }
    t.dir.write("stations.txt", stations);
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        std::vector<std::string> args = {TRAVOK_BIN, "-q", "-f", "2", "-g", "west", "-g", "east", "stations.txt"};
        // The option goes in at index 1, directly after the program's path, because the first
        // element must stay the program to run.
        if (d == Direction::to_nad27) args.insert(args.begin() + 1, "-r");
        const test::ProcessResult run = test::run_process(t.dir, args);
        ASSERT_EQ(run.status, 3) << run.err;  // some points lie outside both areas
        // This remembers which points came out, so that the ones missing from the output can be
        // checked after the loop.
        std::vector<bool> printed(pts.size(), false);
        std::istringstream out(run.out);
        std::string line;
        std::getline(out, line);  // the title
        std::size_t converted = 0;
        while (std::getline(out, line)) {
            std::istringstream fields(line);
            std::string lat, lon;
            std::size_t k = 0;
            // Lines that do not start with two words and a whole number are no station lines and
            // are passed over. A station line skipped by mistake is still caught below, because
            // its point then counts as not printed.
            if (!(fields >> lat >> lon >> k)) continue;
            // The number read from the output is used as an index, so its range is checked first.
            ASSERT_LT(k, pts.size());
            const Conversion c = areas.convert(d, pts[k].first, pts[k].second);
            ASSERT_EQ(c.outcome, Outcome::converted) << line;
            EXPECT_EQ(lat, nine_decimals(c.lat)) << line;
            // The listing gives longitude positive west, like the input, hence the changed sign.
            EXPECT_EQ(lon, nine_decimals(-c.lon)) << line;
            printed[k] = true;
            ++converted;
        }
        // The other half of the agreement: a point the program left out must be one the core does
        // not convert either.
        for (std::size_t k = 0; k < pts.size(); ++k) {
            if (!printed[k]) {
                EXPECT_NE(areas.convert(d, pts[k].first, pts[k].second).outcome, Outcome::converted) << k;
            }
        }
        // About 300 of the 600 points lie in an area, so 200 is a margin that shows the output was
        // really parsed.
        EXPECT_GT(converted, 200u);
    }
}

TEST(CoreApi, TheInverseUndoesTheForwardConversion) {
    TwoAreas t;
    const Areas areas = t.open();
    // Longitude -97.3 is west of the east area's edge at -95, so west alone can hold this point
    // and the area index must be 0.
    const Conversion to83 = areas.convert(Direction::to_nad83, 31.2, -97.3);
    ASSERT_EQ(to83.outcome, Outcome::converted);
    EXPECT_EQ(to83.area, 0);
    // The shift is in seconds of arc, hence the division by 3600. Neighbouring doubles near 31.2
    // are about 3.6e-15 apart, so 1e-14 leaves room for just a few roundings.
    EXPECT_NEAR(to83.lat - 31.2, to83.dlat_seconds / 3600.0, 1e-14);
    const Conversion to27 = areas.convert(Direction::to_nad27, to83.lat, to83.lon);
    ASSERT_EQ(to27.outcome, Outcome::converted);
    // A billionth of a degree of latitude is about 0.1 mm on the ground, which is how closely the
    // way there and back must close.
    EXPECT_NEAR(to27.lat, 31.2, 1e-9);
    EXPECT_NEAR(to27.lon, -97.3, 1e-9);
    EXPECT_EQ(areas.convert(Direction::to_nad83, 40.0, -97.3).outcome, Outcome::out_of_bounds);
}

TEST(CoreApi, ArraysOnAnyNumberOfThreadsGiveTheBitsOfOnePointAtATime) {
    TwoAreas t;
    const Areas areas = t.open();
    // 5003 divides evenly by neither 4 nor 15 (the remainders are 3 and 8), so equal shares cannot
    // cover the points and a lost remainder at the end of an array would show.
    const auto pts = random_points(5003);
    std::vector<double> lat, lon;
    for (const auto& [a, b] : pts) {
        lat.push_back(a);
        lon.push_back(b);
    }
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        // The results of single calls are the reference for every thread count and for both array
        // forms.
        std::vector<Conversion> one;
        std::size_t expected = 0;
        for (std::size_t i = 0; i < lat.size(); ++i) {
            one.push_back(areas.convert(d, lat[i], lon[i]));
            expected += one.back().outcome == Outcome::converted;
        }
        for (const unsigned threads : {1u, 4u, 15u}) {
            std::vector<Conversion> all(lat.size());
            // The first array form fills whole Conversion records, the second separate latitudes,
            // longitudes and outcomes. Both return the number of converted points, not the number
            // of points given.
            EXPECT_EQ(areas.convert(d, lat, lon, all, threads), expected);
            // In place: the outputs are the inputs.
            std::vector<double> la = lat, lo = lon;
            std::vector<Outcome> outcomes(lat.size());
            EXPECT_EQ(areas.convert(d, la, lo, la, lo, outcomes, threads), expected);
            for (std::size_t i = 0; i < lat.size(); ++i) {
                ASSERT_EQ(all[i].outcome, one[i].outcome) << threads << " " << i;
                ASSERT_EQ(outcomes[i], one[i].outcome) << threads << " " << i;
                ASSERT_EQ(all[i].area, one[i].area);
                // The last two pairs compare the arrays converted in place, where an input
                // overwritten before it was read would show. Unconverted points hold NaN on both
                // sides, and their payloads need not match, so two NaNs count as equal.
                for (const auto& [x, y] : {std::pair{all[i].lat, one[i].lat}, {all[i].lon, one[i].lon},
                                           {all[i].dlat_seconds, one[i].dlat_seconds},
                                           {all[i].dlon_seconds, one[i].dlon_seconds},
                                           {all[i].dlat_metres, one[i].dlat_metres},
                                           {all[i].dlon_metres, one[i].dlon_metres}, {la[i], one[i].lat},
                                           {lo[i], one[i].lon}})
                    ASSERT_TRUE(same_bits(x, y) || (std::isnan(x) && std::isnan(y))) << threads << " " << i;
            }
        }
    }
    // Three longitudes against 5003 latitudes: arrays of different lengths are refused with an
    // exception, not cut to the shorter one.
    std::vector<double> shorter(3);
    EXPECT_THROW(areas.convert(Direction::to_nad83, lat, shorter, lat, lon), std::invalid_argument);
}

TEST(CoreApi, AnAreaListIsReadByTheCatalogsRulesInItsOwnFolder) {
    TempDir dir;
    write_grid_pair(dir.file("one"), curved(-100.0, 30.0));
    // No entry of the list names this pair. It is there to be found as a default area, which is
    // why an area called Hawaii is expected after the listed one.
    write_grid_pair(dir.file("hawaii"), curved(-160.0, 19.0));
    // The four kinds of record are a comment with a blank line, a pair that opens, a pair that is
    // missing and a pair already open. The last two become warnings and do not stop the reading.
    dir.write("list.par", "* a comment\n\nFirst area     one\nMissing area   gone\nAgain          one\n");
    Areas areas;
    areas.add_area_list(dir.file("list.par"));
    // The entries, then the default areas of the list's folder.
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas.name(0), "First area");
    EXPECT_EQ(areas.name(1), "Hawaii");
    EXPECT_EQ(areas.warnings(), (std::vector<std::string>{
        "The grid files 'gone.las' and 'gone.los' from record 'Missing area   gone' do not exist!",
        "The grid file 'one.las' and the grid file 'one.los' have already been opened! These files will not be reopened.",
    }));

    // Copies share the grids; adding to one leaves the other as it was.
    write_grid_pair(dir.file("two"), curved(-90.0, 30.0));
    // Adding to the copy must not change the original's count, while the address comparison below
    // shows that both sets use one grid object and the copy did not load it again.
    Areas more = areas;
    more.add_pair(dir.file("two"), "Second");
    EXPECT_EQ(more.size(), 3u);
    EXPECT_EQ(more.name(2), "Second");
    EXPECT_EQ(areas.size(), 2u);
    EXPECT_EQ(&core::AreasAccess::set(more).grids[0]->las, &core::AreasAccess::set(areas).grids[0]->las);

    TempDir empty;
    empty.write("none.par", "Nothing        gone\n");
    // Missing pairs are warnings as long as something opens. When the list and its folder yield no
    // area at all, the call throws.
    EXPECT_THROW(Areas().add_area_list(empty.file("none.par")), Error);
}

TEST(CoreApi, ErrorsCarryTheWordsOfTheCatalog) {
    TempDir dir;
    const GridPair p = curved(-100.0, 30.0);
    write_grid_pair(dir.file("lasonly"), p);
    std::remove(dir.file("lasonly.los").c_str());
    // Only the .los header is changed, so each file can be read by itself and the failure comes
    // from comparing the two.
    write_grid_pair(dir.file("differ"), p, {.los_header = [](GridHeader& h) { h.NAUX = 7; }});
    write_grid_pair(dir.file("short"), p, {.las = GridDamage::none, .los = GridDamage::truncated_rows, .los_header = {}});
    write_grid_pair(dir.file("dir2"), p);
    // A directory takes the place of the .las file. The name exists, so this is not the
    // missing-file case; reading it fails with 21, which is EISDIR on Linux.
    std::remove(dir.file("dir2.las").c_str());
    ::mkdir(dir.file("dir2.las").c_str(), 0700);
    // The expected messages hold full paths, because the errors repeat the name as the caller gave
    // it, folder included.
    const std::string d = dir.path() + "/";
    struct Case {
        std::string base;
        std::string words;
        int status;
    };
    const Case cases[] = {
        {"gone", "The grid files '" + d + "gone.las' and '" + d + "gone.los' do not exist!", ENOENT},
        {"lasonly", "The grid file '" + d + "lasonly.los' does not exist! However, the grid file '" + d +
                        "lasonly.las' does exist!", ENOENT},
        {"differ", "The header information in grid files '" + d + "differ.las' and '" + d +
                       "differ.los' do not agree! One or both of these files must be corrupted.", 5},
        {"short", "The grid file '" + d + "short.las' and/or grid file '" + d +
                      "short.los' cannot be opened! (status 5)", 5},
        {"dir2", "The grid file '" + d + "dir2.las' and/or grid file '" + d +
                     "dir2.los' cannot be opened! (status 21)", 21},
    };
    for (const Case& c : cases) {
        try {
            Areas().add_pair(d + c.base);
            // Reached only when add_pair did not throw, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.base << " opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.words);
            EXPECT_EQ(e.status(), c.status) << c.base;
        }
    }
    // The file was never created; the NTv2 route reports that with the same Error type as the grid
    // pairs.
    EXPECT_THROW(Areas().add_ntv2(d + "x.gsb"), Error);
}

TEST(CoreApi, TheCInterfaceSaysWhatFailed) {
    TwoAreas t;
    const std::string missing = t.dir.file("gone"), damaged = t.dir.file("bad");
    write_grid_pair(damaged, curved(-100.0, 30.0), {.las = GridDamage::short_file, .los = GridDamage::none, .los_header = {}});
    // The C interface takes an array of C strings. The std::string objects behind the pointers are
    // named variables so that they outlive the calls.
    const char* gone[] = {missing.c_str()};
    EXPECT_EQ(travok_open(gone, 1), nullptr);
    EXPECT_EQ(std::string(travok_last_error()),
              "The grid files '" + missing + ".las' and '" + missing + ".los' do not exist!");
    const char* bad[] = {damaged.c_str()};
    EXPECT_EQ(travok_open(bad, 1), nullptr);
    EXPECT_NE(std::string(travok_last_error()).find("cannot be opened! (status 5)"), std::string::npos);

    const std::string west = t.dir.file("west");
    const char* good[] = {west.c_str()};
    travok_areas* a = travok_open(good, 1);
    ASSERT_NE(a, nullptr);
    // A successful call clears the words left by the failures above, so an empty string means that
    // the last call went well.
    EXPECT_STREQ(travok_last_error(), "");
    EXPECT_EQ(travok_area_count(a), 1u);
    EXPECT_STREQ(travok_area_name(a, 0), "west");
    EXPECT_EQ(travok_area_name(a, 1), nullptr);
    const double lat[] = {31.0, 45.0}, lon[] = {-97.0, -97.0};
    double lat_out[2], lon_out[2];
    uint8_t status[2];
    // The return value is the number of converted points: latitude 31 lies in west and 45 does
    // not, so it is 1. A point out of bounds is not a failure of the call, which would give -1,
    // but it still leaves words naming the point by its index from 0.
    EXPECT_EQ(travok_convert(a, TRAVOK_TO_NAD83, 2, lat, lon, lat_out, lon_out, status, 1), 1);
    EXPECT_EQ(status[0], TRAVOK_CONVERTED);
    EXPECT_EQ(status[1], TRAVOK_OUT_OF_BOUNDS);
    EXPECT_TRUE(std::isnan(lat_out[1]));
    EXPECT_STREQ(travok_last_error(), "Point 1 (latitude 45, longitude -97) is out of bounds: no open area holds it.");
    travok_point pts[2];
    // Four threads are asked for with two points, so there are more threads than work to share.
    EXPECT_EQ(travok_convert_points(a, TRAVOK_TO_NAD27, 2, lat, lon, pts, 4), 1);
    EXPECT_EQ(pts[0].area, 0);
    EXPECT_EQ(pts[1].status, TRAVOK_OUT_OF_BOUNDS);
    // 0 is not a direction, and the call is refused as a whole with -1 instead of marking each
    // point.
    EXPECT_EQ(travok_convert(a, 0, 2, lat, lon, lat_out, lon_out, status, 1), -1);
    EXPECT_EQ(travok_convert(nullptr, TRAVOK_TO_NAD83, 2, lat, lon, lat_out, lon_out, status, 1), -1);
    EXPECT_STREQ(travok_last_error(), "The handle of the grid areas is NULL!");
    travok_close(a);
    // Closing NULL is allowed, so a caller can close a handle without checking whether the open
    // succeeded.
    travok_close(nullptr);
}

TEST(CoreApi, AnAreaListWithCrLfLineEndsOpensItsPairs) {
    TempDir dir;
    write_grid_pair(dir.file("one"), curved(-100.0, 30.0));
    write_grid_pair(dir.file("two"), curved(-90.0, 30.0));
    // The last line without a line end, a blank line and a comment among them.
    dir.write("list.par", "* areas\r\nFirst area     one\r\n\r\nSecond         two");
    Areas areas;
    areas.add_area_list(dir.file("list.par"));
    // A carriage return kept as part of a record would spoil the file name or turn the blank line
    // into a record, and either would leave a warning. The empty list rules out both.
    EXPECT_EQ(areas.warnings(), std::vector<std::string>{});
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas.name(0), "First area");
    EXPECT_EQ(areas.name(1), "Second");
    EXPECT_EQ(areas.convert(Direction::to_nad83, 31.0, -97.0).outcome, Outcome::converted);
}

TEST(CoreApi, AnIndexPastTheAreasIsAnErrorNamingItAndTheCount) {
    TwoAreas t;
    const Areas areas = t.open();
    const Areas none;
    // The case refers to the sets and does not copy them, which works because both are declared
    // before the loop and outlive it.
    struct Case {
        const Areas& areas;
        std::size_t k;
        const char* words;
    };
    // Index 2 is the first one past the end of two areas and 99 is far past it. The empty set has
    // its own wording, since it has no range from 0 to a last index to name.
    for (const Case& c : {Case{areas, 99, "There is no area 99: the set holds 2 areas (0 to 1)."},
                          Case{areas, 2, "There is no area 2: the set holds 2 areas (0 to 1)."},
                          Case{none, 0, "There is no area 0: the set holds 0 areas."}}) {
        // Both accessors must give the same words. std::function gives the two lambdas, which have
        // different types, one common type for the list.
        for (const auto& call : {std::function<void()>([&] { (void)c.areas.name(c.k); }),
                                 std::function<void()>([&] { (void)c.areas.bounds(c.k); })}) {
            try {
                call();
                ADD_FAILURE() << c.k << " is an area";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), c.words);
                // Status 0 marks an error that no system call caused.
                EXPECT_EQ(e.status(), 0);
            }
        }
    }
}

TEST(CoreApi, TheHeadersVersionIsTheLibrarys) {
    // The macros are fixed when a caller is compiled and the functions answer from the library, so
    // a mismatch between header and library shows here. The string must also agree with its three
    // numeric parts.
    EXPECT_EQ(version(), TRAVOK_VERSION_STRING);
    EXPECT_STREQ(travok_version(), TRAVOK_VERSION_STRING);
    EXPECT_EQ(std::string(version()), std::to_string(TRAVOK_VERSION_MAJOR) + "." +
                                          std::to_string(TRAVOK_VERSION_MINOR) + "." +
                                          std::to_string(TRAVOK_VERSION_PATCH));
}

TEST(CoreApi, TheCInterfaceHasTheBoundsWarningsAndNumbersOfTheCppOne) {
    TwoAreas t;
    t.dir.write("list.par", "West           west\nGone           gone\n");
    travok_areas* a = travok_open_area_list(t.dir.file("list.par").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(travok_last_error_code(), 0);
    // The same list is opened through the C++ interface as the reference. The lambda is called at
    // once so that the result can be const.
    const Areas same = [&] {
        Areas b;
        b.add_area_list(t.dir.file("list.par"));
        return b;
    }();
    ASSERT_EQ(travok_warning_count(a), same.warnings().size());
    // With the count fixed at 1, reading the first warning below is within range and index 1 is
    // the first one past the end.
    ASSERT_EQ(travok_warning_count(a), 1u);
    EXPECT_EQ(travok_warning(a, 0), same.warnings()[0]);
    EXPECT_EQ(travok_warning(a, 1), nullptr);
    travok_bounds b{};
    ASSERT_EQ(travok_area_bounds(a, 0, &b), 0);
    const Bounds want = same.bounds(0);
    EXPECT_EQ(std::vector<double>({b.south, b.north, b.west, b.east, b.lat_spacing, b.lon_spacing}),
              std::vector<double>({want.south, want.north, want.west, want.east, want.lat_spacing, want.lon_spacing}));
    EXPECT_EQ(std::pair(b.rows, b.columns), std::pair(want.rows, want.columns));
    // The list opened one area, so index 1 is out of range. The bounds call answers -1 to that, to
    // a NULL result and to a NULL handle.
    EXPECT_EQ(travok_area_bounds(a, 1, &b), -1);
    EXPECT_EQ(travok_area_bounds(a, 0, nullptr), -1);
    EXPECT_EQ(travok_area_bounds(nullptr, 0, &b), -1);
    EXPECT_EQ(travok_warning_count(nullptr), 0u);

    // The number beside the words, for each kind of failure.
    const std::string missing = t.dir.file("gone"), damaged = t.dir.file("bad");
    write_grid_pair(damaged, curved(-100.0, 30.0), {.las = GridDamage::short_file, .los = GridDamage::none, .los_header = {}});
    const char* gone[] = {missing.c_str()};
    const char* bad[] = {damaged.c_str()};
    const double lat[] = {31.0, 45.0}, lon[] = {-97.0, -97.0};
    double lat_out[2], lon_out[2];
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when the call failed as it should
        int code;
    };
    // The order matters for the last case: it follows failures, so its code 0 also shows that a
    // success resets the number. A point out of bounds sets EDOM although the call returns 1 and
    // not -1, so a caller who needs every point must compare the count or read the code.
    const Case cases[] = {
        {"missing", [&] { return travok_open(gone, 1) == nullptr; }, ENOENT},
        {"damaged", [&] { return travok_open(bad, 1) == nullptr; }, EIO},
        {"NULL source", [&] { return travok_open(nullptr, 1) == nullptr; }, EINVAL},
        {"direction", [&] { return travok_convert(a, 2, 2, lat, lon, lat_out, lon_out, nullptr, 1) == -1; }, EINVAL},
        {"a point out", [&] { return travok_convert(a, TRAVOK_TO_NAD83, 2, lat, lon, lat_out, lon_out, nullptr, 1) == 1; },
         EDOM},
        {"success", [&] { return travok_convert(a, TRAVOK_TO_NAD83, 1, lat, lon, lat_out, lon_out, nullptr, 1) == 1; },
         0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(travok_last_error_code(), c.code) << c.what;
        // Words and number must go together: the text is empty exactly when the code is 0.
        EXPECT_EQ(*travok_last_error() == '\0', c.code == 0) << c.what;
    }
    travok_close(a);
}

TEST(CoreApi, TheStridedCallTakesInterleavedArraysInPlace) {
    TwoAreas t;
    const Areas areas = t.open();
    const std::string west = t.dir.file("west"), east = t.dir.file("east.las");
    const char* sources[] = {west.c_str(), east.c_str()};
    travok_areas* a = travok_open(sources, 2);
    ASSERT_NE(a, nullptr);
    const auto pts = random_points(3001);
    // Longitude first, with a third value that must be left alone, as PROJ's coordinates are laid out.
    struct Xyz {
        double x, y, z;
    };
    for (const int direction : {TRAVOK_TO_NAD83, TRAVOK_TO_NAD27}) {
        std::vector<Xyz> xyz;
        for (const auto& [la, lo] : pts) xyz.push_back({lo, la, 7.0});
        std::vector<uint8_t> status(pts.size());
        const std::size_t n = pts.size(), s = sizeof(Xyz);
        // Each array is given as a first element, a step in bytes and a count. The step is the
        // size of a whole Xyz, three doubles or 24 bytes, so starting at y walks the latitudes and
        // starting at x the longitudes. Outputs use the same addresses as inputs, which makes the
        // call work in place.
        const int64_t done = travok_convert_strided(a, direction, &xyz[0].y, s, n, &xyz[0].x, s, n, &xyz[0].y, s, n,
                                                    &xyz[0].x, s, n, status.data(), 4);
        int64_t expected = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The cast relies on the C direction constants having the values of the C++ enum, and
            // the status comparison below relies on the same for outcomes. Renumbering either side
            // alone breaks this test.
            const Conversion c = areas.convert(static_cast<Direction>(direction), pts[i].first, pts[i].second);
            const bool converted = c.outcome == Outcome::converted;
            expected += converted;
            ASSERT_EQ(status[i], static_cast<uint8_t>(c.outcome)) << i;
            ASSERT_TRUE(converted ? same_bits(xyz[i].y, c.lat) && same_bits(xyz[i].x, c.lon)
                                  : std::isnan(xyz[i].y) && std::isnan(xyz[i].x)) << i;
            // The third value lies between the ones written, so a wrong step or a write that is
            // too wide would change it.
            ASSERT_EQ(xyz[i].z, 7.0);
        }
        EXPECT_EQ(done, expected);
    }

    // One latitude for every longitude; into plain arrays.
    const double lat = 31.0, lon[] = {-99.0, -97.0, -50.0};
    double lat_out[3], lon_out[3];
    // A step of 0 with a count of 1 uses the single latitude for all three longitudes. The first
    // two lie in west and -50 lies outside both areas, hence 2.
    EXPECT_EQ(travok_convert_strided(a, TRAVOK_TO_NAD83, &lat, 0, 1, lon, sizeof(double), 3, lat_out, sizeof(double),
                                     3, lon_out, sizeof(double), 3, nullptr, 1), 2);
    for (int i = 0; i < 2; ++i) {
        const Conversion c = areas.convert(Direction::to_nad83, lat, lon[i]);
        EXPECT_TRUE(same_bits(lat_out[i], c.lat) && same_bits(lon_out[i], c.lon));
    }
    EXPECT_STREQ(travok_last_error(), "Point 2 (latitude 31, longitude -50) is out of bounds: no open area holds it.");

    // Counts that do not fit are refused, and nothing is written.
    lat_out[0] = 1.0;
    // Two latitudes against three longitudes do not fit, and count 2 is not repeated the way count
    // 1 is. The second call has matching inputs but room for only two output latitudes.
    EXPECT_EQ(travok_convert_strided(a, TRAVOK_TO_NAD83, lon, 8, 2, lon, 8, 3, lat_out, 8, 3, lon_out, 8, 3, nullptr, 1),
              -1);
    EXPECT_EQ(travok_last_error_code(), EINVAL);
    EXPECT_EQ(travok_convert_strided(a, TRAVOK_TO_NAD83, lon, 8, 3, lon, 8, 3, lat_out, 8, 2, lon_out, 8, 3, nullptr, 1),
              -1);
    EXPECT_EQ(lat_out[0], 1.0);
    // No points at all is a valid request, not an error, and NULL arrays are accepted with it.
    EXPECT_EQ(travok_convert_strided(a, TRAVOK_TO_NAD83, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0,
                                     nullptr, 1), 0);
    travok_close(a);
}

TEST(CoreApi, EachThreadKeepsTheWordsOfItsOwnLastFailure) {
    TwoAreas t;
    const std::string missing = t.dir.file("gone"), west = t.dir.file("west");
    const char* gone[] = {missing.c_str()};
    const char* good[] = {west.c_str()};
    ASSERT_EQ(travok_open(gone, 1), nullptr);
    // The words are copied into a string so that the later comparison does not depend on what the
    // returned pointer shows by then.
    const std::string words = travok_last_error();
    ASSERT_FALSE(words.empty());
    // Another thread's calls, failing and succeeding, leave this thread's words as they were.
    std::string theirs;
    std::thread([&] {
        const double lat = 45.0, lon = 10.0;
        double out[2];
        travok_areas* a = travok_open(good, 1);
        travok_convert(a, TRAVOK_TO_NAD83, 1, &lat, &lon, &out[0], &out[1], nullptr, 1);
        // This has to be copied before the next call, which succeeds with no points and clears the
        // words of this thread.
        theirs = travok_last_error();
        travok_convert(a, TRAVOK_TO_NAD83, 0, &lat, &lon, &out[0], &out[1], nullptr, 1);
        travok_close(a);
    }).join();
    EXPECT_EQ(theirs, "Point 0 (latitude 45, longitude 10) is out of bounds: no open area holds it.");
    EXPECT_EQ(travok_last_error(), words);
    EXPECT_EQ(travok_last_error_code(), ENOENT);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers through the macros tested above, Clang through __has_feature. That
// test is nested in a block of its own because a compiler without __has_feature could not parse
// the expression.
#define TRAVOK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRAVOK_SANITIZED 1
#endif
#endif

#ifndef TRAVOK_SANITIZED
// A thread that waits until its pipe is closed.
void* wait_for_close(void* fd) {
    // The read end of a pipe is passed as the value of the pointer itself, so no memory has to
    // outlive the call. With nothing written, read blocks, and the thread holds its stack without
    // using the processor. It returns 0 once the write end is closed, which ends the loop.
    char c;
    while (read(static_cast<int>(reinterpret_cast<std::intptr_t>(fd)), &c, 1) > 0) {
    }
    return nullptr;
}
#endif

// The system refuses threads when no room is left for their stacks. In a
// child whose address space is capped just above what it holds, threads that
// wait take every stack the system will give (those it kept from ended
// threads too); the conversions then find none to start, and then a few,
// and every point must be converted all the same.
TEST(CoreApi, ThreadsTheSystemRefusesLeaveNoPointUnconverted) {
#ifdef TRAVOK_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the test leaves";
#else
    if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "too few processors for threads to refuse";
    TwoAreas t;
    const Areas areas = t.open();
    const auto pts = random_points(200'000);
    std::vector<double> lat, lon;
    for (const auto& [a, b] : pts) {
        lat.push_back(a);
        lon.push_back(b);
    }
    std::vector<double> want_lat(lat.size()), want_lon(lat.size());
    // The reference is made on one thread before any limit applies. The empty braces leave out the
    // outcomes.
    const std::size_t want = areas.convert(Direction::to_nad27, lat, lon, want_lat, want_lon, {}, 1);
    // The result arrays get their memory here, before the fork, so the child does not have to find
    // room for them under its cap.
    std::vector<Conversion> details(lat.size());
    std::vector<double> got_lat(lat.size()), got_lon(lat.size());
    // The limit on address space holds for a whole process and the waiting threads are never all
    // released, so both are confined to a child that ends with them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::FILE* f = std::fopen("/proc/self/statm", "r");
        // Assertions in the child would not reach the parent's report, so each step that can go
        // wrong has an exit code: 10 to 12 for the setup, 13 and 14 for the counts, 15 and 16 for
        // the values.
        if (!f || std::fscanf(f, "%ld", &pages) != 1) _exit(10);
        std::fclose(f);
        // The first number in statm is the size of the address space in pages. Times the page size
        // it gives bytes, the unit that RLIMIT_AS takes.
        const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // One MiB above the present size leaves room for small allocations but not for another
        // thread stack of the usual 8 MiB.
        const rlimit cap{held + (rlim_t{1} << 20), held + (rlim_t{1} << 20)};
        if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(11);
        constexpr int MOST = 64;
        pthread_t probe[MOST];
        int pipe_of[MOST][2];
        int started = 0;
        for (; started < MOST; ++started) {
            if (pipe(pipe_of[started]) != 0) _exit(12);
            void* fd = reinterpret_cast<void*>(static_cast<std::intptr_t>(pipe_of[started][0]));
            // The break skips the increment, so started is the number of threads that really run,
            // and the entries below it are the ones that may be joined.
            if (pthread_create(&probe[started], nullptr, wait_for_close, fd) != 0) break;
        }
        // If all 64 threads started, the system refused none and the test would prove nothing, so
        // this counts as a failed setup.
        if (started == MOST) _exit(12);
        // In the first round every stack is taken; in the second two threads have been ended, so
        // their stacks can be used again. The conversions thus meet a refusal at the first thread
        // and then a refusal after a few.
        for (const int freed : {0, 2}) {
            for (int k = 0; k < freed && started > 0; ++k) {
                --started;
                // The write end must be closed before the join, as the thread waits for exactly
                // that and the join would otherwise never return. The join makes sure the thread
                // has ended before the conversions start.
                close(pipe_of[started][1]);
                pthread_join(probe[started], nullptr);
            }
            // Cleared so that values left from the round before cannot pass for those of a point
            // that was skipped this time.
            std::fill(got_lat.begin(), got_lat.end(), 0.0);
            if (areas.convert(Direction::to_nad27, lat, lon, got_lat, got_lon, {}, 0) != want) _exit(13);
            if (areas.convert(Direction::to_nad27, lat, lon, details, 0) != want) _exit(14);
            for (std::size_t i = 0; i < lat.size(); ++i) {
                const bool nan = std::isnan(want_lat[i]);
                if (nan ? !std::isnan(got_lat[i]) : !same_bits(got_lat[i], want_lat[i])) _exit(15);
                if (nan ? !std::isnan(got_lon[i]) : !same_bits(got_lon[i], want_lon[i])) _exit(15);
                if (!nan && !same_bits(details[i].lat, want_lat[i])) _exit(16);
            }
        }
        // _exit leaves without running exit handlers or flushing buffers copied from the parent,
        // so the child does not carry on with the parent's test run.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exception that escaped in the child, such as the one std::thread throws when it cannot
    // start, would end it by a signal and not by an exit code. That is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// A point that is no number is not "out of bounds": it has its own outcome,
// one point at a time, in arrays, and in C with its own words.
TEST(CoreApi, APointThatIsNoNumberHasItsOwnOutcome) {
    TwoAreas t;
    const Areas areas = t.open();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN(), INF = std::numeric_limits<double>::infinity();
    // Only the first point converts. The next four have NaN in either coordinate or an infinity of
    // either sign, and the last is an ordinary number outside both areas, which must keep the
    // other outcome.
    const std::vector<double> lat = {31.0, NaN, 31.0, INF, -INF, 45.0}, lon = {-97.0, -97.0, NaN, -97.0, -97.0, -97.0};
    const Outcome N = Outcome::not_a_number;
    const std::vector<Outcome> want = {Outcome::converted, N, N, N, N, Outcome::out_of_bounds};
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        std::vector<double> la(lat.size()), lo(lat.size());
        std::vector<Outcome> outcomes(lat.size());
        std::vector<Conversion> all(lat.size());
        EXPECT_EQ(areas.convert(d, lat, lon, la, lo, outcomes), 1u);
        EXPECT_EQ(areas.convert(d, lat, lon, all), 1u);
        for (std::size_t i = 0; i < lat.size(); ++i) {
            EXPECT_EQ(areas.convert(d, lat[i], lon[i]).outcome, want[i]) << i;
            EXPECT_EQ(outcomes[i], want[i]) << i;
            EXPECT_EQ(all[i].outcome, want[i]) << i;
            // Point 0 is the converted one and is passed over; the rest, whatever their outcome,
            // hold NaN and area -1.
            if (i > 0) {
                EXPECT_TRUE(std::isnan(la[i]) && std::isnan(all[i].lat) && all[i].area == -1) << i;
            }
        }
    }
    EXPECT_EQ(outcome_text(N), "not a number");

    const std::string west = t.dir.file("west");
    const char* good[] = {west.c_str()};
    travok_areas* a = travok_open(good, 1);
    ASSERT_NE(a, nullptr);
    double lat_out[2], lon_out[2];
    uint8_t status[2];
    // Only the first two of the six points are passed, so the NaN latitude at index 1 is the one
    // the words must name.
    EXPECT_EQ(travok_convert(a, TRAVOK_TO_NAD27, 2, lat.data(), lon.data(), lat_out, lon_out, status, 1), 1);
    EXPECT_EQ(status[1], TRAVOK_NOT_A_NUMBER);
    EXPECT_STREQ(travok_last_error(),
                 "Point 1 (latitude nan, longitude -97) is not a number: its latitude or longitude is NaN or infinite.");
    travok_close(a);
}

// One file is one file under any name: the same pair or NTv2 file named
// again another way (a path through ".", the other file of the pair, a hard
// link) is refused as open already, in a set and in an area list.
TEST(CoreApi, AFileOpenUnderAnotherNameIsOpenAlready) {
    TempDir dir;
    write_grid_pair(dir.file("one"), curved(-100.0, 30.0));
    // A hard link has a different path but is the same file, so comparing names, even with the
    // paths cleaned up, would not find it. Both files of the pair are linked so that the second
    // name is a complete pair.
    ASSERT_EQ(::link(dir.file("one.las").c_str(), dir.file("linked.las").c_str()), 0);
    ASSERT_EQ(::link(dir.file("one.los").c_str(), dir.file("linked.los").c_str()), 0);
    const std::string gsb = "/usr/share/proj/ntf_r93.gsb";
    std::vector<std::vector<std::string>> twice = {
        {dir.file("one"), dir.path() + "/./one.las"},
        {dir.file("one.los"), dir.file("linked")},
    };
    // This file comes with an installation of PROJ and may be absent; the NTv2 case is then left
    // out and the pairs are still tested.
    if (std::filesystem::exists(gsb)) twice.push_back({gsb, "/usr/share/proj/../proj/ntf_r93.gsb"});
    for (const std::vector<std::string>& names : twice) {
        try {
            Areas::open(names);
            ADD_FAILURE() << names[1] << " opened again";
        } catch (const Error& e) {
            // A file that is open already has a status of its own, EBUSY, which sets it apart from
            // a missing or damaged one.
            EXPECT_EQ(e.status(), EBUSY) << names[1];
            EXPECT_NE(std::string(e.what()).find("already been opened!"), std::string::npos) << e.what();
        }
    }
    dir.write("list.par", "First area     one\nAgain          ./one\nLinked         linked\n");
    Areas listed;
    listed.add_area_list(dir.file("list.par"));
    // In a list the repeated names are warnings and not errors: one area opens, and the second and
    // third records each leave a warning.
    EXPECT_EQ(listed.size(), 1u);
    ASSERT_EQ(listed.warnings().size(), 2u);
    EXPECT_EQ(listed.warnings()[1],
              "The grid file 'linked.las' and the grid file 'linked.los' have already been opened! These files will not "
              "be reopened.");
}


// A longitude past 180 degrees (data kept in 0 to 360, or -185 near the date
// line) converts as its meridian within -180 to 180 and comes back in its
// own range, in every call and in place; so does one within -180 to 180 that a
// grid reaching over the date line holds past 180 (-179.5 and -180 as 180.5
// and 180); beyond 360 degrees it is refused.
TEST(CoreApi, LongitudesPast180ConvertAsTheirMeridianInTheirOwnRange) {
    TempDir dir;
    write_grid_pair(dir.file("west"), curved(-100.0, 30.0));      // 100 W to 89 W
    write_grid_pair(dir.file("dateline"), curved(170.0, 30.0));   // 170 E to 179 W
    const Areas areas = Areas::open(std::vector<std::string>{dir.file("west"), dir.file("dateline")});
    struct Case {
        double lon, inside;  // as given, and its meridian within -180 to 180
    };
    // The first four are a full turn from their meridian: 261.5 - 360 = -98.5 lies in west, and
    // -185 + 360 = 175 lies in the area across the date line. The last two are within -180 to 180
    // as given, but that area runs from 170 to 181 and holds them as 180.5 and 180.
    const Case cases[] = {{261.5, -98.5}, {-185.0, 175.0}, {-360.0 + 175.5, 175.5}, {360.0 - 90.0, -90.0},
                          {-179.5, 180.5}, {-180.0, 180.0}};
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        for (const Case& c : cases) {
            const auto where = ::testing::Message() << c.lon << (d == Direction::to_nad27 ? " inverse" : "");
            const Conversion want = areas.convert(d, 31.0, c.inside);
            ASSERT_EQ(want.outcome, Outcome::converted) << where;
            const Conversion got = areas.convert(d, 31.0, c.lon);
            ASSERT_EQ(got.outcome, Outcome::converted) << where;
            EXPECT_EQ(got.lat, want.lat) << where;
            // The result is moved back by the same full turn: for 261.5 the difference is 261.5 +
            // 98.5 = 360, for -185 it is -360. The shift itself must be that of the meridian,
            // unchanged.
            EXPECT_EQ(got.lon, want.lon + (c.lon - c.inside)) << where;
            EXPECT_EQ(got.dlat_metres, want.dlat_metres) << where;
            EXPECT_EQ(got.area, want.area) << where;
            std::vector<double> la = {31.0}, lo = {c.lon};
            std::vector<Conversion> all(1);
            std::vector<Outcome> outcomes(1);
            EXPECT_EQ(areas.convert(d, la, lo, all), 1u) << where;
            EXPECT_EQ(areas.convert(d, la, lo, la, lo, outcomes), 1u) << where;  // in place
            EXPECT_EQ(all[0].lon, got.lon) << where;
            EXPECT_EQ(lo[0], got.lon) << where;
            EXPECT_EQ(la[0], got.lat) << where;
        }
        // These are 622 and -545.5. Two full turns would bring them to -98 and 174.5, inside the
        // two areas, so they would convert if turns were taken off without limit.
        for (const double beyond : {360.5 - 98.5 + 360.0, -360.5 - 185.0})
            EXPECT_EQ(areas.convert(d, 31.0, beyond).outcome, Outcome::out_of_bounds) << beyond;

        // The column formats write the numbers back in the range they came in.
        std::string lonlat, csv = "lat,lon\n", want_lonlat, want_csv = csv;
        for (const Case& c : cases) {
            const Conversion got = areas.convert(d, 31.0, c.lon);
            lonlat += nine_decimals(c.lon) + " 31\n";
            csv += "31," + nine_decimals(c.lon) + "\n";
            want_lonlat += nine_decimals(got.lon) + " " + nine_decimals(got.lat) + "\n";
            want_csv += nine_decimals(got.lat) + "," + nine_decimals(got.lon) + "\n";
        }
        for (const auto& [format, in, want] : {std::tuple{"lonlat", lonlat, want_lonlat}, {"csv", csv, want_csv}}) {
            dir.write("in", in);
            std::vector<std::string> args = {TRAVOK_BIN, "-q", "-f", format, "-g", "west", "-g", "dateline", "in"};
            if (d == Direction::to_nad27) args.insert(args.begin() + 1, "-r");
            const test::ProcessResult run = test::run_process(dir, args);
            // Every point lies in an area, so the status is 0 and not the 3 that a run with points
            // outside gives.
            EXPECT_EQ(run.status, 0) << format << run.err;
            EXPECT_EQ(run.out, want) << format;
        }
    }
}

}  // namespace
}  // namespace travok
