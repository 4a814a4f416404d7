// travok -g with NTv2 files: every subgrid an area, the finest first, with no
// limit of eight; the program and the core give the same bits; real NTv2
// grids convert as the peer's hgridshift converts them.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "system/grid_writer.hpp"
#include "command_line/command_line.hpp"
#include "support/ntv2_fixture.hpp"
#include "support/peer.hpp"
#include "support/process.hpp"
#include "travok/travok.h"
#include "travok/travok.hpp"

namespace travok {
namespace {

using test::ProcessResult;
using test::TempDir;

ProcessResult travok(const TempDir& dir, std::vector<std::string> args, const std::string& typed = "") {
    args.insert(args.begin(), TRAVOK_BIN);
    return test::run_process(dir, args, typed);
}

void write_gsb(const TempDir& dir, const std::string& name, const test::Ntv2Fixture& s) {
    const std::vector<unsigned char> b = test::ntv2_file(s);
    dir.write(name, std::string(b.begin(), b.end()));
}

// A number as the program prints it in Type 2 records: 9 decimals.
std::string nine_decimals(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 9);
    return std::string(buf, r.ptr);
}

double number(const std::string& s) {
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Type 2 records of points (degrees, north, east): latitude and longitude
// positive west with 9 decimals, then the point's number as its name. The
// points are moved onto what the records say.
std::string type2_records(std::vector<std::pair<double, double>>& pts) {
    std::string out;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        const std::string la = nine_decimals(pts[k].first), lo = nine_decimals(-pts[k].second);
        pts[k] = {number(la), -number(lo)};
        std::string rec = la + " " + lo;
        rec.resize(40, ' ');
        out += rec + std::to_string(k) + "\n";
    }
    return out;
}

// The converted records of a Type 2 run: point number -> latitude and
// longitude (positive west) as printed.
std::vector<std::pair<std::string, std::string>> printed(const std::string& out, std::size_t n) {
    std::vector<std::pair<std::string, std::string>> got(n);
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);  // the title
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string lat, lon;
        std::size_t k = 0;
        if (fields >> lat >> lon >> k && k < n) got[k] = {lat, lon};
    }
    return got;
}

// The finest subgrid of the fixture's tree that holds a point (degrees,
// north, east), by its edges: "" for none.
std::string finest(double lat, double lon) {
    struct Box {
        const char* name;
        double west, east, south, north;  // degrees east-positive
    };
    // Finest first.
    const Box boxes[] = {{"GRAND", -98.5, -97, 30.5, 30.625}, {"CHILD", -99, -96, 30.25, 30.75},
                         {"SIB", -96, -95, 30.5, 30.75},      {"TOP", -100.5, -94.5, 30, 31},
                         {"X/Y", -90, -84, 30, 31}};
    for (const Box& b : boxes)
        if (b.west < lon && lon < b.east && b.south < lat && lat < b.north) return b.name;
    return "";
}

