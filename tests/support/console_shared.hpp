#pragma once
// A Shared over a scripted keyboard and a captured screen, its files in a
// temporary folder, the channel table set as at the start of a run.

#include <sstream>
#include <string>
#include <vector>

#include "engine/shared.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {

struct ConsoleShared {
    // typed: the keyboard input, lines ended by line feeds.
    explicit ConsoleShared(const TempDir& dir, std::string typed = "");

    // The screen so far, line by line; cleared by take_screen.
    std::vector<std::string> screen_lines();
    std::vector<std::string> take_screen();

    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh;
};

}  // namespace travok::test
