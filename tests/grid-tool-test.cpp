// travok-grid synth, run as a program: the pair it writes, its errors and
// its exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "grid/catalog.hpp"
#include "grid/grid_writer.hpp"
#include "support/console_shared.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::TempDir;

// Runs travok-grid with the arguments (already quoted for the shell) in the
// folder; stdout and stderr go to files "out" and "err" there.
int grid_tool(const TempDir& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.path() + "' && '" TRAVOK_GRID_BIN "' " + args + " >out 2>err";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t file_count(const TempDir& dir) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.path().filename() != "out" && e.path().filename() != "err";
    return n;
}

TEST(GridTool, SynthWritesAPairTheCatalogOpens) {
    TempDir dir;
    ASSERT_EQ(grid_tool(dir, "synth conus --origin -100.5,30 --spacing 0.5,0.25 --size 30,5 --title 'Synthetic test'"), 0)
        << dir.read("err");
    EXPECT_EQ(dir.read("err"), "");
    ConsoleShared con(dir, "\n");
    bool NOGRID = true;
    LOADGR(con.sh, NOGRID);
    ASSERT_FALSE(NOGRID);
    const Area& a = con.sh.areas.area[0];
    EXPECT_EQ(a.ARXMIN, -100.5);
    EXPECT_EQ(a.ARXMAX, -86.0);
    EXPECT_EQ(a.ARYMAX, 31.0);
    EXPECT_EQ(a.ARNCOL, 30);
    EXPECT_EQ(a.nrow, 5);
    // Node (3, 2) holds the smooth synthetic field at 99.5 W, 30.25 N.
    EXPECT_EQ(a.las[30 + 2], static_cast<float>(synthetic_latitude_shift(-99.5, 30.25)));
    EXPECT_EQ(a.los[30 + 2], static_cast<float>(synthetic_longitude_shift(-99.5, 30.25)));

    ASSERT_EQ(grid_tool(dir, "synth flat --shift 0.5,-1.25 --origin 0,0 --size 23,2"), 0);
    ConsoleShared con2(dir);
    GridFile g;
    ASSERT_EQ(read_grid_file(con2.sh.io, 11, "flat.los", g), 0);
    EXPECT_EQ(g.header.GTITLE.substr(0, 22), "TRAVOK synthetic grid ");
    EXPECT_EQ(g.values.front(), -1.25f);
}

TEST(GridTool, BadCommandLinesFailWithoutWritingAnything) {
    TempDir dir;
    const char* cases[] = {
        "",
        "nonsense",
        "synth",
        "synth a b",
        "synth a --size 22,5",
        "synth a --size 30,1",
        "synth a --spacing 0,1",
        "synth a --origin x,1",
        "synth a --origin 1",
        "synth a --field wavy",
        "synth a --size",
        "synth a --bogus 1",
        "synth a --title '" "0123456789012345678901234567890123456789012345678901234567" "'",
        "synth a --origin 1e300,0",
    };
    for (const char* args : cases) {
        EXPECT_EQ(grid_tool(dir, args), 2) << args;
        if (*args) {
            EXPECT_NE(dir.read("err"), "") << args;
        }
        EXPECT_EQ(file_count(dir), 0u) << args;
    }
    EXPECT_EQ(grid_tool(dir, "synth --help"), 0);
    EXPECT_NE(dir.read("out").find("usage: travok-grid synth BASE"), std::string::npos);
}

TEST(GridTool, AFailedWriteLeavesNoPartialFile) {
    TempDir dir;
    // A folder in the way of the latitude file: the rename fails.
    ASSERT_EQ(::mkdirat(dir.fd(), "a.las", 0755), 0);
    EXPECT_EQ(grid_tool(dir, "synth a"), 1);
    EXPECT_NE(dir.read("err").find("cannot write"), std::string::npos) << dir.read("err");
    EXPECT_EQ(file_count(dir), 1u);  // only the folder
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("a.las")));
}

}  // namespace
}  // namespace travok
