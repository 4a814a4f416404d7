#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/dtmain.hpp"

namespace travok::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/travok-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TempDir::~TempDir() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ec;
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

RunResult run_in(const TempDir& dir, const std::vector<std::string>& keyboard_lines) {
    std::string typed;
    for (const auto& l : keyboard_lines) typed += l + "\n";
    std::istringstream keyboard(typed);
    std::ostringstream screen;
    RunResult r;
    r.status = DTMAIN(keyboard, screen, dir.fd());
    r.screen = screen.str();
    return r;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t at = 0;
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
        if (!r.empty() && r.back() == '\r') r.pop_back();
    }
    return out;
}

}  // namespace travok::test
