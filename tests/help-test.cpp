// The format help: its menu, the three formats' screens and the way out.

#include <gtest/gtest.h>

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

// Stands for a record whose wording is the program's own: any text shown.
const std::string OWN_WORDING = "<own wording>";

// Formatted records as the screen shows them: without their first character.
Lines shown(const Lines& records) {
    Lines out;
    // An empty record has no first character to drop, and substr(1) on it would throw. The
    // OWN_WORDING marker must stay whole, or expect_screen would no longer recognise it. A record
    // of a single blank comes out as an empty line.
    for (const std::string& r : records)
        out.push_back(r.empty() || r == OWN_WORDING ? r : r.substr(1));
    return out;
}

// Compares line by line and numbers the lines from 1 in its messages. Being a function of its own,
// it returns to the test after a failed ASSERT, so the checks that follow the call still run.
void expect_screen(const Lines& actual, const Lines& expected) {
    // The sizes must agree before the loop starts: it runs over expected but indexes both lists,
    // so a shorter actual would be read past its end.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        // The marker asks only that the program shows something on that line. An empty line there
        // fails.
        if (expected[k] == OWN_WORDING)
            EXPECT_FALSE(actual[k].empty()) << "line " << k + 1;
        else
            EXPECT_EQ(actual[k], expected[k]) << "line " << k + 1;
    }
}

// These lines are written as they appear on the screen and do not go through shown(), so the blank
// at the start of each is part of what must match. The first is one blank, which is not the same
// as the empty line of PAGE_BREAK.
const Lines MENU = {
    " ",
    " What format do you want information about?",
    "  1) Free Format Type 1",
    "  2) Free Format Type 2",
    "  3) QVR Tessaly format (default)",
};
const Lines MORE = {" Do you want more information (Y/N)?", " (Default is Y)"};
// The answer "x" brings this message, while the digits "0" and "9", which are not on the menu,
// bring ONE_OF_THESE. Swapping the two would fail RefusedAnswersAndTheMenuAgain.
const Lines NOT_A_DIGIT = {" Gotta pick '1' or '2' or '3' - sorry try again."};
const Lines ONE_OF_THESE = {" Gotta pick one of these - sorry try again."};
// A new page shows up among the screen lines as one empty line.
const Lines PAGE_BREAK = {""};
const Lines PAUSE = {std::string(24, ' ') + "(Hit RETURN to continue.)"};

// Each format has two pages with a pause between them, so one answer is read in the middle of
// these lines. The strings inside shown() carry an extra first character that the screen drops.
// The list is built when the program starts, in the order of definition within the file, so
// OWN_WORDING, PAGE_BREAK and PAUSE must stay defined above it. The figures agree with each other:
// 34.4444444 degrees is 34 26 39.99984, and adding the shift of 0.28873 seconds gives 40.28857.
const Lines FORMAT_1 = PAGE_BREAK + shown({
    " Free Format Type 1 - The first 40 characters of the input data record may",
    " contain the station name or be blank.  The rest of the record (columns 41-80)",
    " must contain the latitude and longitude.  They may be given in (1) decimal",
    " degrees; (2) integer degrees and decimal minutes, or (3) integer degrees,",
    " integer minutes, and decimal seconds.  The decimal portion of the latitude",
    " MUST contain a decimal point as it is used to determine which is the last",
    " number forming part of the latitude.  The output will be in \"pretty\" format.",
    "",
    " The following three records are examples of valid input records:",
    "",
    " <------------ Columns 1-40 ------------><------------ Columns 41-80----------->",
    " AAA                                     34.4444444      98.8888888",
    " BBB                                     25 55.55555     76 56.66666",
    " CCC                                     45 45 45.555   111 11 11.111",
    "",
}) + PAUSE + PAGE_BREAK + shown({
    " The following is an example of the output.  Note that with Free Format Type 1",
    " data, both the input and transformed latitude and longitude are expressed in",
    " degrees, minutes, and seconds regardless of the method of input.",
    "",
    "                           Transformation #:    1        Region: Conus",
    "",
    " Station name:  AAA",
    "",
    "                                    Latitude                 Longitude",
    "  NAD 27 datum values:           34 26 39.99984           98 53 19.99968",
    "  NAD 83 datum values:           34 26 40.28857           98 53 21.25886",
    "  NAD 83 - NAD 27 shift values:         0.28873                  1.25918(secs.)",
    "                                        8.897                   32.144  (meters)",
    "  Magnitude of total shift:                      33.353(meters)",
    "",
});

