#pragma once
// What the fuzz targets share: a scratch folder for the files of one input,
// and a hard stop for a property that does not hold.

#include <initializer_list>
#include <string>
#include <string_view>

namespace travok::fuzz {

// A folder of its own under TMPDIR (or /tmp), removed at exit. Files are
// named relative to it, so nothing a target does reaches beyond it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    void write(std::string_view name, std::string_view contents) const;
    std::string read(std::string_view name) const;
    // Removes every entry but the named ones.
    void clear(std::initializer_list<std::string_view> keep = {}) const;

private:
    std::string path_;
    int fd_ = -1;
};

// The one scratch folder of a fuzzing process.
Scratch& scratch();

// With TRAVOK_FUZZ_SHOW set, writes a run's screen and status to the error
// stream: for looking at what a finding (or a seed) does.
void show(std::string_view screen, int status);

// A property of the program that does not hold: aborts, so that the fuzzer
// keeps the input as a finding.
[[noreturn]] void broken(const char* what);
inline void check(bool ok, const char* what) {
    if (!ok) broken(what);
}

}  // namespace travok::fuzz
