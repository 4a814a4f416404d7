// The set-up dialogue, driven by scripted answers in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "support/scripted_console.hpp"
#include "system/stops.hpp"

namespace travok {
namespace {

using test::Lines;
using test::ScriptedConsole;
using test::operator+;

// The questions as the screen shows them: a list-directed record is its pieces.
const Lines DIRECTION = {
    " Do you want to convert from NAD 27 to NAD 83?",
    " Enter:",
    "     'Y' to convert from NAD 27 to NAD 83",
    "     'N' to convert from NAD 83 to NAD 27",
    " (Default is Y)",
};
const Lines OUTPUT_NAME = {
    " What is the name of the file which will contain the program results?",
    " The default name is 'travok.out'.",
};
const Lines AFTER_OUTPUT = {" "};
const Lines INPUT_QUESTION = {" Do you have an input data file (Y/N)?", " (Default is N)"};
const Lines INPUT_NAME = {" ", " What is the name of the input data file?", " The default name is 'TESLY'."};
const Lines FORMAT_MENU = {
    " ",
    " What is your file format?",
    "  0) Help - File format information",
    "  1) Free Format Type 1",
    "  2) Free Format Type 2",
    "  3) QVR Tessaly format (default)",
};
const Lines SCREEN_QUESTION = {
    " ",
    " Do you want the results written to the terminal screen as well as to",
    " the output file (Y/N)?",
    " (Default is N)",
};

Lines overwrite_question(const std::string& name) {
    return {" The file '" + name + "'", " already exists.  Do you want to overwrite it (Y/N)?",
            " (Default is Y)"};
}

// Formatted records: the screen drops their first character.
Lines open_error(const std::string& status5, const std::string& name) {
    return {"ERROR (" + status5 + ") - The operating system could not open the file ",
            "'" + name + "'", "Try again.", ""};
}

TEST(Askrun, KeyboardRunWithEveryDefault) {
    ScriptedConsole con({"", "", ""});
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + AFTER_OUTPUT + INPUT_QUESTION);
    EXPECT_EQ(rs.IDIR, 1);
    EXPECT_EQ(rs.ISRC, 0);
    EXPECT_TRUE(rs.ECHO);
    EXPECT_TRUE(con.sh.io.is_open(con.sh.ch.IUOUT));
    EXPECT_FALSE(con.sh.io.is_open(con.sh.ch.IUIN));
    EXPECT_EQ(con.dir.read("travok.out"), "");
    EXPECT_TRUE(con.keyboard_used_up());
}

TEST(Askrun, OnlyTheFirstCharacterOfTheDirectionCounts) {
    const struct { const char* answer; int IDIR; } cases[] = {
        {"no", -1}, {"N", -1}, {"n", -1}, {"yes", 1}, {"", 1}, {"x", 1}, {" n", 1},
    };
    for (const auto& c : cases) {
        ScriptedConsole con({c.answer, "", ""});
        RunState& rs = con.rs;
        ASKRUN(con.sh, rs);
        EXPECT_EQ(rs.IDIR, c.IDIR) << "answer '" << c.answer << "'";
    }
}

TEST(Askrun, OverwriteNoLeavesTheFileUntouchedAndAsksAgain) {
    ScriptedConsole con({"", "", "n", "  new.out", ""});
    con.dir.write("travok.out", "earlier results\r\n");
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + overwrite_question("travok.out") +
                                      OUTPUT_NAME + AFTER_OUTPUT + INPUT_QUESTION);
    EXPECT_EQ(con.dir.read("travok.out"), "earlier results\r\n");
    // Leading blanks of the typed name are not part of the file's name.
    EXPECT_TRUE(con.dir.exists("new.out"));
    EXPECT_FALSE(con.dir.exists("  new.out"));
    EXPECT_EQ(con.sh.io.name_of(con.sh.ch.IUOUT), "new.out");
}

TEST(Askrun, AnyOtherOverwriteAnswerReplacesTheFileOnceTheDialogueIsComplete) {
    for (const char* answer : {"", "y", "Y", "x"}) {
        ScriptedConsole con({"", "   old.out   ", answer, ""});
        con.dir.write("old.out", "earlier results\r\n");
        RunState& rs = con.rs;
        ASKRUN(con.sh, rs);

        // The name is quoted without its leading and trailing blanks.
        EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + overwrite_question("old.out") +
                                          AFTER_OUTPUT + INPUT_QUESTION)
            << "answer '" << answer << "'";
        EXPECT_EQ(con.dir.read("old.out"), "earlier results\r\n") << "answer '" << answer << "'";
        con.sh.io.replace_output(con.sh.ch.IUOUT);
        EXPECT_EQ(con.dir.read("old.out"), "") << "answer '" << answer << "'";
    }
}

