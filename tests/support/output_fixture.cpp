#include "support/output_fixture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <fstream>
#include <iterator>

namespace travok::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "travok-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fd_ = open(path_.c_str(), O_DIRECTORY | O_RDONLY);
    if (fd_ < 0) throw std::runtime_error("cannot open the temporary folder");
}

TempFolder::~TempFolder() {
    if (fd_ >= 0) close(fd_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

OutputFixture::OutputFixture() : sh(keyboard, screen, folder.fd()) {
    sh.ch.IUKEY = 5;
    sh.ch.IUSCR = 6;
    sh.ch.IUOUT = 101;
    sh.ch.IUIN = 102;
    sh.ch.IUAPR = 103;
    EXPECT_EQ(sh.io.open_output(sh.ch.IUOUT, "out"), 0);
}

std::vector<std::string> OutputFixture::file_records() {
    sh.io.close(sh.ch.IUOUT);
    std::ifstream in(folder.path() / "out", std::ios::binary);
    const std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < contents.size()) {
        const std::size_t end = contents.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "last record has no CR LF: '" << contents.substr(start) << "'";
            records.push_back(contents.substr(start));
            break;
        }
        records.push_back(contents.substr(start, end - start));
        start = end + 2;
    }
    return records;
}

std::vector<std::string> OutputFixture::screen_lines() {
    sh.io.flush_screen();
    const std::string shown = screen.str();
    screen.str("");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < shown.size()) {
        const std::size_t end = shown.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "last screen line has no line end: '" << shown.substr(start) << "'";
            lines.push_back(shown.substr(start));
            break;
        }
        lines.push_back(shown.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> on_screen(const std::vector<std::string>& records) {
    std::vector<std::string> lines;
    for (const std::string& r : records) lines.push_back(r.empty() ? r : r.substr(1));
    return lines;
}

}  // namespace travok::testing
