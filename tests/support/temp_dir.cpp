/*
 * Gives a test its own folder under TMPDIR or /tmp and fills it with plain files and with special
 * kinds such as FIFOs and sockets. The constructor makes the folder and opens a descriptor on it,
 * the helpers build their paths from its name, and the destructor closes the descriptor and
 * removes the folder with its contents. lines_of and records_of split text for comparison.
 */
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace travok::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/travok-test-XXXXXX";
    // mkdtemp replaces the X's in templ itself, so the path is taken only after the call.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TempDir::~TempDir() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view contents) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(std::string_view name) const { return std::filesystem::exists(file(name)); }

void TempDir::fifo(std::string_view name) const {
    ASSERT_EQ(::mkfifo(file(name).c_str(), 0644), 0) << name << ": " << std::strerror(errno);
}

void TempDir::symlink(std::string_view name, std::string_view target) const {
    ASSERT_EQ(::symlink(std::string(target).c_str(), file(name).c_str()), 0) << name << ": " << std::strerror(errno);
}

void TempDir::socket(std::string_view name) const {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0) << std::strerror(errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = file(name);
    // Strictly less leaves a byte for the ending zero that the copy below takes along: a sun_path
    // of 108 bytes holds 107 characters.
    ASSERT_LT(path.size(), sizeof addr.sun_path) << "the folder's path is too long for a socket";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // close may change errno, so bind's error is saved first. The bound name stays in the folder
    // after the close.
    const int err = errno;
    ::close(s);
    ASSERT_EQ(bound, 0) << name << ": " << std::strerror(err);
}

bool TempDir::device(std::string_view name) const {
    return ::mknod(file(name).c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
}

void TempDir::sparse(std::string_view name, std::string_view contents, long long size) const {
    write(name, contents);
    ASSERT_EQ(::truncate(file(name).c_str(), static_cast<off_t>(size)), 0) << name << ": " << std::strerror(errno);
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // "a\n\nb\n" gives "a", "" and "b"; an empty text gives no lines.
    while (at < text.size()) {
        const auto nl = text.find('\n', at);
        if (nl == std::string_view::npos) {
            out.emplace_back(text.substr(at));
            break;
        }
        out.emplace_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

std::vector<std::string> records_of(std::string_view file_text) {
    std::vector<std::string> out = lines_of(file_text);
    for (auto& r : out) {
        EXPECT_TRUE(!r.empty() && r.back() == '\r') << "record without CR LF: '" << r << "'";
        // Tested again because EXPECT_TRUE lets the loop go on: a line without CR is kept whole.
        if (!r.empty() && r.back() == '\r') r.pop_back();
    }
    return out;
}

}  // namespace travok::test
