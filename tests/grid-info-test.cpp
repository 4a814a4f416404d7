// travok-grid info, run as a program: what it shows of a pair, and that its
// verdict on every damaged pair is the one the program gives at start-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/process.hpp"
#include "support/dialogue_run.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

// What info says of every pair it opens, after its edges and spacing.
constexpr const char* STRICTLY = "  converts points strictly inside these edges; a point on an edge is outside the pair";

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
                        "  spacing 0.25 by 0.25 degrees, 30 columns, 5 rows", STRICTLY,
                        "  every front end reaches all of its inside, stations (formats 1 to 3 and the dialogue) too"};
    const Lines good_out = lines_of(good.out);
    ASSERT_GE(good_out.size(), 5u);
    EXPECT_EQ(Lines(good_out.end() - 5, good_out.end()), tail);
    // One file of the pair named means the pair.
    for (const char* name : {"g.las", "g.los"}) {
        const ProcessResult by_file = info(dir, name);
        EXPECT_EQ(by_file.status, 0) << name << by_file.err;
        EXPECT_EQ(by_file.out, good.out) << name;
    }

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

// What info says about a pair it opens, after it says so: the edges, the
// spacing, and what each front end reaches.
Lines opened(const TempDir& dir, const GridPair& p) {
    write_grid_pair(dir.file("p"), p);
    const ProcessResult r = info(dir, "p");
    EXPECT_EQ(r.status, 0) << r.err;
    const Lines out = lines_of(r.out);
    const auto from = std::find(out.begin(), out.end(), "TRAVOK opens this pair:");
    return from == out.end() ? out : Lines(from + 1, out.end());
}

