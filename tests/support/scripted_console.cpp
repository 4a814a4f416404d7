#include "support/scripted_console.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace travok::test {

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "travok-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open folder");
}

TempDir::~TempDir() {
    if (fd_ >= 0) ::close(fd_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(const std::string& name, std::string_view contents) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + name);
}

std::string TempDir::read_file(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::string& name) const {
    return std::filesystem::exists(path_ / name);
}

std::vector<std::string> lines_of(const std::string& shown) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < shown.size()) {
        const std::size_t end = shown.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(shown.substr(start));
            break;
        }
        lines.push_back(shown.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

ScriptedConsole::ScriptedConsole(const std::vector<std::string>& keyboard_lines)
    : keyboard(joined(keyboard_lines)), sh(keyboard, screen, dir.fd()) {
    sh.ch.IUKEY = 5;
    sh.ch.IUSCR = 6;
    sh.ch.IUOUT = 101;
    sh.ch.IUIN = 102;
    sh.ch.IUAPR = 103;
}

std::vector<std::string> ScriptedConsole::screen_lines() {
    sh.io.flush_screen();
    return lines_of(screen.str());
}

bool ScriptedConsole::keyboard_used_up() {
    return keyboard.peek() == std::char_traits<char>::eof();
}

}  // namespace travok::test
