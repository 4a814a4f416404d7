// travok-grid areas, run as a program: how the program reads an area list,
// line by line, with its own verdict on every pair and the lines that do not
// follow the columns pointed out.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "common/version.hpp"
#include "system/grid_writer.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::ProcessResult;
using test::TempDir;
using Lines = std::vector<std::string>;

// Puts the program's path and the subcommand in front of the caller's arguments, so a test passes
// only what follows "areas". The vector is taken by value because it is changed here; with an
// empty one the program has to find the area list in the folder by itself.
ProcessResult areas(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {TRAVOK_GRID_BIN, "areas"});
    return test::run_process(dir, args);
}

// Sets only the origin and leaves the other members of GridPair at their defaults: these tests
// need a pair that opens, not particular shifts.
void write_small_pair(const TempDir& dir, const std::string& base) {
    GridPair p;
    p.lon0 = -100.0;
    p.lat0 = 30.0;
    write_grid_pair(dir.file(base), p);
}

TEST(GridAreas, ShowsHowTheProgramReadsEveryLine) {
    TempDir dir;
    write_small_pair(dir, "good");
    write_small_pair(dir, "synconus");
    // Columns 1-15 hold the area name and the base name starts in column 16. "Synthetic", two
    // blanks and "sync" fill the 15, which leaves "onus" as the base name. "France ntf_r93" is 14
    // characters long, so its base name is blank and the list ends there; the entry after it shows
    // that nothing further is read, though its files exist.
    dir.write("AREA.PAR",
              "* the areas of the survey\n"
              "Good           good\n"
              "Missing        nothere\n"
              "Synthetic  synconus\n"
              "France ntf_r93\n"
              "Later          good\n");
    const ProcessResult p = areas(dir, {});
    // One area opens, yet the status is 1: a single success does not outweigh the refused lines.
    EXPECT_EQ(p.status, 1);
    // Verdicts, warning boxes and hints all belong to standard output, even when the status is 1.
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(lines_of(p.out), (Lines{
        "AREA.PAR, as TRAVOK reads it:",
        "line 1: a comment",
        "line 2: area name 'Good', base name 'good': TRAVOK opens this pair as area 1",
        "line 3: area name 'Missing', base name 'nothere': TRAVOK refuses this pair. It shows:",
        "       *********** WARNING ***********",
        "       The grid files",
        "       'nothere.las'",
        "       'nothere.los'",
        "       from record:",
        "       'Missing        nothere'",
        "       do not exist!",
        "       *******************************",
        "line 4: area name 'Synthetic  sync', base name 'onus': TRAVOK refuses this pair. It shows:",
        "       *********** WARNING ***********",
        "       The grid files",
        "       'onus.las'",
        "       'onus.los'",
        "       from record:",
        "       'Synthetic  synconus'",
        "       do not exist!",
        "       *******************************",
        "  this line does not follow the columns: a word runs across columns 15 and 16: the area name ends at "
        "column 15 and the base name starts after it",
        "line 5: area name 'France ntf_r93', no base name: TRAVOK reads no further line",
        "  this line does not follow the columns: columns 16-80 are blank: the base name must start after "
        "column 15, here it stands within the area name 'France ntf_r93'",
        "line 6: not read: the list ended at line 5",
        "TRAVOK opens 1 area from this list, then default areas while fewer than 8 are open.",
    }));
}

// The hints, one line at a time: blanks past column 80 are no fault, while
// text there, a tab, and a '*' that is not in column 1 each draw their own.
TEST(GridAreas, EachHintIsDrawnByItsOwnFaultOnly) {
    // 19 characters long, so 61 blanks more fill the line to column 80 exactly, and what a case
    // adds after them starts in column 81.
    const std::string good = "Good           good";
    const struct {
        std::string line;
        const char* hint;  // nullptr: no hint
    } cases[] = {
        {good + std::string(61, ' ') + "     ", nullptr},
        {good + std::string(61, ' ') + "  x", "it runs past column 80: TRAVOK reads only columns 1-80"},
        {"Good\t          good", "it holds a tab: TRAVOK counts a tab as one column and not as a blank"},
        {" *Good          good", "its '*' is not in column 1: TRAVOK takes it for an area, not for a comment"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that no list or pair is left over from the case before.
        TempDir dir;
        write_small_pair(dir, "good");
        dir.write("list.par", c.line + "\n");
        const ProcessResult p = areas(dir, {"list.par"});
        const Lines out = lines_of(p.out);
        // Hints are indented by two blanks, but the lines of a warning box start with blanks too
        // and would be counted. The count therefore holds only if the pair also opens without a
        // box.
        const auto hints = std::count_if(out.begin(), out.end(), [](const std::string& l) { return l.starts_with("  "); });
        if (c.hint) {
            EXPECT_EQ(hints, 1) << c.line << "\n" << p.out;
            // The prefix and the closing newline pin the whole line, so a hint with words added at
            // its end would fail.
            EXPECT_NE(p.out.find("  this line does not follow the columns: " + std::string(c.hint) + "\n"),
                      std::string::npos)
                << c.line << "\n" << p.out;
        } else {
            EXPECT_EQ(hints, 0) << p.out;
        }
    }
}

TEST(GridAreas, ACleanListEndsWithStatusZero) {
    TempDir dir;
    write_small_pair(dir, "good");
    // Blanks after the base name draw no hint, and the empty line does not end the list, unlike an
    // area name without a base name: the comment after it is still reported.
    dir.write("list.par", "Good           good   \n\n* more to come\n");
    const ProcessResult p = areas(dir, {"list.par"});
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_EQ(lines_of(p.out), (Lines{
        "list.par, as TRAVOK reads it:",
        "line 1: area name 'Good', base name 'good': TRAVOK opens this pair as area 1",
        "line 2: blank",
        "line 3: a comment",
        "TRAVOK opens 1 area from this list, then default areas while fewer than 8 are open.",
    }));

    // The same pair listed twice: the second is refused as the program refuses it.
    dir.write("twice.par", "Good           good\nAgain          good\n");
    // The files are fine on their own; only the first entry, which already holds them open, makes
    // the second fail, and that one refusal is enough for status 1.
    const ProcessResult twice = areas(dir, {"twice.par"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.out.find("have already been opened!"), std::string::npos) << twice.out;

    // A named list that does not exist gives status 1, like a refused pair, while a second
    // argument is wrong usage and gives 2.
    EXPECT_EQ(areas(dir, {"none.par"}).status, 1);
    EXPECT_EQ(areas(dir, {"a", "b"}).status, 2);
    TempDir empty;
    const ProcessResult missing = areas(empty, {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "travok-grid areas: no AREA.PAR or area.par in the working folder\n");

    // Calls run_process directly, since the areas helper would put its subcommand before the
    // option.
    const ProcessResult version = test::run_process(dir, {TRAVOK_GRID_BIN, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "travok-grid " + std::string(VERSION) + "\n");
}

}  // namespace
}  // namespace travok