// The third sample is nearly the same point as AAA in FORMAT_1, given in decimal degrees:
// 34.444524645 less 34.444444444 is 0.000080201 degrees, or about 0.2887 seconds, which is the
// latitude shift shown there.
const Lines FORMAT_2 = PAGE_BREAK + shown({
    " Free Format Type 2 - The first 40 characters of the input data record must",
    " contain the latitude and longitude.  They may be given in (1) decimal degrees;",
    " (2) integer degrees and decimal minutes, or (3) integer degrees, integer",
    " minutes, and decimal seconds.  The decimal portion of the latitude MUST contain",
    " a decimal point as it is used to determine which is the last number forming",
    " part of the latitude.  The rest of the input record (columns 41-80) may contain",
    " the station name or be blank.  The output will be in the same format as the",
    " input but will contain the transformed latitude and longitude.",
    "",
}) + PAUSE + PAGE_BREAK + shown({
    " The following three records are examples of valid input records:",
    "",
    " <------------ Columns 1-40 ------------><------------ Columns 41-80----------->",
    " 45 45 45.55555 111 11 11.11111          one",
    " 25 55.5555555   76 56.6666666           two",
    " 34.444444444    98.888888888            three",
    "",
    " The following is an example of the output.",
    "",
    " TRAVOK Version 1.02 - NAD 83 datum values converted from NAD 27 datum values",
    "   45 45 45.30043 111 11 13.94256        one",
    "   25 55.5778817   76 56.6404343         two",
    "   34.444524645    98.889238661          three",
    "",
});

// The four marked lines are the reference, which is checked only for being there;
// ControlPointReferenceNamesTitleInApostrophesIndentedByThree looks at its layout. That test
// counts its way to them, so adding or removing a line above them here means changing its sum too.
const Lines FORMAT_3 = PAGE_BREAK + shown({
    " QVR Horizontal Tessaly format - *80* (Control Point) Record.  Only the *80*",
    " records in a Tessaly file are used by TRAVOK, the other records are passed",
    " through without change to the output.  On the *80* records, only the latitude",
    " and longitude are modified - the rest of the record is unchanged.  Thus, this",
    " format can be used with either 'old' Tessaly files or 'new' Tessaly files.",
    " On the *80* records, the direction of the latitude must be north positive ('N')",
    " and the direction of the longitude must be west positive ('W').  The precision",
    " of the output will be the same as the precision of the input latitude.",
    "",
    " For more information on this format, please refer to:",
    OWN_WORDING, OWN_WORDING, OWN_WORDING, OWN_WORDING,
    "",
}) + PAUSE + PAGE_BREAK + shown({
    " The following input example is a *80* record from a Tessaly file with NAD 27",
    " coordinates:",
    "",
    " 004560*80*096 KNOXVILLE CT HSE              411906578  N0930548534  W 277",
    "",
    " The following example is of the output *80* record with the transformed",
    " NAD 83 latitude and longitude.",
    "",
    " 004560*80*096 KNOXVILLE CT HSE              411906566  N0930549268  W 277",
    "",
});

// The three answers go to the menu, the pause and the closing question. The first, left empty,
// takes the menu's default of 3, and a small "n" is enough to leave.
TEST(Fmthlp, ABlankAnswerShowsTheControlPointHelpAndNLeaves) {
    ScriptedConsole con({"", "", "n"});
    FMTHLP(con.sh);
    expect_screen(con.screen_lines(), MENU + FORMAT_3 + MORE);
    EXPECT_TRUE(con.keyboard_used_up());
}

