#pragma once
// A run's console in a test: a scripted keyboard, a captured screen and a
// temporary working folder, with the channel table set as at start-up.

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared.hpp"

namespace travok::test {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end; fd() is the folder handle relative names resolve against.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    void write_file(const std::string& name, std::string_view contents) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The screen output as shown, one element per line.
std::vector<std::string> lines_of(const std::string& shown);

// The keyboard holds the given lines (each ended by a line end); the channel
// table holds the fixed units 5, 6, 101, 102 and 103.
struct ScriptedConsole {
    explicit ScriptedConsole(const std::vector<std::string>& keyboard_lines);

    std::vector<std::string> screen_lines();
    // Whether every scripted line has been read.
    bool keyboard_used_up();

    TempDir dir;
    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh;
};

}  // namespace travok::test