// Inside a child its own shifts are used, outside it its parent's; the
// program prints, both ways, the bits the core computes.
TEST(CommandLineNtv2, EverySubgridConvertsWhereItIsTheFinestAndTheProgramPrintsTheCoresBits) {
    TempDir dir;
    write_gsb(dir, "tree.gsb", test::family());
    const Areas areas = Areas::open(std::vector<std::string>{dir.file("tree.gsb")});
    ASSERT_EQ(areas.size(), 5u);

    std::mt19937_64 gen(20);
    std::uniform_real_distribution<double> lat(29.8, 31.2), lon(-101.0, -83.5);
    std::vector<std::pair<double, double>> pts(3000);
    for (auto& p : pts) p = {lat(gen), lon(gen)};
    dir.write("stations.txt", type2_records(pts));

    // Each box's shift in seconds north: 1 TOP, 2 CHILD, 3 GRAND, 4 SIB, 5 X/Y.
    const auto value_of = [](const std::string& name) {
        return name == "TOP" ? 1.0 : name == "CHILD" ? 2.0 : name == "GRAND" ? 3.0 : name == "SIB" ? 4.0 : 5.0;
    };
    std::size_t in_children = 0;
    for (const auto& [la, lo] : pts) {
        const Conversion c = areas.convert(Direction::to_nad83, la, lo);
        const std::string want = finest(la, lo);
        const auto where = ::testing::Message() << la << " " << lo;
        if (want.empty()) {
            EXPECT_EQ(c.outcome, Outcome::out_of_bounds) << where;
            continue;
        }
        ASSERT_EQ(c.outcome, Outcome::converted) << where;
        EXPECT_EQ(areas.name(static_cast<std::size_t>(c.area)), want) << where;
        EXPECT_EQ(c.dlat_seconds, value_of(want)) << where;
        if (want != "TOP" && want != "X/Y") ++in_children;
    }
    EXPECT_GT(in_children, 100u);

    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        std::vector<std::string> args = {"-q", "-f", "2", "-g", "tree.gsb", "stations.txt"};
        if (d == Direction::to_nad27) args.insert(args.begin(), "-r");
        const ProcessResult run = travok(dir, args);
        ASSERT_EQ(run.status, 3) << run.err;  // some points lie outside every subgrid
        const auto got = printed(run.out, pts.size());
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Conversion c = areas.convert(d, pts[k].first, pts[k].second);
            if (c.outcome != Outcome::converted) {
                EXPECT_EQ(got[k].first, "") << k;
                continue;
            }
            EXPECT_EQ(got[k].first, nine_decimals(c.lat)) << k;
            EXPECT_EQ(got[k].second, nine_decimals(-c.lon)) << k;
        }
    }
}

// An NTv2 file's subgrids need no unit of their own: more than eight of them
// open, and the pairs after them still open on their own units.
TEST(CommandLineNtv2, OpensAnyNumberOfSubgridsBesidePairs) {
    TempDir dir;
    test::Ntv2Fixture many = test::family();
    for (int k = 0; k < 6; ++k)
        many.subgrids.push_back(test::box("FAR" + std::to_string(k), "NONE", 80 - 2 * k, 79 - 2 * k, 30, 31, 1.0 / 24,
                                          0.5, static_cast<float>(10 + k)));
    write_gsb(dir, "many.gsb", many);
    GridPair pair;  // 70 W to 59 W, 30 N to 31 N
    pair.lon0 = -70.0;
    pair.lat0 = 30.0;
    pair.las = [](double, double) { return 7.0; };
    write_grid_pair(dir.file("pair"), pair);
    const std::string stations = "30.55 97.7                              GRAND\n"
                                 "30.5 69.5                               FAR5\n"
                                 "30.5 65.0                               PAIR\n";
    for (const char* name : {"pair", "pair.las", "pair.los"}) {
        const ProcessResult run = travok(dir, {"-q", "-f", "2", "-g", "many.gsb", "-g", name}, stations);
        ASSERT_EQ(run.status, 0) << name << run.err;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 4u) << run.out;
        // Shifts of 3", 15" and 7" north: the NTv2 file's areas come before the pair's.
        EXPECT_EQ(lines[1].substr(0, 14), "  30.550833333") << name;
        EXPECT_EQ(lines[2].substr(0, 14), "  30.504166667") << name;
        EXPECT_EQ(lines[3].substr(0, 14), "  30.501944444") << name;
    }
}

// A run in-process resolves its names against its folder, the NTv2 file's as
// every other: the file opens from there, not from the working folder.
TEST(CommandLineNtv2, AnNtv2FileIsFoundInTheRunsFolder) {
    TempDir dir;
    write_gsb(dir, "grid.gsb", test::family());
    dir.write("in", "30.55 -97.7\n");
    ASSERT_FALSE(std::filesystem::exists("grid.gsb"));
    const std::vector<std::string_view> args = {"-q", "-f", "latlon", "-g", "grid.gsb", "-o", "out", "in"};
    std::ostringstream out, messages;
    ASSERT_EQ(run_command_line(args, out, messages, dir.fd(), -1, -1, -1), 0) << messages.str();
    // 3" north, 3" east: GRAND, the finest subgrid there.
    EXPECT_EQ(dir.read("out"), "30.550833333 -97.699166667\n");
}

