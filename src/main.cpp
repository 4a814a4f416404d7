// TRAVOK: datum conversion of survey stations between NAD 27 and NAD 83.
// Without arguments the program holds its dialogue; with arguments it
// converts one station file as the command line says, without a question.

#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "system/console.hpp"
#include "dialogue/dtmain.hpp"
#include "formats/parallel_loop.hpp"
#include "system/signals.hpp"

int main(int argc, char** argv) {
    // The console first: it holds the standard descriptors before anything else opens a file.
    travok::Console console;
    travok::catch_signals();
    int status = 0;
    if (argc <= 1) {
        // The dialogue's screen is standard output: a note on the setting goes to standard error.
        if (const std::string note = travok::thread_setting().note; !note.empty())
            console.messages << "travok: " << note << '\n' << std::flush;
        status = travok::DTMAIN(console.keyboard, console.screen, AT_FDCWD, console.input_fd(), console.output_fd());
    } else {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        status = travok::run_command_line(args, console.screen, console.messages, AT_FDCWD, console.input_fd(),
                                          console.output_fd(), console.error_fd());
    }
    // The files are closed whole; now end as the signal that stopped the run would have.
    if (const int sig = travok::signal_pending()) travok::end_as_signal(sig);
    return status;
}