TEST(Fmthlp, EachFormatRecordByRecord) {
    // "31" gives the same screens as "3": a further character after a valid choice does not get
    // the answer refused.
    const struct { const char* answer; const Lines& screens; } cases[] = {
        {"1", FORMAT_1}, {"2", FORMAT_2}, {"3", FORMAT_3}, {"31", FORMAT_3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Whatever is typed at the pause is ignored.
        ScriptedConsole con({c.answer, "whatever is typed here", "N"});
        // The capital "N" leaves as the small one does elsewhere. If the pause did not read a line
        // of its own, the typed text would reach the closing question instead.
        FMTHLP(con.sh);
        expect_screen(con.screen_lines(), MENU + c.screens + MORE);
        EXPECT_TRUE(con.keyboard_used_up());
    }
}

TEST(Fmthlp, ControlPointReferenceNamesTitleInApostrophesIndentedByThree) {
    ScriptedConsole con({"3", "", "n"});
    FMTHLP(con.sh);
    const Lines screen = con.screen_lines();
    // With a menu of 5 lines this is 5 + 1 + 8 + 2 = 16, the index of the first reference line,
    // since indexes start at 0. The reference takes up 16 to 19.
    const std::size_t ref = MENU.size() + 1 + 8 + 2;  // menu, page break, description, empty, lead-in
    // Index 20, the empty line after the reference, must exist too. Stopping here keeps the
    // lookups below within the list.
    ASSERT_GT(screen.size(), ref + 4);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The title
    // opens on this line and closes with the apostrophe that ends the next one.
    EXPECT_EQ(screen[ref].rfind("   '", 0), 0u) << screen[ref];
    EXPECT_NE(screen[ref][4], ' ');
    EXPECT_EQ(screen[ref + 1].rfind("   ", 0), 0u) << screen[ref + 1];
    EXPECT_EQ(screen[ref + 1].back(), '\'');
}

TEST(Fmthlp, RefusedAnswersAndTheMenuAgain) {
    // "0" is refused here although it asks for this help in the set-up menu;
    // an empty answer to the closing question shows the menu again.
    ScriptedConsole con({"0", "x", "9", "1", "", "", "2", "", "n"});
    FMTHLP(con.sh);
    // Each refusal shows the whole menu again, so it appears five times: for "0", "x", "9", "1"
    // and "2". The empty answers after "1" go to the pause and then to the closing question, where
    // the default Y leads back to the menu.
    expect_screen(con.screen_lines(), MENU + ONE_OF_THESE + MENU + NOT_A_DIGIT + MENU +
                                          ONE_OF_THESE + MENU + FORMAT_1 + MORE + MENU +
                                          FORMAT_2 + MORE);
    EXPECT_TRUE(con.keyboard_used_up());
}

TEST(Fmthlp, TheEndOfTheKeyboardAtAnyReadStopsTheRun) {
    // The path passes through each kind of read: the menu at first, after a refusal and after "y",
    // the pause, and the closing question. The empty fifth answer picks format 3 by default.
    const std::vector<std::string> script = {"x", "1", "", "y", "", "", "n"};
    // With only the first k answers typed, read k + 1 meets the end of the keyboard. For k = 2
    // that is the pause after "1", and for k = 3 the closing question. The full script is left out
    // because it ends without a stop.
    for (std::size_t k = 0; k < script.size(); ++k) {
        ScriptedConsole con(std::vector<std::string>(script.begin(), script.begin() + static_cast<long>(k)));
        try {
            FMTHLP(con.sh);
            ADD_FAILURE() << "no stop with " << k << " answers";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.status, 1) << k << " answers";
        }
    }
    // The whole script returns normally and uses up its answers, which shows that the stops above
    // came from the missing answers and not from the script itself.
    ScriptedConsole con(script);
    FMTHLP(con.sh);
    EXPECT_TRUE(con.keyboard_used_up());
}

}  // namespace
}  // namespace travok