TEST(CommandLineNtv2, SaysWhyAnNtv2FileDoesNotOpen) {
    TempDir dir;
    dir.write("text.gsb", std::string(300, 'x'));
    write_gsb(dir, "tree.gsb", test::family());
    struct Case {
        std::vector<std::string> args;
        const char* err;
    };
    const Case cases[] = {
        {{"-g", "absent.gsb"},
         "travok: absent.gsb: the NTv2 file does not exist (nor in the folders of TRAVOK_GRIDS, PROJ_DATA and "
         "PROJ_LIB, ~/.local/share/proj and /usr/share/proj)\n"},
        {{"-g", "text.gsb"},
         "travok: text.gsb: not an NTv2 grid-shift file: record 1 of the overview should be NUM_OREC but is "
         "'xxxxxxxx'\n"},
        // The areas' file is never replaced by the results.
        {{"-g", "tree.gsb", "-o", "tree.gsb"}, "travok: the output file 'tree.gsb' is the grid file 'tree.gsb': it is left as it is\n"},
        {{"-g", "tree.gsb", "-g", "./tree.gsb"},
         "travok: ./tree.gsb: the NTv2 file has already been opened as 'tree.gsb'! It will not be reopened.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-q", "-f", "2"});
        const ProcessResult run = travok(dir, args, "30.55 97.7                              GRAND\n");
        EXPECT_EQ(run.status, 1) << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[1];
        EXPECT_EQ(run.out, "") << c.args[1];
    }
    const std::string kept = dir.read("tree.gsb");
    EXPECT_EQ(std::vector<unsigned char>(kept.begin(), kept.end()), test::ntv2_file(test::family()));
}

// Debian's own NTv2 grids (proj-data), wherever they are installed: random
// points inside each subgrid, away from its edges, converted both ways by the
// core and, where stations can reach them (north latitudes, west
// longitudes), by the program.
TEST(CommandLineNtv2, RealNtv2GridsAgreeWithThePeersHgridshift) {
    if (!std::filesystem::exists("/usr/bin/cct")) GTEST_SKIP() << "cct is not installed (Debian package proj-bin)";
    std::size_t files = 0;
    for (const std::string gsb : {"ntf_r93.gsb", "BETA2007.gsb", "nzgd2kgrid0005.gsb"}) {
        const std::string path = "/usr/share/proj/" + gsb;
        if (!std::filesystem::exists(path)) continue;
        ++files;
        TempDir dir;
        const Areas areas = Areas::open(std::vector<std::string>{path});
        std::mt19937_64 gen(7);
        std::vector<std::pair<double, double>> pts;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            const Bounds b = areas.bounds(k);
            std::uniform_real_distribution<double> lat(b.south + b.lat_spacing, b.north - b.lat_spacing),
                lon(b.west + b.lon_spacing, b.east - b.lon_spacing);
            for (int n = 0; n < 300; ++n) {
                const double la = lat(gen);  // drawn in this order whatever the compiler
                pts.emplace_back(la, lon(gen));
            }
        }
        // The points west of Greenwich also go through the program.
        std::vector<std::pair<double, double>> stations;
        std::vector<std::size_t> station_of;
        for (std::size_t k = 0; k < pts.size(); ++k)
            if (pts[k].first > 0 && pts[k].second < 0) {
                stations.push_back(pts[k]);
                station_of.push_back(k);
            }
        dir.write("stations.txt", type2_records(stations));
        for (std::size_t s = 0; s < stations.size(); ++s) pts[station_of[s]] = stations[s];

        for (const bool inverse : {false, true}) {
            const Direction d = inverse ? Direction::to_nad27 : Direction::to_nad83;
            // The iteration to NAD 27 stops once its trial point converts to
            // within 1e-9 degrees of the point given; the peer iterates
            // closer, so the two may differ by a hair more than that.
            const double within = inverse ? 1.1e-9 : 1e-9;
            const auto want = test::peer_hgridshift(dir, path, inverse, pts);
            ASSERT_EQ(want.size(), pts.size()) << gsb;
            for (std::size_t k = 0; k < pts.size(); ++k) {
                const Conversion c = areas.convert(d, pts[k].first, pts[k].second);
                const auto where = ::testing::Message() << gsb << (inverse ? " inverse " : " ") << pts[k].first << " "
                                                        << pts[k].second;
                ASSERT_EQ(c.outcome, Outcome::converted) << where;
                EXPECT_NEAR(c.lat, want[k].first, within) << where;
                EXPECT_NEAR(c.lon, want[k].second, within) << where;
            }
            if (stations.empty()) continue;
            std::vector<std::string> args = {"-q", "-f", "2", "-g", path, "stations.txt"};
            if (inverse) args.insert(args.begin(), "-r");
            const ProcessResult run = travok(dir, args);
            ASSERT_EQ(run.status, 0) << gsb << run.err;
            const auto got = printed(run.out, stations.size());
            for (std::size_t s = 0; s < stations.size(); ++s) {
                const auto& w = want[station_of[s]];
                // Printed to 9 decimals: half a unit of the last one more.
                EXPECT_NEAR(number(got[s].first), w.first, within + 0.5e-9) << gsb << " station " << s;
                EXPECT_NEAR(-number(got[s].second), w.second, within + 0.5e-9) << gsb << " station " << s;
            }
        }
    }
    if (files == 0) GTEST_SKIP() << "no NTv2 grid of proj-data is installed";
}


