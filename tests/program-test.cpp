// The built program as a user starts it: scripted standard input, the screen
// on standard output, the exit status.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::TempDir;

struct Process {
    int status = -1;
    std::string out;
    std::string err;
};

Process start_program(const TempDir& dir, const std::string& typed) {
    dir.write(".typed", typed);
    const std::string cmd = "cd '" + dir.path() + "' && '" + TRAVOK_BIN + "' < .typed > .out 2> .err";
    const int rc = std::system(cmd.c_str());
    Process p;
    p.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    p.out = dir.read(".out");
    p.err = dir.read(".err");
    return p;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// In a folder without grids the run ends after the catalog's error lines,
// asking nothing and creating no output file.
TEST(Program, EndsWithoutGrids) {
    TempDir dir;
    const Process p = start_program(dir, "\n\n\n");
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(ends_with(p.out, "\nNo grid files were opened -- program ending!\nStop - Program terminated.\n")) << p.out;
    EXPECT_EQ(p.out.find("NAD 27 to NAD 83?"), std::string::npos);
    EXPECT_FALSE(dir.exists("travok.out"));
    EXPECT_EQ(p.err, "");
}

// The keyboard ending before the stations stops the run at once; never a loop.
TEST(Program, EndOfInputAtStartUpStops) {
    TempDir dir;
    const Process p = start_program(dir, "");
    EXPECT_EQ(p.status, 1);
    EXPECT_TRUE(ends_with(p.out, "Stop - Program terminated.\n")) << p.out;
}

}  // namespace
}  // namespace travok
