/*
 * Puts up the two start-up pages, first the welcome with the program version, then the disclaimer.
 * Each page ends with a pause and then a page break, so it stays in view until a line is entered.
 * DTMAIN runs this before it loads the grids and asks its questions, and the answers given here
 * are not kept.
 */
#include "dialogue/dialogue.hpp"
#include "dialogue/prompts.hpp"

namespace travok {

namespace {

// The welcome and version lines stand 10 columns in.
constexpr int WELCOME_INDENT = 10;
// The start-up pauses stand less far in than the help pauses.
constexpr int WELCOME_PAUSE_INDENT = 20;

// The blanks inside a text add to the fixed indent: "  TRAVOK program." has two of its own, so it
// starts after 12 blanks, in column 13.
void indented(Shared& sh, std::string_view text) {
    sh.io.rec().blanks(WELCOME_INDENT).text(text);
    sh.io.write(sh.ch.IUSCR);
}

}  // namespace

void WELCOM(Shared& sh, double PGMVER) {
    indented(sh, "                   Welcome");
    indented(sh, "                   to  the");
    indented(sh, "          Quarvel");
    indented(sh, "  TRAVOK program.");
    write_screen(sh, {""});
    indented(sh, " For use when NAD 27 latitude and longitudes");
    indented(sh, "            need to be converted");
    indented(sh, "   to NAD 83 latitude and longitude values");
    indented(sh, "                     or");
    indented(sh, " for use when NAD 83 latitude and longitudes");
    indented(sh, "            need to be converted");
    indented(sh, "  to NAD 27 latitude and longitude values.");
    write_screen(sh, {""});

    write_screen(sh, {"", ""});
    // The number is written 5 wide with 2 decimals, so 1.02 brings its own leading blank and the
    // line reads "(Version 1.02)"; a blank added after the word would show as a second one.
    sh.io.rec().blanks(WELCOME_INDENT).text("               (Version").f(PGMVER, 5, 2).text(")");
    sh.io.write(sh.ch.IUSCR);
    indented(sh, "                July 1, 1991");
    indented(sh, "           Program design and coding");
    indented(sh, "             the TRAVOK maintainers");
    indented(sh, "          Geodetic methods and review");
    indented(sh, "             the TRAVOK maintainers");
    write_screen(sh, {""});
    pause(sh, WELCOME_PAUSE_INDENT);
    page_break(sh);

    write_screen(sh, {
        "",
        "                           DISCLAIMER",
        "",
        " This program and its supporting information are furnished by the TRAVOK",
        " maintainers and are accepted and used by the recipient on the understanding",
        " that the maintainers make no warranties, express or implied, concerning the",
        " accuracy, completeness, reliability or suitability of this program, of its",
        " constituent parts or of any supporting data.",
        "",
        " The TRAVOK maintainers shall be under no liability whatsoever resulting",
        " from any use of this program.  This program should not be relied upon as",
        " the sole basis for solving a problem whose incorrect solution could result",
        " in injury to person or property.",
    });
    write_screen(sh, {
        "",
        " This program is the property of the TRAVOK maintainers.  The recipient",
        " therefore agrees not to assert proprietary rights therein and not to",
        " represent this program to anyone as being other than a program of the",
        " TRAVOK maintainers.",
        "",
    });
    pause(sh, WELCOME_PAUSE_INDENT);
    // Leaves a fresh page for the messages and questions that follow.
    page_break(sh);
}

}  // namespace travok