#ifdef TRAVOK_GRID_BIN
// A pair from 100 W to 94.5 W and from 30 N over `rows` rows, a quarter
// degree apart, whose longitude shift runs from 60" west at its west edge to
// 60" east at its east edge; and its NTv2 copy BASE.gsb by travok-grid to-ntv2.
void write_sloped_pair(const TempDir& dir, const std::string& base, std::int32_t rows) {
    GridPair pair;
    pair.lon0 = -100.0;
    pair.lat0 = 30.0;
    pair.dlon = pair.dlat = 0.25;
    pair.nrow = rows;
    pair.las = [](double lon, double lat) { return 0.4 + 0.1 * (lat - 30.0) - 0.05 * (lon + 100.0); };
    pair.los = [](double lon, double lat) { return -60.0 / 2.75 * (lon + 97.25) + 0.2 * (lat - 31.0); };
    write_grid_pair(dir.file(base), pair);
    const ProcessResult made = test::run_process(dir, {TRAVOK_GRID_BIN, "to-ntv2", base, base + ".gsb"});
    ASSERT_EQ(made.status, 0) << made.err;
}
#endif

// NAD 83 points within about one shift of a west or east edge, where the
// iteration's first trial point lies outside the grid: converted as the
// peer's inverse converts them, by the library one at a time and in arrays
// with the same bits, and by the program (lonlat and Type 2) printing those
// bits. On the French grid's west edge, on a synthetic pair shifting 60"
// west at its west edge and 60" east at its east edge, and on the pair's
// NTv2 file.
TEST(CommandLineNtv2, TheInverseNearALongitudeEdgeConvertsAsThePeers) {
#ifndef TRAVOK_GRID_BIN
    GTEST_SKIP() << "travok-grid is not built";
#else
    if (test::cct_path().empty()) GTEST_SKIP() << "cct is not installed (Debian package proj-bin)";
    TempDir dir;
    write_sloped_pair(dir, "edges", 9);  // 30 N to 32 N

    struct Strip {
        std::string label, grid, peer_file;  // the grid as travok opens it, as cct opens it
        double south, north, from, to;       // degrees
    };
    std::vector<Strip> strips = {
        {"pair west", dir.file("edges"), dir.file("edges.gsb"), 30.1, 31.9, -100.0, -99.985},
        {"pair east", dir.file("edges"), dir.file("edges.gsb"), 30.1, 31.9, -94.515, -94.5},
        {"NTv2 east", dir.file("edges.gsb"), dir.file("edges.gsb"), 30.1, 31.9, -94.515, -94.5},
    };
    const std::string french = "/usr/share/proj/ntf_r93.gsb";
    if (std::filesystem::exists(french)) {
        const Bounds b = Areas::open(std::vector<std::string>{french}).bounds(0);
        strips.push_back({"ntf_r93 west", french, french, b.south + 0.5, b.north - 0.5, b.west, b.west + 0.005});
    }
    std::mt19937_64 gen(27);
    for (const Strip& s : strips) {
        std::uniform_real_distribution<double> lat(s.south, s.north), lon(s.from, s.to);
        std::vector<std::pair<double, double>> pts;
        while (pts.size() < 2000) {
            const double la = lat(gen), lo = lon(gen);
            if (lo > s.from && lo < s.to) pts.emplace_back(la, lo);
        }
        // Type 2 records print 9 decimals: every point is moved onto them.
        dir.write("stations.txt", type2_records(pts));
        const Areas areas = Areas::open(std::vector<std::string>{s.grid});
        const auto want = test::peer_hgridshift(dir, s.peer_file, true, pts);
        ASSERT_EQ(want.size(), pts.size()) << s.label;

        std::vector<double> lat_in, lon_in;
        for (const auto& [la, lo] : pts) {
            lat_in.push_back(la);
            lon_in.push_back(lo);
        }
        std::vector<double> lat_out(pts.size()), lon_out(pts.size());
        std::vector<Outcome> outcomes(pts.size());
        areas.convert(Direction::to_nad27, lat_in, lon_in, lat_out, lon_out, outcomes);
        std::string columns;
        std::size_t converted = 0;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Conversion c = areas.convert(Direction::to_nad27, pts[k].first, pts[k].second);
            const auto where = ::testing::Message() << s.label << " " << pts[k].first << " " << pts[k].second;
            ASSERT_EQ(outcomes[k], c.outcome) << where;
            if (std::isnan(want[k].first)) {
                EXPECT_NE(c.outcome, Outcome::converted) << where;
                continue;
            }
            ASSERT_EQ(c.outcome, Outcome::converted) << where;
            ++converted;
            EXPECT_EQ(lat_out[k], c.lat) << where;
            EXPECT_EQ(lon_out[k], c.lon) << where;
            EXPECT_NEAR(c.lat, want[k].first, 1.1e-9) << where;
            EXPECT_NEAR(c.lon, want[k].second, 1.1e-9) << where;
            columns += nine_decimals(c.lon) + " " + nine_decimals(c.lat) + "\n";
        }
        EXPECT_GT(converted, 1900u) << s.label;

        // The program, on the points the peer converts: the library's bits.
        std::string in;
        for (std::size_t k = 0; k < pts.size(); ++k)
            if (!std::isnan(want[k].first)) in += nine_decimals(pts[k].second) + " " + nine_decimals(pts[k].first) + "\n";
        dir.write("points.txt", in);
        const ProcessResult run = travok(dir, {"-q", "-r", "-f", "lonlat", "-g", s.grid, "points.txt"});
        EXPECT_EQ(run.status, 0) << s.label << run.err;
        EXPECT_EQ(run.out, columns) << s.label;
        const ProcessResult stations = travok(dir, {"-q", "-r", "-f", "2", "-g", s.grid, "stations.txt"});
        const auto got = printed(stations.out, pts.size());
        for (std::size_t k = 0; k < pts.size(); ++k) {
            if (std::isnan(want[k].first)) continue;
            const Conversion c = areas.convert(Direction::to_nad27, pts[k].first, pts[k].second);
            EXPECT_EQ(got[k].first, nine_decimals(c.lat)) << s.label << " station " << k;
            EXPECT_EQ(got[k].second, nine_decimals(-c.lon)) << s.label << " station " << k;
        }
    }
