#pragma once
// A whole dialogue run in a folder, its keyboard scripted.

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok::test {

struct RunResult {
    int status = -1;
    std::string screen;
};

// Runs the whole program in the folder, the keyboard giving these lines (each
// ended by a line feed) and then the end of input.
RunResult run_in(const TempDir& dir, const std::vector<std::string>& keyboard_lines);

}  // namespace travok::test
