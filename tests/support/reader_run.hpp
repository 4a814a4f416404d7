#pragma once
// A station reader at work outside a whole run: the channel table set as at
// the start of a run, a scripted keyboard, a captured screen, and station and
// output files in a temporary folder.

#include <string>
#include <string_view>
#include <vector>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "support/console_shared.hpp"
#include "support/temp_dir.hpp"
#include "system/stops.hpp"

namespace travok::test {

class ReaderRun {
public:
    // typed: the keyboard's whole input, line ends included.
    explicit ReaderRun(std::string typed = "");

    // Writes the station file and opens it as the input data file.
    void station_file(std::string_view contents);
    // Opens the output file, for readers that pass records through.
    void output_file();
    // Closes the output file and gives its records (CR LF taken off).
    std::vector<std::string> output_records();

    // Clears EOD and SKIP, as the station loop does, and calls the reader.
    template <typename Reader>
    Station& next(Reader reader) {
        st.EOD = false;
        st.SKIP = false;
        reader(sh, st);
        return st;
    }
    // The screen so far, line by line; then the screen starts afresh.
    std::vector<std::string> take_screen() { return console.take_screen(); }

    TempDir dir;
    ConsoleShared console;
    Shared& sh;
    Station st;
};

// The message of the stop a call ends in; empty when it returns.
template <typename F>
std::string stop_message_of(F call) {
    try {
        call();
    } catch (const Stop& stop) {
        return stop.message;
    }
    return {};
}

}  // namespace travok::test