#endif
}


// A nested NTv2 file with every kind of edge: TOP (100 W to 96 W) with a
// child; TOP2 beside it (96 W to 93.4 W, 10.4 spacings, so its last nodes lie
// at 93.5 W) with a child reaching north of it. Shifts vary from node to node
// (up to 20" in longitude, west at the west edges, east at the east ends), so
// that a wrong cell or subgrid shows. (The peer keeps its shifts in single
// precision in other units: larger ones would part from it by more than 1e-9
// degrees.)
test::Ntv2Fixture edges_fixture() {
    test::Ntv2Fixture f;
    const auto sloped = [](const std::string& name, const std::string& parent, double west, double east, double south,
                           double north, double d, float base) {
        test::Subgrid g = test::box(name, parent, west, east, south, north, d, d, 0.0f);
        const int columns = test::columns_of(g);
        g.node = [base, columns](int c, int r) {
            const float lon = 20.0f - 40.0f * static_cast<float>(c) / static_cast<float>(columns - 1);
            return std::pair{base + 0.1f * static_cast<float>(r) + 0.01f * static_cast<float>(c), -lon + base};
        };
        return g;
    };
    f.subgrids = {sloped("TOP", "NONE", 100, 96, 30, 31, 0.25, 1.0f),
                  sloped("CHILD", "TOP", 98, 97, 30.25, 30.75, 0.125, 2.0f),
                  sloped("TOP2", "NONE", 96, 93.4, 30, 31, 0.25, 3.0f),
                  sloped("KID2", "TOP2", 95, 94, 30.5, 31.5, 0.125, 4.0f)};
    return f;
}

