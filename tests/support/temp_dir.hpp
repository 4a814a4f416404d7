#pragma once
// Test helpers: a temporary folder that removes itself, whole runs executed
// in-process with scripted keyboard lines, and record splitting.

#include <string>
#include <string_view>
#include <vector>

namespace travok::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

    void write(std::string_view name, std::string_view contents) const;
    std::string read(std::string_view name) const;
    bool exists(std::string_view name) const;

    // Files of other kinds, made here and never opened by the tests. Each
    // fails the test when it cannot be made, except device(), which needs
    // privileges: false when it is refused.
    void fifo(std::string_view name) const;
    void symlink(std::string_view name, std::string_view target) const;
    void socket(std::string_view name) const;
    // A character device with the numbers of the null device, which a fault
    // that did open it could not harm.
    bool device(std::string_view name) const;
    // The contents, then a hole up to `size` bytes: a sparse file.
    void sparse(std::string_view name, std::string_view contents, long long size) const;

private:
    std::string path_;
    int fd_ = -1;
};

// The lines of a text, split at "\n" (a final line feed ends the last line).
std::vector<std::string> lines_of(std::string_view text);
// The records of a file: split at CR LF; fails the test on a line without CR.
std::vector<std::string> records_of(std::string_view file_text);

}  // namespace travok::test
