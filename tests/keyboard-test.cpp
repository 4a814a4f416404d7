// Station entry at the keyboard: the questions, the entry explanation, the
// end of data entry and the messages quoting the answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/station_readers.hpp"
#include "support/reader_run.hpp"
#include "support/scripted_console.hpp"

namespace travok {
namespace {

using test::ReaderRun;
using test::Lines;
using test::operator+;

// These lines have no blank in front, unlike the questions below, and the comparison is exact.
const Lines kExplanation = {
    "",
    "Latitudes and Longitudes may be entered in three formats:",
    "  (1) degrees, minutes, and decimal seconds, OR",
    "  (2) degrees, and decimal minutes OR",
    "  (3) decimal degrees.",
    "Degrees, minutes and seconds may be separated by blanks or commas.",
    "A latitude or longitude of 0 will end data entry.",
    "",
};

const Lines kName = {" What is the NAME for this station or point?"};
const Lines kLat27 = {" What is its NAD 27 latitude?", " "};
// The question is the middle line. The blank line before it also ends kLat27, so only element 1
// tells whether the longitude was asked for.
const Lines kLon27 = {" ", " What is its NAD 27 longitude?  (Longitude is positive west.)", " "};
const Lines kLat83 = {" What is its NAD 83 latitude?", " "};
const Lines kLon83 = {" ", " What is its NAD 83 longitude?  (Longitude is positive west.)", " "};

// The tests expect this for a minus sign in either answer, such as "-10 20" or "-120". It takes
// the place of the range messages below.
Lines message_B(const std::string& shown) {
    return {"ERROR - in the answer:", "        '" + shown + "'", "        Latitude and Longitudes must be positive!",
            "        Longitude is positive west.", ""};
}
// Covers a latitude that is out of range, such as 91, minutes of 60 or more, such as "45 75", and
// text that does not read as numbers, such as "45 30 15N".
Lines message_C(const std::string& shown) {
    return {"ERROR - Illogical value for latitude in the answer:", "        '" + shown + "'",
            "        Latitude must be between 0 and 90 degrees.",
            "        Minutes and seconds must be between 0 and 60.", ""};
}
Lines message_D(const std::string& shown) {
    return {"ERROR - Illogical value for longitude in the answer:", "        '" + shown + "'",
            "        Longitude must be between 0 and 360 degrees.",
            "        Minutes and seconds must be between 0 and 60.", ""};
}

// NDONE is the number of stations already done, which decides whether the explanation is shown.
// IDIR picks the questions: 1 asks for NAD 27 values, -1 for NAD 83 values.
Station& enter(ReaderRun& run, std::int32_t NDONE, std::int32_t IDIR) {
    return run.next([&](Shared& sh, Station& st) { KEYSTA(sh, NDONE, IDIR, st); });
}

TEST(Keysta, FirstStationAsksAndExplainsThenFillsTheRecord) {
    ReaderRun run("STATION A\n45 30 15.5\n120 15\n");
    const Station& st = enter(run, 0, 1);
    EXPECT_FALSE(st.EOD);
    EXPECT_FALSE(st.SKIP);
    EXPECT_EQ(st.STNAME, Text<80>("STATION A"));
    // The comparison is exact, so the order of the additions matters: the small parts are summed
    // before the degrees are added, and another order could round differently in the last bit.
    EXPECT_EQ(st.XLAT, (30.0 / 60.0 + 15.5 / 3600.0) + 45.0);
    EXPECT_EQ(st.XLON, 120.25);  // positive west, as typed
    EXPECT_EQ(st.IDLAT, 45);
    EXPECT_EQ(st.IMLAT, 30);
    EXPECT_NEAR(st.SLAT, 15.5, 1e-9);  // by way of the decimal degrees
    EXPECT_EQ(st.IDLON, 120);
    EXPECT_EQ(st.IMLON, 15);
    // Exact here, unlike the latitude's seconds: 15 minutes is 0.25 degrees, which a double holds
    // without rounding, so nothing is left over for the seconds.
    EXPECT_EQ(st.SLON, 0.0);
    // The explanation comes between the name and the latitude question, not before the name.
    EXPECT_EQ(run.take_screen(), kName + kExplanation + kLat27 + kLon27);
}

TEST(Keysta, ExplanationBeforeTheFirstStationAndForNad83AlsoTheSecond) {
    struct Case {
        std::int32_t NDONE, IDIR;
        Lines screen;
    };
    // For NAD 27 the explanation is gone once one station is done; for NAD 83 it goes only after
    // two.
    const std::vector<Case> cases = {
        {0, 1, kName + kExplanation + kLat27 + kLon27},
        {1, 1, kName + kLat27 + kLon27},
        {0, -1, kName + kExplanation + kLat83 + kLon83},
        {1, -1, kName + kExplanation + kLat83 + kLon83},
        {2, -1, kName + kLat83 + kLon83},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.NDONE) + " done, direction " + std::to_string(c.IDIR));
        // The first line typed is empty and is taken as the name. Entry goes on, whereas an empty
        // latitude or longitude would end it.
        ReaderRun run("\n45.5\n120.5\n");
        const Station& st = enter(run, c.NDONE, c.IDIR);
        EXPECT_FALSE(st.EOD || st.SKIP);
        EXPECT_EQ(run.take_screen(), c.screen);
        EXPECT_EQ(st.STNAME, Text<80>());  // an empty line is a blank name
        EXPECT_EQ(st.IDLAT, 45);
        EXPECT_EQ(st.IMLAT, 30);
        EXPECT_EQ(st.SLAT, 0.0);
    }
}