// A name is held whole, however long, without its blanks at either end; a
// name the system refuses is asked again after its status.
TEST(Askrun, FileNamesAreNeverCut) {
    const std::string long_name = std::string(116, 'n') + ".out";  // 120 characters
    const std::string too_long = std::string(300, 'x');             // longer than any one name
    // Of a line longer than any path only a part is held, and not trimmed:
    // its open fails, and no file "cut" is made.
    const std::string held = "cut" + std::string(Records::longest_name - 3, ' ');
    ScriptedConsole con({"", too_long, held + "  x", "  " + long_name + "  \r", "y", "   " + long_name + "   ", "n"});
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + open_error("   36", too_long) + OUTPUT_NAME +
                                      open_error("   36", held) + OUTPUT_NAME + AFTER_OUTPUT + INPUT_QUESTION +
                                      INPUT_NAME + open_error("   16", long_name) + INPUT_QUESTION);
    EXPECT_FALSE(con.dir.exists("cut"));
    EXPECT_TRUE(con.dir.exists(long_name));
    EXPECT_FALSE(con.dir.exists(long_name.substr(0, 80)));
    EXPECT_EQ(con.sh.io.name_of(con.sh.ch.IUOUT), long_name);
}

TEST(Askrun, AnOutputFileThatCannotBeOpenedIsAskedAgain) {
    const std::string with_nul("bad\0name", 8);
    ScriptedConsole con({"", "sub", "y", "missing/x.out", with_nul, "good.out", ""});
    std::filesystem::create_directory(con.dir.file("sub"));
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    // A directory exists, so it gets the overwrite question before its open
    // fails; a name holding a NUL neither exists nor opens, and is not cut short.
    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + overwrite_question("sub") +
                                      open_error("   21", "sub") + OUTPUT_NAME +
                                      open_error("    2", "missing/x.out") + OUTPUT_NAME +
                                      open_error("   22", with_nul) + OUTPUT_NAME +
                                      AFTER_OUTPUT + INPUT_QUESTION);
    EXPECT_FALSE(con.dir.exists("bad"));
    EXPECT_EQ(con.sh.io.name_of(con.sh.ch.IUOUT), "good.out");
}

TEST(Askrun, AFileAlreadyOpenInTheRunIsRefusedWithStatus16) {
    ScriptedConsole con({"", "./grid.las", "y", "result.out", "y", "./result.out", "n"});
    con.dir.write("grid.las", "GRID");
    ASSERT_EQ(con.sh.io.open_binary(11, "grid.las"), 0);
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    // Judged by the file, not its spelling: the grid as output, the output as input.
    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + overwrite_question("./grid.las") +
                                      open_error("   16", "./grid.las") + OUTPUT_NAME +
                                      AFTER_OUTPUT + INPUT_QUESTION + INPUT_NAME +
                                      open_error("   16", "./result.out") + INPUT_QUESTION);
    EXPECT_EQ(con.dir.read("grid.las"), "GRID");
    EXPECT_EQ(rs.ISRC, 0);
    EXPECT_FALSE(con.sh.io.is_open(con.sh.ch.IUIN));
}

TEST(Askrun, AMissingInputFileReturnsToTheInputQuestion) {
    ScriptedConsole con({"", "", "y", "", "n"});
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + AFTER_OUTPUT + INPUT_QUESTION +
                                      INPUT_NAME + open_error("    2", "TESLY") + INPUT_QUESTION);
    EXPECT_EQ(rs.ISRC, 0);
    EXPECT_TRUE(rs.ECHO);
    EXPECT_FALSE(con.sh.io.is_open(con.sh.ch.IUIN));
}

TEST(Askrun, FormatAnswers) {
    const struct { const char* answer; int ISRC; } cases[] = {
        {"", 3}, {"1", 1}, {"12", 1}, {"2", 2}, {"3", 3},
    };
    for (const auto& c : cases) {
        ScriptedConsole con({"", "", "y", "  stations.txt", c.answer, ""});
        con.dir.write("stations.txt", "");
        RunState& rs = con.rs;
        ASKRUN(con.sh, rs);
        EXPECT_EQ(rs.ISRC, c.ISRC) << "answer '" << c.answer << "'";
        EXPECT_EQ(con.sh.io.name_of(con.sh.ch.IUIN), "stations.txt");
        EXPECT_TRUE(con.keyboard_used_up());
    }
}

