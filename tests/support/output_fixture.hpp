#pragma once
// A run's shared data over a scripted keyboard, a captured screen and a
// temporary folder, with the output file open as SETCON and ASKRUN leave it:
// for testing the writers of results one routine at a time.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/shared.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {

class OutputFixture : public ::testing::Test {
protected:
    OutputFixture();

    // The records of the output file "out", after closing it.
    std::vector<std::string> file_records();
    // The lines shown on the screen since the last call.
    std::vector<std::string> screen_lines();

    TempDir dir;
    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh;
};

// How records show on the screen: without their first character.
std::vector<std::string> on_screen(const std::vector<std::string>& records);

}  // namespace travok::test
