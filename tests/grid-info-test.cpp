// travok-grid info, run as a program: what it shows of a pair, and that its
// verdict on every damaged pair is the one the program gives at start-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "grid/grid_writer.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::ProcessResult;
using test::TempDir;
using Lines = std::vector<std::string>;

ProcessResult info(const TempDir& dir, const std::string& base) {
    return test::run_process(dir, {TRAVOK_GRID_BIN, "info", base});
}

GridPair small_pair() {
    GridPair p;
    p.lon0 = -100.0;
    p.lat0 = 30.0;
    p.dlon = p.dlat = 0.25;
    p.ncol = 30;
    p.nrow = 5;
    return p;
}

PairDamage damaged(GridDamage las, GridDamage los) {
    PairDamage d;
    d.las = las;
    d.los = los;
    return d;
}

// What the program shows about the one area its AREA.PAR names: the lines
// between the rule under the list's heads and the default list.
Lines program_verdict(const TempDir& dir, const std::string& base) {
    dir.write("AREA.PAR", (base + "               ").substr(0, 15) + base + "\n");
    const Lines screen = lines_of(test::run_in(dir, {"", "", ""}).screen);
    const auto rule = std::find(screen.begin(), screen.end(), std::string(79, '='));
    const auto defaults = std::find(screen.begin(), screen.end(), "     Default Data Grids");
    if (rule == screen.end() || defaults == screen.end() || defaults <= rule + 1) return {"(no area list)"};
    return Lines(rule + 1, defaults - 1);  // the blank line before the default list is its own
}

// What info says: the box after "It shows:", or the list line the program
// would show for an accepted first area.
Lines info_verdict(const ProcessResult& p, const std::string& base) {
    const Lines out = lines_of(p.out);
    const auto shows = std::find(out.begin(), out.end(), "TRAVOK refuses this pair. It shows:");
    if (shows != out.end()) return Lines(shows + 1, out.end());
    if (std::find(out.begin(), out.end(), "TRAVOK opens this pair:") == out.end()) return {"(no verdict)"};
    return {"  1  " + (base + "               ").substr(0, 15) + base};
}

TEST(GridInfo, GivesTheProgramsVerdictOnEveryDamagedPair) {
    struct Case {
        const char* base;
        PairDamage damage;
        std::function<void(GridPair&)> change;
        bool opens;
    };
    const auto header = [](std::function<void(GridHeader&)> f) { return PairDamage{.los_header = std::move(f)}; };
    const Case cases[] = {
        {"good", {}, {}, true},
        {"wide", {}, [](GridPair& p) { p.ncol = 700; }, true},
        {"flat", {}, [](GridPair& p) { p.nrow = 1; }, true},
        {"westward", {}, [](GridPair& p) { p.dlon = -0.25; }, true},
        {"short", damaged(GridDamage::short_file, GridDamage::none), {}, false},
        {"cut", damaged(GridDamage::none, GridDamage::truncated_rows), {}, false},
        {"narrow", {}, [](GridPair& p) { p.ncol = 22; }, false},
        {"raux", header([](GridHeader& h) { h.RAUX = std::nextafter(0.0f, 1.0f); }), {}, false},
        {"nan", header([](GridHeader& h) { h.XORIG = std::numeric_limits<float>::quiet_NaN(); }), {}, false},
        {"rows", header([](GridHeader& h) { h.NROW = 4; }), {}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        GridPair p = small_pair();
        if (c.change) c.change(p);
        write_grid_pair(dir.file(c.base), p, c.damage);
        const ProcessResult r = info(dir, c.base);
        EXPECT_EQ(r.status, c.opens ? 0 : 1) << c.base << "\n" << r.out << r.err;
        EXPECT_EQ(info_verdict(r, c.base), program_verdict(dir, c.base)) << c.base;
    }
    // Missing files, one or both, and a folder where a file should be.
    TempDir dir;
    write_grid_pair(dir.file("nolat"), small_pair());
    std::filesystem::remove(dir.file("nolat.las"));
    write_grid_pair(dir.file("nolon"), small_pair());
    std::filesystem::remove(dir.file("nolon.los"));
    write_grid_pair(dir.file("folder"), small_pair());
    std::filesystem::remove(dir.file("folder.las"));
    ASSERT_EQ(::mkdirat(dir.fd(), "folder.las", 0755), 0);
    for (const std::string base : {"absent", "nolat", "nolon", "folder"}) {
        const ProcessResult r = info(dir, base);
        EXPECT_EQ(r.status, 1) << base;
        const Lines verdict = info_verdict(r, base);
        EXPECT_GT(verdict.size(), 5u) << base;
        EXPECT_EQ(verdict, program_verdict(dir, base)) << base;
    }
}

TEST(GridInfo, ShowsHeadersSizesAndTheAreaTheProgramMakes) {
    TempDir dir;
    write_grid_pair(dir.file("g"), small_pair(), damaged(GridDamage::none, GridDamage::truncated_rows));
    GridPair flat = small_pair();
    flat.nrow = 1;
    write_grid_pair(dir.file("flat"), flat, damaged(GridDamage::short_file, GridDamage::none));

    const ProcessResult cut = info(dir, "g");
    EXPECT_EQ(cut.status, 1);
    const Lines out = lines_of(cut.out);
    const Lines head = {
        "g.las: 744 bytes",
        "  title   'TRAVOK synthetic grid - not survey data'",
        "  tag     'SYNTH'",
        "  NCOL 30  NROW 5  NAUX 0",
        "  XORIG -100  XSPACE 0.25  YORIG 30  YSPACE 0.25  RAUX 0",
        "  its records of 124 bytes need 744 bytes",
        "g.los: 740 bytes",
    };
    ASSERT_GE(out.size(), head.size());
    EXPECT_EQ(Lines(out.begin(), out.begin() + 7), head);

    write_grid_pair(dir.file("g"), small_pair());
    const ProcessResult good = info(dir, "g");
    EXPECT_EQ(good.status, 0);
    const Lines tail = {"TRAVOK opens this pair:",
                        "  longitude -100 to -92.75, latitude 30 to 31 (degrees, east-positive)",
                        "  spacing 0.25 by 0.25 degrees, 30 columns, 5 rows"};
    const Lines good_out = lines_of(good.out);
    ASSERT_GE(good_out.size(), 3u);
    EXPECT_EQ(Lines(good_out.end() - 3, good_out.end()), tail);

    const ProcessResult f = info(dir, "flat");
    EXPECT_NE(f.out.find("flat.las: 95 bytes\n  too short for the 96-byte header\n"), std::string::npos) << f.out;

    // A base name longer than an AREA.PAR entry holds is checked inside its folder.
    const std::string deep(60, 'd');
    ASSERT_EQ(::mkdirat(dir.fd(), deep.c_str(), 0755), 0);
    write_grid_pair(dir.file(deep + "/g"), small_pair());
    EXPECT_EQ(info(dir, deep + "/g").status, 0);

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"info"}, {"info", "a", "b"}, {"info", "--bogus"}}) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), TRAVOK_GRID_BIN);
        const ProcessResult p = test::run_process(dir, argv);
        EXPECT_EQ(p.status, 2) << args.size();
        EXPECT_NE(p.err, "");
    }
    EXPECT_EQ(test::run_process(dir, {TRAVOK_GRID_BIN, "info", " "}).status, 1);
}

}  // namespace
}  // namespace travok