TEST(Askrun, RefusedFormatAnswersShowTheirMessageAndTheMenuAgain) {
    ScriptedConsole con({"", "", "y", "", "4", "x", "9", "1", ""});
    con.dir.write("TESLY", "");
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    const Lines one_of_these = {" Gotta pick one of these - sorry try again."};
    const Lines not_a_digit = {" Gotta pick '1' or '2' or '3' - sorry try again."};
    EXPECT_EQ(con.screen_lines(), DIRECTION + OUTPUT_NAME + AFTER_OUTPUT + INPUT_QUESTION +
                                      INPUT_NAME + FORMAT_MENU + one_of_these + FORMAT_MENU +
                                      not_a_digit + FORMAT_MENU + one_of_these + FORMAT_MENU +
                                      SCREEN_QUESTION);
    EXPECT_EQ(rs.ISRC, 1);
    EXPECT_FALSE(rs.ECHO);
}

TEST(Askrun, HelpFromTheFormatMenuThenTheMenuAgain) {
    // "0": help on format 1, a pause, "n" leaves the help; then "0" again, help
    // on format 3; then the default format.
    ScriptedConsole con({"", "", "y", "", "0", "1", "", "n", "0", "", "", "N", "", ""});
    con.dir.write("TESLY", "");
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);

    const Lines shown = con.screen_lines();
    const Lines leaving_help = {" Do you want more information (Y/N)?", " (Default is Y)"};
    const Lines help_menu_title = {" What format do you want information about?"};
    int menus = 0;
    int helps = 0;
    for (std::size_t k = 0; k < shown.size(); ++k) {
        if (shown[k] == FORMAT_MENU[1]) ++menus;
        if (shown[k] == help_menu_title[0]) ++helps;
        // After the help the dialogue's own format menu comes back.
        if (shown[k] == leaving_help[0]) {
            ASSERT_LE(k + 1 + leaving_help.size() - 1 + FORMAT_MENU.size(), shown.size());
            const auto next = shown.begin() + static_cast<long>(k + leaving_help.size());
            EXPECT_EQ(Lines(next, next + static_cast<long>(FORMAT_MENU.size())), FORMAT_MENU);
        }
    }
    EXPECT_EQ(menus, 3);
    EXPECT_EQ(helps, 2);
    EXPECT_EQ(rs.ISRC, 3);
    EXPECT_TRUE(con.keyboard_used_up());
}

TEST(Askrun, ScreenQuestion) {
    const struct { const char* answer; bool ECHO; } cases[] = {
        {"", false}, {"y", true}, {"Yes", true}, {"n", false}, {"x", false},
    };
    for (const auto& c : cases) {
        ScriptedConsole con({"", "", "y", "", "2", c.answer});
        con.dir.write("TESLY", "");
        RunState& rs = con.rs;
        ASKRUN(con.sh, rs);
        EXPECT_EQ(rs.ECHO, c.ECHO) << "answer '" << c.answer << "'";
        EXPECT_EQ(rs.ISRC, 2);
    }
}

TEST(Askrun, TheEndOfTheKeyboardAtAnyQuestionStopsTheRun) {
    // Every kind of read of the dialogue and of the help it calls, in one script.
    const std::vector<std::string> script = {
        "n",        // direction
        "sub",      // output name: a folder, so the overwrite question follows
        "n",        // overwrite
        "out.txt",  // output name
        "y",        // input file?
        "missing",  // input name that does not open
        "y",        // input file?
        "",         // input name: TESLY
        "0",        // format: help
        "3",        // help menu
        "",         // help pause
        "n",        // more information?
        "x",        // format refused
        "",         // format: control-point records
        "y",        // screen output
    };
    for (std::size_t k = 0; k < script.size(); ++k) {
        ScriptedConsole con(std::vector<std::string>(script.begin(), script.begin() + static_cast<long>(k)));
        std::filesystem::create_directory(con.dir.file("sub"));
        con.dir.write("TESLY", "");
        RunState& rs = con.rs;
        try {
            ASKRUN(con.sh, rs);
            ADD_FAILURE() << "no stop with " << k << " answers";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.status, 1) << k << " answers";
        }
    }
    ScriptedConsole con(script);
    std::filesystem::create_directory(con.dir.file("sub"));
    con.dir.write("TESLY", "");
    RunState& rs = con.rs;
    ASKRUN(con.sh, rs);
    EXPECT_EQ(rs.IDIR, -1);
    EXPECT_EQ(rs.ISRC, 3);
    EXPECT_TRUE(rs.ECHO);
    EXPECT_TRUE(con.keyboard_used_up());
}

}  // namespace
}  // namespace travok
