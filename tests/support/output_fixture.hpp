#pragma once
// A run's shared data over a scripted keyboard, a captured screen and a
// temporary folder, with the output file open as SETCON and ASKRUN leave it:
// for testing the writers of results one routine at a time.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/shared.hpp"

namespace travok::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

class OutputFixture : public ::testing::Test {
protected:
    OutputFixture();

    // The records of the output file "out", after closing it; each must end
    // with CR LF.
    std::vector<std::string> file_records();
    // The lines shown on the screen since the last call.
    std::vector<std::string> screen_lines();

    TempFolder folder;
    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh;
};

// How records show on the screen: without their first character.
std::vector<std::string> on_screen(const std::vector<std::string>& records);

}  // namespace travok::testing
