// TRAVOK: datum conversion of survey stations between NAD 27 and NAD 83.
// The program takes no arguments: every choice is made in its dialogue.

#include "run/console.hpp"
#include "run/dtmain.hpp"
#include "run/signals.hpp"

int main() {
    // The console first: it holds the standard descriptors before anything else opens a file.
    travok::Console console;
    travok::catch_signals();
    const int status = travok::DTMAIN(console.keyboard, console.screen);
    // The files are closed whole; now end as the signal that stopped the run would have.
    if (const int sig = travok::signal_pending()) travok::end_as_signal(sig);
    return status;
}
