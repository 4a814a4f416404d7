// The start-up screens: welcome, version block, disclaimer and the two pauses.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dialogue/dialogue.hpp"
#include "support/scripted_console.hpp"
#include "system/stops.hpp"

namespace travok {
namespace {

using test::Lines;
using test::ScriptedConsole;

// Sets the ten blanks that start the welcome records; further blanks inside the argument add to
// them.
std::string ten(const std::string& text) { return std::string(10, ' ') + text; }

// Each record exactly, first character included: the screen unit is pointed
// at a file for this.
TEST(Welcom, RecordsExactlyAsWritten) {
    // Two empty lines answer the two pauses; keyboard_used_up below shows that both were read.
    ScriptedConsole con({"", ""});
    con.sh.ch.IUSCR = 107;
    ASSERT_EQ(con.sh.io.open_output(107, "screen.txt"), 0);
    WELCOM(con.sh, 2.0);
    con.sh.io.close(107);
    const Lines r = test::records_of(con.dir.read("screen.txt"));
    EXPECT_TRUE(con.keyboard_used_up());

    const Lines welcome = {
        ten("                   Welcome"),
        ten("                   to  the"),
        ten("          Quarvel"),
        ten("  TRAVOK program."),
        "",
        ten(" For use when NAD 27 latitude and longitudes"),
        ten("            need to be converted"),
        ten("   to NAD 83 latitude and longitude values"),
        ten("                     or"),
        ten(" for use when NAD 83 latitude and longitudes"),
        ten("            need to be converted"),
        ten("  to NAD 27 latitude and longitude values."),
        "",
        "",
        "",
        std::string(25, ' ') + "(Version 2.00)",
        ten("                July 1, 1991"),
    };
    const std::string pause = std::string(20, ' ') + "(Hit RETURN to continue.)";
    // This must be an ASSERT: the checks below index up to r[44], and with fewer records they
    // would read past the end.
    ASSERT_EQ(r.size(), 45u);
    EXPECT_EQ(Lines(r.begin(), r.begin() + 17), welcome);
    // Only the indent and the presence of text are checked here, so the wording of the credits can
    // change without touching this test.
    for (std::size_t k = 17; k < 21; ++k) {  // the credits, indented like the rest
        EXPECT_EQ(r[k].rfind(std::string(10, ' '), 0), 0u) << r[k];
        EXPECT_NE(trimmed(r[k]), "") << "credit record " << k + 1;
    }
    EXPECT_EQ(r[21], "");
    EXPECT_EQ(r[22], pause);
    EXPECT_EQ(r[23], "\f");
    EXPECT_EQ(r[24], "");
    EXPECT_EQ(r[25], std::string(27, ' ') + "DISCLAIMER");
    // The disclaimer paragraphs of five and four records, then the property
    // notice of four records, each set between empty records.
    for (const std::size_t k : {26u, 32u, 37u, 42u}) EXPECT_EQ(r[k], "") << "record " << k + 1;
    // Index ranges, the end left out: {27, 32} covers r[27] to r[31], five records, and r[32] is
    // the empty one behind them.
    const std::pair<std::size_t, std::size_t> paragraphs[] = {{27, 32}, {33, 37}, {38, 42}};
    for (const auto& [from, to] : paragraphs) {
        for (std::size_t k = from; k < to; ++k) {
            // Exactly one blank leads each record. The limit of 76 counts it, which leaves 75
            // characters of text.
            EXPECT_EQ(r[k][0], ' ') << r[k];
            EXPECT_NE(r[k][1], ' ') << r[k];
            EXPECT_LE(r[k].size(), 76u) << r[k];
        }
    }
    EXPECT_EQ(r[43], pause);
    EXPECT_EQ(r[44], "\f");
}

TEST(Welcom, OnTheScreenBothPausesTakeAnyLine) {
    ScriptedConsole con({"go on", "anything at all"});
    WELCOM(con.sh, 2.0);
    EXPECT_TRUE(con.keyboard_used_up());

    const Lines screen = con.screen_lines();
    ASSERT_EQ(screen.size(), 45u);
    // The version in its 5-column field: one blank before 2.00.
    EXPECT_EQ(screen[15], std::string(24, ' ') + "(Version 2.00)");
    const std::string pause = std::string(19, ' ') + "(Hit RETURN to continue.)";
    EXPECT_EQ(screen[22], pause);
    EXPECT_EQ(screen[23], "");  // the page break
    EXPECT_EQ(screen[24], "");
    EXPECT_EQ(screen[25], std::string(26, ' ') + "DISCLAIMER");
    EXPECT_EQ(screen[43], pause);
    EXPECT_EQ(screen[44], "");
}

TEST(Welcom, TheEndOfTheKeyboardAtEitherPauseStopsTheRun) {
    // With no lines the input ends at the first pause; with one empty line the first pause is
    // passed and the input ends at the second.
    for (const Lines& keys : {Lines{}, Lines{""}}) {
        ScriptedConsole con(keys);
        try {
            WELCOM(con.sh, 2.0);
            // Reached only when WELCOM returns without a Stop. The failure is recorded and the
            // loop goes on to the other case.
            ADD_FAILURE() << "no stop with " << keys.size() << " lines";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.status, 1);
        }
    }
}

}  // namespace
}  // namespace travok
