#pragma once
// A console for routines called on their own: a scripted keyboard, a captured
// screen and a temporary working folder, with the channel table set as at
// start-up.

#include <sstream>
#include <string>
#include <vector>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {

using Lines = std::vector<std::string>;
// The lines of a, then those of b: an expected screen is put together from
// the questions and messages it shows.
Lines operator+(Lines a, const Lines& b);

// The keyboard holds the given lines (each ended by a line feed) and then the
// end of input; the channel table, CARD, the run state and the accumulators
// are as start-up leaves them.
struct ScriptedConsole {
    explicit ScriptedConsole(const std::vector<std::string>& keyboard_lines);

    // The screen output as shown, one element per line.
    std::vector<std::string> screen_lines();
    // Whether every scripted line has been read.
    bool keyboard_used_up();

    TempDir dir;
    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh;
    RunState rs;
    Accumulators acc;
};

}  // namespace travok::test
