#include "dialogue/dtmain.hpp"

#include "dialogue/dialogue.hpp"
#include "engine/catalog.hpp"
#include "formats/results.hpp"
#include "formats/station_loop.hpp"
#include "system/stops.hpp"

namespace travok {

int DTMAIN(std::istream& keyboard, std::ostream& screen, int dirfd, int keyboard_fd, int screen_fd) {
    Shared sh(keyboard, screen, dirfd);
    // Answers read from a file, or a screen written into one: that file is
    // never emptied as the output file nor read as the station file.
    sh.io.hold_console(keyboard_fd, screen_fd);
    RunState rs;
    Accumulators acc;
    Station st;
    try {
        SETCON(sh, rs, acc);
        WELCOM(sh, rs.PGMVER);
        LOADGR(sh, rs.NOGRID);
        if (!rs.NOGRID) {
            ASKRUN(sh, rs);
            // The old contents of an existing output file go only now that
            // the dialogue is complete.
            sh.io.replace_output(sh.ch.IUOUT);
            CNVLOP(sh, rs, acc, st);
            SUMRUN(sh, rs, acc);
            close_units(sh);
        }
        stop_normal();
    } catch (const Stop& stop) {
        return end_run(sh, stop);
    }
}

}  // namespace travok
