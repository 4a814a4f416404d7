// travok-grid synth, run as a program: the pair it writes, its errors and
// its exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine/catalog.hpp"
#include "system/grid_writer.hpp"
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
    EXPECT_EQ(a.grid->ARXMIN, -100.5);
    EXPECT_EQ(a.grid->ARXMAX, -86.0);
    EXPECT_EQ(a.grid->ARYMAX, 31.0);
    EXPECT_EQ(a.grid->ARNCOL, 30);
    EXPECT_EQ(a.grid->nrow, 5);
    // Node (3, 2) holds the smooth synthetic field at 99.5 W, 30.25 N.
    EXPECT_EQ(a.grid->las[30 + 2], static_cast<float>(synthetic_latitude_shift(-99.5, 30.25)));
    EXPECT_EQ(a.grid->los[30 + 2], static_cast<float>(synthetic_longitude_shift(-99.5, 30.25)));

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

// An old pair whose longitude file gave way to `make`'s file of another kind:
// synth is refused, the old latitude file stays byte for byte, and no
// temporary file is left.
void synth_over(const TempDir& dir, const char* kind, const std::function<void()>& make) {
    ASSERT_EQ(grid_tool(dir, "synth old --size 23,2 --shift 1,2"), 0) << kind;
    const std::string old_las = dir.read("old.las");
    std::filesystem::remove(dir.file("old.los"));
    make();
    EXPECT_EQ(grid_tool(dir, "synth old"), 1) << kind;
    EXPECT_EQ(dir.read("err"), "travok-grid synth: cannot write old.los: it is a " + std::string(kind) +
                                   ", not a regular file\n");
    EXPECT_EQ(dir.read("old.las"), old_las) << kind;
    EXPECT_EQ(file_count(dir), 2u) << kind;  // the old latitude file and what stands in for the other
}

// Both files of a pair are written before either is renamed: a name that
// cannot take the new longitude file leaves the user's files as they were.
TEST(GridTool, SynthWritesBothFilesOrNeither) {
    {
        TempDir dir;
        synth_over(dir, "folder", [&] { ASSERT_EQ(::mkdirat(dir.fd(), "old.los", 0755), 0); });
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("old.los")));
    }
    {
        TempDir dir;
        synth_over(dir, "FIFO", [&] { dir.fifo("old.los"); });
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("old.los")));
    }
    // One file of the pair named means the pair.
    TempDir dir;
    ASSERT_EQ(grid_tool(dir, "synth named.los --size 23,2"), 0);
    EXPECT_TRUE(dir.exists("named.las"));
    EXPECT_TRUE(dir.exists("named.los"));
    EXPECT_EQ(file_count(dir), 2u);
}

TEST(GridTool, SynthLeavesADeviceNodeAlone) {
    TempDir dir;
    TempDir probe;
    if (!probe.device("null")) GTEST_SKIP() << "making a device node needs privileges this test does not have";
    synth_over(dir, "device", [&] { ASSERT_TRUE(dir.device("old.los")); });
    EXPECT_TRUE(std::filesystem::is_character_file(dir.file("old.los")));
}

}  // namespace
}  // namespace travok
