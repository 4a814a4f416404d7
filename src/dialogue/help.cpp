/*
 * Shows the help on the three input formats when the set-up dialogue's format question is answered
 * with 0. A menu loop turns a one-character answer into a number from 1 to 3, runs the matching
 * fixed screens and asks whether to go round again. The help chooses no format for the run, so on
 * return the set-up dialogue puts its own format question again.
 */
#include <cstdint>

#include "dialogue/dialogue.hpp"
#include "dialogue/prompts.hpp"

namespace travok {

namespace {

// The help pauses stand further in than the start-up pauses.
constexpr int HELP_PAUSE_INDENT = 25;

void free_format_1(Shared& sh) {
    page_break(sh);
    // Neighbouring literals with no comma between them join into one screen record. A comma
    // dropped at the end of a row would silently merge that row with the next.
    write_screen(sh, {
        " Free Format Type 1 - The first 40 characters of" " the input data record may",
        " contain the station name or be blank.  The rest of" " the record (columns 41-80)",
        " must contain the latitude and longitude.  They may" " be given in (1) decimal",
        " degrees; (2) integer degrees and decimal minutes," " or (3) integer degrees,",
        " integer minutes, and decimal seconds.  The decimal" " portion of the latitude",
        " MUST contain a decimal point as it is used to" " determine which is the last",
        " number forming part of the latitude.  The output" " will be in \"pretty\" format.",
        "",
    });
    // The left half of the ruler is 40 characters long after its leading blank, so that blank
    // belongs to the screen line and is not column 1 of an input record.
    write_screen(sh, {
        " The following three records are examples of" " valid input records:",
        "",
        " <------------ Columns 1-40 ------------>" "<------------ Columns 41-80----------->",
        " AAA                                     34." "4444444      98.8888888",
        " BBB                                     25" " 55.55555     76 56.66666",
        " CCC                                     45 45" " 45.555   111 11 11.111",
        "",
    });
    pause(sh, HELP_PAUSE_INDENT);
    page_break(sh);
    write_screen(sh, {
        " The following is an example of the output.  Note" " that with Free Format Type 1",
        " data, both the input and transformed latitude and" " longitude are expressed in",
        " degrees, minutes, and seconds regardless of the" " method of input.",
        "",
    });
    // Worked from record AAA: 0.4444444 degrees is 26.666664 minutes, and 0.666664 minutes is
    // 39.99984 seconds. The shift is 40.28857 - 39.99984 = 0.28873, and the total is the root of
    // 8.897 squared plus 32.144 squared, 33.353. This is fixed text, so a change to one figure has
    // to be carried through by hand.
    write_screen(sh, {
        "                           Transformation #:" "    1        Region: Conus",
        "",
        " Station name:  AAA",
        "",
        "                                    Latitude" "                 Longitude",
        "  NAD 27 datum values:           34 26 39.99984" "           98 53 19.99968",
        "  NAD 83 datum values:           34 26 40.28857" "           98 53 21.25886",
        "  NAD 83 - NAD 27 shift values:         0.28873" "                  1.25918(secs.)",
        "                                        8.897" "                   32.144  (meters)",
        "  Magnitude of total shift:" "                      33.353(meters)",
        "",
    });
}

void free_format_2(Shared& sh) {
    page_break(sh);
    write_screen(sh, {
        " Free Format Type 2 - The first 40 characters of" " the input data record must",
        " contain the latitude and longitude.  They may be" " given in (1) decimal degrees;",
        " (2) integer degrees and decimal minutes, or (3)" " integer degrees, integer",
        " minutes, and decimal seconds.  The decimal portion" " of the latitude MUST contain",
        " a decimal point as it is used to determine which" " is the last number forming",
        " part of the latitude.  The rest of the input record" " (columns 41-80) may contain",
        " the station name or be blank.  The output will be" " in the same format as the",
        " input but will contain the transformed" " latitude and longitude.",
        "",
    });
    // The pause has to come before the form feed, which could otherwise clear the text before it
    // is read.
    pause(sh, HELP_PAUSE_INDENT);
    page_break(sh);
    // Leaving out the leading blank, the station names begin in column 41: the coordinates and the
    // padding after them take up the first 40.
    write_screen(sh, {
        " The following three records are examples of" " valid input records:",
        "",
        " <------------ Columns 1-40 ------------>" "<------------ Columns 41-80----------->",
        " 45 45 45.55555 111 11 11.11111         " " one",
        " 25 55.5555555   76 56.6666666           " "two",
        " 34.444444444    98.888888888           " " three",
    });
    // The same points converted, each in the form it was given in: 34.444444444 becomes
    // 34.444524645, a shift of 0.000080201 degrees or about 0.2887 seconds. No pause follows,
    // because FMTHLP asks its next question right below and waits there.
    write_screen(sh, {
        "",
        " The following is an example of the output.",
        "",
        " TRAVOK Version 1.02" " - NAD 83 datum values converted from NAD 27 datum values",
        "   45 45 45.30043 111 11 13.94256       " " one",
        "   25 55.5778817   76 56.6404343         " "two",
        "   34.444524645    98.889238661         " " three",
        "",
    });
}

void control_point_format(Shared& sh) {
    page_break(sh);
    write_screen(sh, {
        " QVR Horizontal Tessaly format - *80* (Control" " Point) Record.  Only the *80*",
        " records in a Tessaly file are used by TRAVOK, the" " other records are passed",
        " through without change to the output.  On the *80*" " records, only the latitude",
        " and longitude are modified - the rest of the record" " is unchanged.  Thus, this",
        " format can be used with either 'old' Tessaly" " files or 'new' Tessaly files.",
        " On the *80* records, the direction of the latitude" " must be north positive ('N')",
        " and the direction of the longitude must be west" " positive ('W').  The precision",
        " of the output will be the same as the precision of" " the input latitude.",
    });
    // Where the control-point record layout is published in full.
    write_screen(sh, {
        "",
        " For more information on this format," " please refer to:",
        "    'Record Layouts for the Exchange of Horizontal",
        "    Control-Point Data Between Survey Archives'",
        " Published by the data centre of the control network, March 1990;",
        " copies can be ordered from the publications office of that centre.",
        "",
    });
    pause(sh, HELP_PAUSE_INDENT);
    page_break(sh);
    write_screen(sh, {
        " The following input example is a *80* record from a" " Tessaly file with NAD 27",
        " coordinates:",
        "",
        " 004560*80*096 KNOXVILLE CT HSE" "              411906578  N0930548534  W 277",
    });
    // Only the digits of the two coordinates differ from the input record, 411906578 to 411906566
    // and 0930548534 to 0930549268. Each keeps its digit count, so what follows stays in its
    // columns.
    write_screen(sh, {
        "",
        " The following example is of the output *80*" " record with the transformed",
        " NAD 83 latitude and longitude.",
        "",
        " 004560*80*096 KNOXVILLE CT HSE" "              411906566  N0930549268  W 277",
        "",
    });
}

}  // namespace

void FMTHLP(Shared& sh) {
    Text<1> ANS;
    std::int32_t KHELP = 0;
    std::int32_t IOS = 0;

    for (;;) {
        list_each(sh, {
            " ",
            " What format do you want information about?",
            "  1) Free Format Type 1",
            "  2) Free Format Type 2",
            "  3) QVR Tessaly format (default)",
        });
        sh.io.answer(ANS);
        // A blank has to be caught before read_digit, since it stands for the default and not for
        // a refused answer.
        if (ANS.blank()) {
            KHELP = 3;
        } else {
            // An 'x' ends in the first refusal, a '7' is read as 7 and ends in the second; both
            // lead back to the menu.
            read_digit(ANS, KHELP, IOS);
            if (IOS > 0) {
                refuse_format(sh, true);
                continue;
            }
            // "0" asks for this help in the set-up menu; here it names no format.
            if (KHELP < 1 || KHELP > 3) {
                refuse_format(sh, false);
                continue;
            }
        }

        // KHELP is 1, 2 or 3 here, so the last branch stands for 3 alone.
        if (KHELP == 1) free_format_1(sh);
        else if (KHELP == 2) free_format_2(sh);
        else control_point_format(sh);

        list_each(sh, {" Do you want more information (Y/N)?", " (Default is Y)"});
        sh.io.answer(ANS);
        // Only 'N' or 'n' leaves; a blank or another character shows the menu again.
        if (answered(ANS, 'N')) return;
    }
}

}  // namespace travok