// Every front end on the edges of NTv2 files, against the peer's hgridshift
// on the same file: the outer edges and corners, a child's boundary, the
// seam of two top-level subgrids, past a subgrid's last node, a child outside
// its parent, and the inverse near the west and east edges. Converted within
// 1e-9 degrees, or refused where the peer refuses. The pair a file was made
// from keeps its own rule: its edges are outside it.
TEST(CommandLineNtv2, EdgesOfNtv2FilesAnswerAsThePeersHgridshift) {
#ifndef TRAVOK_GRID_BIN
    GTEST_SKIP() << "travok-grid is not built";
#else
    if (test::cct_path().empty()) GTEST_SKIP() << "cct is not installed (Debian package proj-bin)";
    TempDir dir;
    write_gsb(dir, "nest.gsb", edges_fixture());
    write_sloped_pair(dir, "pair", 5);  // 30 N to 31 N

    struct Case {
        const char* what;
        double lon, lat;
    };
    const Case nest_forward[] = {
        {"west edge", -100, 30.5},     {"south edge", -99, 30},       {"north edge", -99, 31},
        {"south-west corner", -100, 30}, {"north-east corner of TOP2's nodes", -93.5, 31},
        {"child's west edge", -98, 30.5}, {"child's east edge", -97, 30.5}, {"child's south edge", -97.5, 30.25},
        {"child's north-east corner", -97, 30.75}, {"seam", -96, 30.5},  {"seam, north end", -96, 31},
        {"on the last node", -93.5, 30.5}, {"past the last node", -93.45, 30.5}, {"at the header's edge", -93.4, 30.5},
        {"child inside its parent", -94.5, 30.9}, {"child on its parent's edge", -94.5, 31},
        {"child outside its parent", -94.5, 31.2}, {"outside", -100.01, 30.5}, {"inside TOP", -99.3, 30.6},
        {"inside the child", -97.3, 30.4},
    };
    const Case pair_forward[] = {
        {"west edge", -100, 30.5}, {"east edge", -94.5, 30.5}, {"south edge", -98, 30}, {"north edge", -98, 31},
        {"north-east corner", -94.5, 31}, {"inside", -97.3, 30.4},
    };
    // NAD 83 points whose first trial point lies outside the file.
    std::vector<Case> inverse = {{"west edge", -100, 30.5}, {"on the last node", -93.5, 30.5}};
    for (int k = 1; k <= 12; ++k) {
        inverse.push_back({"near the west edge", -100 + 0.0004 * k, 30.1 + 0.06 * k});
        inverse.push_back({"near TOP2's last nodes", -93.5 - 0.0004 * k, 30.1 + 0.06 * k});
    }
    struct Table {
        std::string file, grid;  // as cct opens it, as travok opens it
        bool inverse;
        std::vector<Case> cases;
        bool peer;  // false: every point refused, whatever the peer says (a pair's own edges)
    };
    const std::vector<Table> tables = {
        {"nest.gsb", "nest.gsb", false, {std::begin(nest_forward), std::end(nest_forward)}, true},
        {"nest.gsb", "nest.gsb", true, inverse, true},
        {"pair.gsb", "pair.gsb", false, {std::begin(pair_forward), std::end(pair_forward)}, true},
        {"pair.gsb", "pair", false, {std::begin(pair_forward), std::end(pair_forward) - 1}, false},
    };
    for (const Table& t : tables) {
        std::vector<std::pair<double, double>> pts;
        for (const Case& c : t.cases) pts.emplace_back(c.lat, c.lon);
        const auto want = test::peer_hgridshift(dir, dir.file(t.file), t.inverse, pts);
        ASSERT_EQ(want.size(), pts.size());
        const Direction d = t.inverse ? Direction::to_nad27 : Direction::to_nad83;
        const Areas areas = Areas::open(std::vector<std::string>{dir.file(t.grid)});
        std::vector<double> lat, lon;
        for (const auto& [la, lo] : pts) {
            lat.push_back(la);
            lon.push_back(lo);
        }
        std::vector<double> lat_out(pts.size()), lon_out(pts.size()), c_lat(pts.size()), c_lon(pts.size());
        std::vector<Outcome> outcomes(pts.size());
        areas.convert(d, lat, lon, lat_out, lon_out, outcomes);
        const std::string path = dir.file(t.grid);
        const char* sources[] = {path.c_str()};
        travok_areas* c_areas = travok_open(sources, 1);
        ASSERT_NE(c_areas, nullptr) << travok_last_error();
        std::vector<std::uint8_t> c_status(pts.size());
        travok_convert(c_areas, static_cast<int>(d), pts.size(), lat.data(), lon.data(), c_lat.data(), c_lon.data(),
                       c_status.data(), 1);
        travok_close(c_areas);

        std::string in, expected;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Case& c = t.cases[k];
            const auto where = ::testing::Message() << t.grid << (t.inverse ? " inverse: " : ": ") << c.what << " ("
                                                    << c.lon << " " << c.lat << ")";
            const Conversion one = areas.convert(d, c.lat, c.lon);
            EXPECT_EQ(outcomes[k], one.outcome) << where;
            EXPECT_EQ(c_status[k], static_cast<std::uint8_t>(one.outcome)) << where;
            in += nine_decimals(c.lon) + " " + nine_decimals(c.lat) + "\n";
            if (!t.peer || std::isnan(want[k].first)) {
                EXPECT_NE(one.outcome, Outcome::converted) << where;
                expected += "# not converted: no open area holds the point: " + nine_decimals(c.lon) + " " +
                            nine_decimals(c.lat) + "\n";
                continue;
            }
            ASSERT_EQ(one.outcome, Outcome::converted) << where;
            EXPECT_NEAR(one.lat, want[k].first, 1.1e-9) << where;
            EXPECT_NEAR(one.lon, want[k].second, 1.1e-9) << where;
            EXPECT_EQ(lat_out[k], one.lat) << where;
            EXPECT_EQ(lon_out[k], one.lon) << where;
            EXPECT_EQ(c_lat[k], one.lat) << where;
            EXPECT_EQ(c_lon[k], one.lon) << where;
            expected += nine_decimals(one.lon) + " " + nine_decimals(one.lat) + "\n";
        }
        // The command line, on the same points.
        dir.write("points.txt", in);
        std::vector<std::string> args = {"-q", "-f", "lonlat", "-g", t.grid, "points.txt"};
        if (t.inverse) args.insert(args.begin(), "-r");
        const ProcessResult run = travok(dir, args);
        EXPECT_EQ(run.out, expected) << t.grid;
        // And as stations (Type 2 records, which move each point onto its
        // 9 decimals): every point lies north and west.
        std::vector<std::pair<double, double>> stations = pts;
        dir.write("stations.txt", type2_records(stations));
        args = {"-q", "-f", "2", "-g", t.grid, "stations.txt"};
        if (t.inverse) args.insert(args.begin(), "-r");
        const auto printed_stations = printed(travok(dir, args).out, pts.size());
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const Conversion one = areas.convert(d, stations[k].first, stations[k].second);
            const bool converted = one.outcome == Outcome::converted;
            EXPECT_EQ(printed_stations[k].first, converted ? nine_decimals(one.lat) : "") << t.grid << " " << k;
            EXPECT_EQ(printed_stations[k].second, converted ? nine_decimals(-one.lon) : "") << t.grid << " " << k;
        }
        if (t.grid != "nest.gsb" || t.inverse) continue;
        // A file name ending in .GSB, in any case, is an NTv2 file too.
        dir.write("NEST.Gsb", dir.read("nest.gsb"));
        EXPECT_EQ(travok(dir, {"-q", "-f", "lonlat", "-g", "NEST.Gsb", "points.txt"}).out, expected);
        EXPECT_EQ(Areas::open(std::vector<std::string>{dir.file("NEST.Gsb")}).size(), 4u);
    }
#endif
}

}  // namespace
}  // namespace travok
