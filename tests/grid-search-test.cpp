// A grid named without its folder is found where the PROJ tools keep theirs:
// TRAVOK_GRIDS, PROJ_DATA, PROJ_LIB, the user's folder, the system's, in
// that order, after the name as given; by the program, its area lists and
// the library alike.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ntv2_fixture.hpp"
#include "support/process.hpp"
#include "travok/travok.hpp"

namespace travok {
namespace {

using test::ProcessResult;
using test::TempDir;

// An NTv2 file whose one subgrid shifts every point by `value` seconds north
// and east, so that a result tells which file gave it.
void write_box(const TempDir& dir, const std::string& name, float value) {
    test::Ntv2Fixture s;
    s.subgrids = {test::box("BOX", "NONE", 98, 96, 30, 31, 0.05, 0.5, value)};
    const std::vector<unsigned char> b = test::ntv2_file(s);
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    dir.write(name, std::string(b.begin(), b.end()));
}

// travok in the folder with only the environment given.
ProcessResult travok_with(const TempDir& dir, const std::vector<std::string>& env, const std::vector<std::string>& args,
                          const std::string& typed) {
    std::vector<std::string> argv = {"/usr/bin/env", "-i"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(TRAVOK_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_process(dir, argv, typed);
}

// The point -97 30.5 moved by the box's value.
std::string moved_by(int value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f %.6f\n", -97.0 + value / 3600.0, 30.5 + value / 3600.0);
    return buf;
}

TEST(GridSearch, ANameIsFoundInTheFirstFolderThatHoldsItInPROJsOrder) {
    TempDir dir;
    write_box(dir, "grids/g.gsb", 1);
    write_box(dir, "data/g.gsb", 2);
    write_box(dir, "lib/g.gsb", 3);
    write_box(dir, "home/.local/share/proj/g.gsb", 4);
    write_box(dir, "xdg/proj/g.gsb", 5);
    const std::string grids = "TRAVOK_GRIDS=" + dir.file("none") + ":" + dir.file("grids");
    const std::string data = "PROJ_DATA=" + dir.file("data"), lib = "PROJ_LIB=" + dir.file("lib");
    const std::string home = "HOME=" + dir.file("home"), xdg = "XDG_DATA_HOME=" + dir.file("xdg");
    struct Case {
        std::vector<std::string> env;
        int value;
        std::string folder;
    };
    const Case cases[] = {
        {{grids, data, lib, home}, 1, dir.file("grids")},
        {{data, lib, home}, 2, dir.file("data")},
        {{lib, home}, 3, dir.file("lib")},
        {{home}, 4, dir.file("home/.local/share/proj")},
        {{home, xdg}, 5, dir.file("xdg/proj")},
    };
    for (const Case& c : cases) {
        const ProcessResult r = travok_with(dir, c.env, {"-f", "lonlat", "-d", "6", "-g", "g.gsb"}, "-97 30.5\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, moved_by(c.value)) << c.folder;
        EXPECT_NE(r.err.find("travok: the grid file 'g.gsb' is taken from " + c.folder + "\n"), std::string::npos)
            << r.err;
    }
    // A file of the name in the working folder is the one named, and a name
    // with a folder of its own is not looked for elsewhere.
    write_box(dir, "g.gsb", 6);
    const ProcessResult here = travok_with(dir, {grids}, {"-f", "lonlat", "-d", "6", "-g", "g.gsb"}, "-97 30.5\n");
    EXPECT_EQ(here.out, moved_by(6));
    EXPECT_EQ(here.err.find("taken from"), std::string::npos) << here.err;
    const ProcessResult dotted = travok_with(dir, {grids}, {"-q", "-f", "lonlat", "-g", "./none/g.gsb"}, "-97 30.5\n");
    EXPECT_EQ(dotted.status, 1);
    EXPECT_EQ(dotted.err, "travok: ./none/g.gsb: the NTv2 file does not exist\n");
    // Found nowhere: where it was looked for is said.
    const ProcessResult nowhere = travok_with(dir, {home}, {"-q", "-f", "lonlat", "-g", "absent.tif"}, "-97 30.5\n");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(nowhere.err, "travok: absent.tif: the GeoTIFF file does not exist (nor in the folders of TRAVOK_GRIDS, "
                           "PROJ_DATA and PROJ_LIB, ~/.local/share/proj and /usr/share/proj)\n");
    // With XDG_DATA_HOME the user's folder looked in is that one, and the words name it.
    const ProcessResult elsewhere =
        travok_with(dir, {home, xdg}, {"-q", "-f", "lonlat", "-g", "absent.tif"}, "-97 30.5\n");
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_EQ(elsewhere.err, "travok: absent.tif: the GeoTIFF file does not exist (nor in the folders of TRAVOK_GRIDS, "
                             "PROJ_DATA and PROJ_LIB, " + dir.file("xdg/proj") + " and /usr/share/proj)\n");
}

// With none of the folders of the environment, the system's: the grids that
// Debian's proj-data installs.
TEST(GridSearch, TheSystemsFolderGivesWhatProjDataInstalls) {
    if (!std::filesystem::exists("/usr/share/proj/ntf_r93.gsb")) GTEST_SKIP() << "proj-data is not installed";
    TempDir dir;
    const ProcessResult r =
        travok_with(dir, {"HOME=" + dir.file("home")}, {"-f", "lonlat", "-g", "ntf_r93.gsb"}, "2.3 46.5\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const Areas direct = Areas::open(std::vector<std::string>{"/usr/share/proj/ntf_r93.gsb"});
    const Conversion c = direct.convert(Direction::to_nad83, 46.5, 2.3);
    char want[64];
    std::snprintf(want, sizeof want, "%.9f %.9f\n", c.lon, c.lat);
    EXPECT_EQ(r.out, want);
    EXPECT_NE(r.err.find("travok: the grid file 'ntf_r93.gsb' is taken from /usr/share/proj\n"), std::string::npos)
        << r.err;
}

// Pairs by base name, in an area list and by -g, and the library's
// Areas::open, look the same way; a default area only in its own folder.
TEST(GridSearch, PairsAndAreaListsAndTheLibraryLookTheSameWay) {
    TempDir dir;
    write_box(dir, "data/g.gsb", 2);
    const std::string data = dir.file("data");
    // A pair of the box, made by the grid tool.
    ASSERT_EQ(test::run_process(dir, {TRAVOK_GRID_BIN, "from-ntv2", "data/g.gsb", "data/pair"}).status, 0);
    dir.write("AREA.PAR", "Box            pair\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "lonlat", "-d", "6", "-g", "pair"},
          std::vector<std::string>{"-f", "lonlat", "-d", "6", "-a", "AREA.PAR"},
          std::vector<std::string>{"-f", "lonlat", "-d", "6"}}) {
        const ProcessResult r = travok_with(dir, {"PROJ_DATA=" + data, "HOME=" + dir.file("home")}, args, "-97 30.5\n");
        EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
        EXPECT_EQ(r.out, moved_by(2)) << args.back();
        EXPECT_NE(r.err.find("travok: the grid pair 'pair' is taken from " + data + "\n"), std::string::npos) << r.err;
    }
    // The dialogue opens the files as named: its screens stay as they were.
    const ProcessResult dialogue =
        travok_with(dir, {"PROJ_DATA=" + data, "HOME=" + dir.file("home")}, {}, "\n\n\n\n\n");
    EXPECT_NE(dialogue.out.find("do not exist"), std::string::npos) << dialogue.out;
    EXPECT_NE(dialogue.out.find("No grid files were opened -- program ending!"), std::string::npos) << dialogue.out;

    ASSERT_EQ(::setenv("PROJ_DATA", data.c_str(), 1), 0);
    ::unsetenv("TRAVOK_GRIDS");
    for (const std::string& name : {std::string("g.gsb"), std::string("pair")}) {
        const Areas a = Areas::open(std::vector<std::string>{name});
        const Conversion c = a.convert(Direction::to_nad83, 30.5, -97.0);
        EXPECT_EQ(c.outcome, Outcome::converted) << name;
        EXPECT_NEAR(c.lat, 30.5 + 2 / 3600.0, 1e-9) << name;
    }
    // An area list's entry not in its folder; the list's folder first.
    std::filesystem::create_directories(dir.file("lists"));
    dir.write("lists/AREA.PAR", "Box            pair\n");
    Areas listed;
    listed.add_area_list(dir.file("lists/AREA.PAR"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed.name(0), "Box");
    ::unsetenv("PROJ_DATA");
}

}  // namespace
}  // namespace travok