TEST(Keysta, BlankOrZeroAnswerOrEndOfInputEndsDataEntry) {
    struct Case {
        std::string typed;
        bool longitude_asked;
    };
    // A zero counts however it is written, with blanks, commas or all three parts. Each case marks
    // whether entry got as far as the longitude question: "A\n45.5" does, since its unfinished
    // last line is still read as a latitude.
    const std::vector<Case> cases = {
        {"A\n\n", false},
        {"A\n0\n", false},
        {"A\n0 0 0\n", false},
        {"A\n  0,0  \n", false},
        {"A\n45.5\n\n", true},   // a latitude given, but no longitude
        {"A\n45.5\n0\n", true},
        {"", false},             // the keyboard ends at the name
        {"A\n", false},          // ... at the latitude
        {"A\n45.5\n", true},     // ... at the longitude
        {"A\n45.5", true},       // a last line without its line end is an answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ReaderRun run(c.typed);
        const Station& st = enter(run, 1, 1);
        EXPECT_TRUE(st.EOD);
        EXPECT_FALSE(st.SKIP);
        const Lines screen = run.take_screen();
        // Looks for the question's own text, because the lone blank lines around it are on the
        // screen after the latitude question as well.
        EXPECT_EQ(std::find(screen.begin(), screen.end(), kLon27[1]) != screen.end(), c.longitude_asked);
        // Ending data entry is not a mistake, so a zero or a blank must not be reported as a value
        // that is not positive.
        EXPECT_EQ(std::find(screen.begin(), screen.end(), "ERROR - in the answer:"), screen.end());
    }
}

TEST(Keysta, RefusedAnswersAreQuotedTrimmedAndSkipped) {
    struct Case {
        std::string typed;
        Lines screen;
    };
    // A refused latitude ends the station at once, so no longitude question follows it. The quoted
    // answer loses its leading blanks: "   45 99" is shown as "45 99".
    const std::vector<Case> cases = {
        {"A\n91\n", kName + kLat27 + message_C("91")},
        {"A\n-10 20\n", kName + kLat27 + message_B("-10 20")},
        {"A\n45 75\n", kName + kLat27 + message_C("45 75")},
        {"A\n   45 99\n", kName + kLat27 + message_C("45 99")},
        {"A\n45 30 15N\n", kName + kLat27 + message_C("45 30 15N")},
        {"A\n45.5\n400\n", kName + kLat27 + kLon27 + message_D("400")},
        {"A\n45.5\n45 x\n", kName + kLat27 + kLon27 + message_D("45 x")},
        // A number longer than its field (21 characters) is one that does not read.
        {"A\n" + std::string(21, '1') + "\n", kName + kLat27 + message_C(std::string(21, '1'))},
        {"A\n45.5\n120 " + std::string(21, '1') + "\n", kName + kLat27 + kLon27 + message_D("120 " + std::string(21, '1'))},
        {"A\n45.5\n-120\n", kName + kLat27 + kLon27 + message_B("-120")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ReaderRun run(c.typed);
        const Station& st = enter(run, 1, 1);
        // A refused station sets SKIP and not EOD, so a caller can tell one bad answer from the
        // end of entry.
        EXPECT_TRUE(st.SKIP);
        EXPECT_FALSE(st.EOD);
        EXPECT_EQ(run.take_screen(), c.screen);
    }
}

TEST(Keysta, OnlyTheFirstColumnsOfALineCount) {
    const std::string name(80, 'N');
    // The name fills 80 columns and "TAIL" is dropped with the rest of its line; left in the
    // input, it would be read as the latitude. In the second line "45.5" and 36 blanks fill
    // columns 1 to 40, so the "99" starts in column 41 and is ignored, and the latitude stays
    // 45.5.
    ReaderRun run(name + "TAIL\n45.5" + std::string(36, ' ') + "99\n120.5\n");
    const Station& st = enter(run, 1, 1);
    EXPECT_FALSE(st.EOD || st.SKIP);
    EXPECT_EQ(st.STNAME, Text<80>(name));
    EXPECT_EQ(st.XLAT, 45.5);
}

}  // namespace
}  // namespace travok