// A pair converts strictly inside its edges, in every front end. Stations
// have north latitudes and west longitudes: of a pair east of Greenwich or
// south of the equator they reach nothing, of one across Greenwich only the
// western part; the column formats, the library and the layers reach it all.
// Header values show as they were written (0.1), edges computed from them to
// seven decimals.
TEST(GridInfo, SaysWhatEachFrontEndReachesOfThePair) {
    struct Case {
        const char* what;
        double lon0, lat0, d;
        std::int32_t ncol, nrow;
        Lines want;
    };
    const Case cases[] = {
        {"west of Greenwich", -100.0, 30.0, 0.25, 30, 5,
         {"  longitude -100 to -92.75, latitude 30 to 31 (degrees, east-positive)",
          "  spacing 0.25 by 0.25 degrees, 30 columns, 5 rows", STRICTLY,
          "  every front end reaches all of its inside, stations (formats 1 to 3 and the dialogue) too"}},
        {"across Greenwich", -5.5, 41.0, 0.1, 156, 111,
         {"  longitude -5.5 to 10.0000002, latitude 41 to 52.0000002 (degrees, east-positive)",
          "  spacing 0.1 by 0.1 degrees, 156 columns, 111 rows", STRICTLY,
          "  the column formats, the library and the layers reach all of its inside; stations (formats 1 to 3 and the "
          "dialogue) only its part west of Greenwich and north of the equator: longitude -5.5 to 0, latitude 41 to "
          "52.0000002"}},
        {"east of Greenwich", 5.0, 45.0, 0.5, 23, 5,
         {"  longitude 5 to 16, latitude 45 to 47 (degrees, east-positive)",
          "  spacing 0.5 by 0.5 degrees, 23 columns, 5 rows", STRICTLY,
          "  the column formats, the library and the layers reach all of its inside; stations (formats 1 to 3 and the "
          "dialogue) none of it: it lies east of Greenwich, and stations give only north latitudes and west "
          "longitudes"}},
        {"south and east", 166.0, -47.0, 0.5, 23, 5,
         {"  longitude 166 to 177, latitude -47 to -45 (degrees, east-positive)",
          "  spacing 0.5 by 0.5 degrees, 23 columns, 5 rows", STRICTLY,
          "  the column formats, the library and the layers reach all of its inside; stations (formats 1 to 3 and the "
          "dialogue) none of it: it lies east of Greenwich and south of the equator, and stations give only north "
          "latitudes and west longitudes"}},
        {"no cell", -100.0, 30.0, 0.25, 30, 1,
         {"  longitude -100 to -92.75, latitude 30 to 30 (degrees, east-positive)",
          "  spacing 0.25 by 0.25 degrees, 30 columns, 1 rows",
          "  converts no point: it holds no cell of 2 x 2 nodes"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        GridPair p = small_pair();
        p.lon0 = c.lon0;
        p.lat0 = c.lat0;
        p.dlon = p.dlat = c.d;
        p.ncol = c.ncol;
        p.nrow = c.nrow;
        EXPECT_EQ(opened(dir, p), c.want) << c.what;
    }
}

// A pair whose files are no regular files is refused as the program refuses
// it, at once: neither is opened, so a FIFO without a writer cannot make it wait.
TEST(GridInfo, RefusesFilesOfOtherKindsWithoutWaitingOnThem) {
    TempDir dir;
    write_grid_pair(dir.file("piped"), small_pair());
    std::filesystem::remove(dir.file("piped.las"));
    dir.fifo("piped.las");
    write_grid_pair(dir.file("linked"), small_pair());
    std::filesystem::remove(dir.file("linked.los"));
    dir.symlink("linked.los", "piped.las");
    for (const std::string base : {"piped", "linked"}) {
        const ProcessResult r = info(dir, base);
        EXPECT_EQ(r.status, 1) << base;
        EXPECT_EQ(info_verdict(r, base), program_verdict(dir, base)) << base;
        EXPECT_NE(r.out.find("cannot be opened!  These files will be ignored.        29"), std::string::npos) << r.out;
    }
    EXPECT_NE(info(dir, "piped").out.find("piped.las: cannot be read: it is a FIFO, not a regular file\n"),
              std::string::npos);
}

// Files of 1 GiB whose headers describe a small grid: the pair opens, and
// neither the tool nor the program reads more than the header describes.
TEST(GridInfo, APairInFilesFarLongerThanTheirHeadersOpensInLittleMemory) {
    TempDir dir;
    write_grid_pair(dir.file("conus"), small_pair());
    for (const char* f : {"conus.las", "conus.los"}) ASSERT_EQ(::truncate(dir.file(f).c_str(), 1LL << 30), 0);
    const ProcessResult tool = info(dir, "conus");
    EXPECT_EQ(tool.status, 0) << tool.out << tool.err;
    EXPECT_LT(tool.max_rss_kib, 100 * 1024);
    const ProcessResult run = test::run_process(dir, {TRAVOK_BIN}, "\n\n\ny\n\nn\nONE\n30 30\n99 30\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(dir.read("travok.out").find("Station name:  ONE"), std::string::npos);
    EXPECT_LT(run.max_rss_kib, 100 * 1024);
}

// The most nodes a pair may hold, in sparse files: 8192 by 8192 nodes open,
// 8065 by 8321 (one node more) are refused as too large before a row is read.
TEST(GridInfo, APairOfExactlyTheMostNodesOpensAndOneNodeMoreDoesNot) {
    TempDir dir;
    for (const auto& [base, ncol, nrow] : {std::tuple{"limit", 8192, 8192}, {"over", 8065, 8321}}) {
        GridPair p = small_pair();
        p.dlon = p.dlat = 0.001;
        GridHeader h = pair_header(p);
        h.NCOL = ncol;
        h.NROW = nrow;
        const std::vector<unsigned char> head = grid_header_bytes(h);
        for (const char* suffix : {".las", ".los"})
            dir.sparse(std::string(base) + suffix, std::string(head.begin(), head.end()), 4LL * (ncol + 1) * (nrow + 1));
    }
    const ProcessResult limit = info(dir, "limit");
    EXPECT_EQ(limit.status, 0) << limit.out << limit.err;
    const ProcessResult over = info(dir, "over");
    EXPECT_EQ(over.status, 1) << over.out << over.err;
    EXPECT_NE(over.out.find("They hold 67108865 nodes, TRAVOK at most 67108864."), std::string::npos) << over.out;
    EXPECT_LT(over.max_rss_kib, 100 * 1024);
}

// Output that does not arrive is a failure, for every command that writes to
// standard output: status 1 and a message on standard error.
TEST(GridInfo, AFailedWriteToStandardOutputIsAFailure) {
    TempDir dir;
    write_grid_pair(dir.file("g"), small_pair());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "g"}, {"--help"}, {"synth", "--help"}, {"to-ntv2", "g", "g.gsb"},
             {"from-ntv2", "g.gsb", "back"}}) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), TRAVOK_GRID_BIN);
        const ProcessResult r = test::run_process(dir, argv, "", {test::Output::closed, ""});
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "travok-grid: cannot write to standard output: Bad file descriptor\n") << args[0];
    }
}

// The same into a full disk: a device node the test makes in its own folder,
// with the numbers of the system's full device.
TEST(GridInfo, StandardOutputIntoAFullDeviceIsAFailure) {
    TempDir dir;
    if (::mknod(dir.file("full").c_str(), S_IFCHR | 0644, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs privileges this test does not have";
    write_grid_pair(dir.file("g"), small_pair());
    const ProcessResult r = test::run_process(dir, {TRAVOK_GRID_BIN, "info", "g"}, "", {test::Output::into, "full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "travok-grid: cannot write to standard output: No space left on device\n");
}

}  // namespace
}  // namespace travok
