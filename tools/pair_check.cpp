#include "pair_check.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tool_io.hpp"
#include "common/shared.hpp"
#include "grid/catalog.hpp"

namespace travok::tool {

namespace {

// The folder of a base name, open for as long as a check runs, so that a base
// name longer than the 65 characters of an AREA.PAR entry is checked by its
// last part inside its folder.
class Folder {
public:
    explicit Folder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

constexpr std::size_t BASE_NAME_CHARS = 65;

}  // namespace

PairCheck check_pair(std::string_view base) {
    if (trimmed(base).empty()) throw ToolError("the base name is blank");
    std::string name(base);
    std::string folder = ".";
    if (name.size() > BASE_NAME_CHARS) {
        const std::filesystem::path p(name);
        folder = p.parent_path().empty() ? "." : p.parent_path().string();
        name = p.filename().string();
        if (name.size() > BASE_NAME_CHARS)
            throw ToolError("the file name '" + name + "' is longer than the 65 characters TRAVOK takes");
    }
    const Folder dir(folder);
    if (dir.fd() < 0) throw ToolError("cannot open the folder " + folder + ": " + std::strerror(errno));

    std::istringstream keyboard;
    std::ostringstream screen;
    Shared sh(keyboard, screen, dir.fd());
    sh.ch.IUKEY = Records::KEYBOARD;
    sh.ch.IUSCR = Records::SCREEN;

    PairCheck check;
    Area& a = check.area;
    bool REFUSE = false;
    OPENF(sh, Text<65>(name), 1, true, REFUSE, a.ARDX, a.ARDY, a.ARXMAX, a.ARXMIN, a.ARYMAX, a.ARYMIN, a.ARNCOL,
          area_list_entry(name), a.nrow, a.las, a.los);
    sh.io.close_all_quietly();
    sh.io.flush_screen();
    check.accepted = !REFUSE;
    std::istringstream shown(screen.str());
    for (std::string line; std::getline(shown, line);) check.box.push_back(line);
    return check;
}

FileLook look_at(const std::string& path) {
    FileLook look;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        look.problem = "a folder, not a file";
        return look;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        look.problem = std::strerror(errno);
        return look;
    }
    std::vector<unsigned char> head(GRID_HEADER_BYTES);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    look.has_header = in.gcount() == static_cast<std::streamsize>(head.size());
    if (look.has_header) look.header = parse_grid_header(head);
    look.size = std::filesystem::file_size(path, ec);
    if (ec) {
        look.problem = ec.message();
        return look;
    }
    look.found = true;
    return look;
}

}  // namespace travok::tool
