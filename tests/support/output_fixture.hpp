#pragma once
// A console with the output file "out" open as the set-up dialogue leaves it:
// for testing the writers of results one routine at a time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_shared.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {

class OutputFixture : public ::testing::Test {
protected:
    OutputFixture();

    // The records of the output file, after closing it.
    std::vector<std::string> file_records();
    // The lines shown on the screen since the last call.
    std::vector<std::string> screen_lines() { return console.take_screen(); }

    TempDir dir;
    ConsoleShared console{dir};
    Shared& sh = console.sh;
};

// How records show on the screen: without their first character.
std::vector<std::string> on_screen(const std::vector<std::string>& records);

}  // namespace travok::test
