#include "dialogue/dialogue.hpp"

#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue/prompts.hpp"

namespace travok {

namespace {

void open_error(Shared& sh, std::int32_t IOS, std::string_view name) {
    sh.io.rec().text(" ERROR (").i(IOS, 5).text(") - The operating system could not")
        .text(" open the file ");
    sh.io.write(sh.ch.IUSCR);
    sh.io.rec().text(" '").text(name).text("'");
    sh.io.write(sh.ch.IUSCR);
    sh.io.rec().text(" Try again.");
    sh.io.write(sh.ch.IUSCR);
    sh.io.write(sh.ch.IUSCR, "");
}

}  // namespace

void ASKRUN(Shared& sh, RunState& rs) {
    const std::int32_t IUSCR = sh.ch.IUSCR;
    Text<1> ANS;
    // File names are held whole, without their leading and trailing blanks:
    // what is opened and what the messages quote.
    std::string OUTFIL;
    std::string INFIL;
    bool EXISTS = false;
    std::int32_t IOS = 0;

    // A: direction.
    list_each(sh, {
        " Do you want to convert from NAD 27 to NAD 83?",
        " Enter:",
        "     'Y' to convert from NAD 27 to NAD 83",
        "     'N' to convert from NAD 83 to NAD 27",
        " (Default is Y)",
    });
    sh.io.answer(ANS);
    rs.IDIR = answered(ANS, 'N') ? -1 : 1;

    // B: output file, asked until it opens.
    for (;;) {
        sh.io.list(IUSCR, {" What is the name of the file which will", " contain the program results?"});
        sh.io.list(IUSCR, {" The default name is 'travok.out'."});
        sh.io.answer_name(OUTFIL);
        if (OUTFIL.empty()) OUTFIL = "travok.out";
        const std::string_view name = OUTFIL;
        EXISTS = sh.io.exists(name);
        if (EXISTS) {
            sh.io.list(IUSCR, {" The file '", name, "'"});
            sh.io.list(IUSCR, {" already exists.  Do you want to overwrite", " it (Y/N)?"});
            sh.io.list(IUSCR, {" (Default is Y)"});
            sh.io.answer(ANS);
            if (answered(ANS, 'N')) continue;
        }
        // A file the run already holds open (a grid, the area list) is refused
        // with status 16 by the record layer: it would empty the user's data.
        // An existing file keeps its contents until the dialogue is complete.
        IOS = sh.io.open_output(sh.ch.IUOUT, name);
        if (IOS > 0) {
            open_error(sh, IOS, name);
            continue;
        }
        break;
    }
    sh.io.list(IUSCR, {" "});

    // C: input data file; a failed open asks again whether there is one.
    for (;;) {
        list_each(sh, {" Do you have an input data file (Y/N)?", " (Default is N)"});
        sh.io.answer(ANS);
        if (!answered(ANS, 'Y')) return;  // stations typed at the keyboard
        list_each(sh, {
            " ",
            " What is the name of the input data file?",
            " The default name is 'TESLY'.",
        });
        sh.io.answer_name(INFIL);
        if (INFIL.empty()) INFIL = "TESLY";
        const std::string_view name = INFIL;
        IOS = sh.io.open_input(sh.ch.IUIN, name);
        if (IOS > 0) {
            open_error(sh, IOS, name);
            continue;
        }
        break;
    }

    // D: record format of the input data file.
    for (;;) {
        list_each(sh, {
            " ",
            " What is your file format?",
            "  0) Help - File format information",
            "  1) Free Format Type 1",
            "  2) Free Format Type 2",
            "  3) QVR Tessaly format (default)",
        });
        sh.io.answer(ANS);
        if (ANS.blank()) {
            rs.ISRC = 3;
            break;
        }
        read_digit(ANS, rs.ISRC, IOS);
        if (IOS > 0) {
            refuse_format(sh, true);
            continue;
        }
        if (rs.ISRC > 3) {
            refuse_format(sh, false);
            continue;
        }
        if (rs.ISRC == 0) {
            FMTHLP(sh);
            continue;
        }
        break;
    }

    // E: screen output, only asked with an input file.
    sh.io.list(IUSCR, {" "});
    sh.io.list(IUSCR, {" Do you want the results written to the", " terminal screen as well as to"});
    list_each(sh, {" the output file (Y/N)?", " (Default is N)"});
    sh.io.answer(ANS);
    rs.ECHO = answered(ANS, 'Y');
}

}  // namespace travok
