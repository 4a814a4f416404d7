/*
 * Tests a grid pair by running the engine's own OPENF on it with an in-memory keyboard and screen,
 * so the verdict and its messages are the engine's. Apart from that, it works out which part of an
 * area stations can reach, and reads a file's size and header without throwing for a file that
 * cannot be opened or parsed.
 */
#include "pair_check.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "tool_io.hpp"
#include "engine/shared.hpp"
#include "engine/catalog.hpp"

namespace travok::tool {

namespace {

// The folder of a base name, open for as long as a check runs, so that a base
// name longer than the 65 characters of an AREA.PAR entry is checked by its
// last part inside its folder.
class Folder {
public:
    // O_DIRECTORY makes the open fail on anything but a folder. A failure leaves -1, which the
    // caller must test for.
    explicit Folder(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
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
    // A shorter name is passed on whole and resolved from the current folder; only a longer one is
    // split.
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
    // Borrows the streams and the descriptor, so they are declared before it and outlive it.
    Shared sh(keyboard, screen, dir.fd());
    sh.ch.IUKEY = Records::KEYBOARD;
    sh.ch.IUSCR = Records::SCREEN;

    PairCheck check;
    Area& a = check.area;
    bool REFUSE = false;
    std::shared_ptr<core::Grid> grid;
    OPENF(sh, Text<65>(name), 1, true, REFUSE, area_list_entry(name), grid);
    a.grid = std::move(grid);
    sh.io.close_all_quietly();
    // The screen must be flushed before its text is taken below, or lines still held back would be
    // lost.
    sh.io.flush_screen();
    check.accepted = !REFUSE;
    std::istringstream shown(screen.str());
    for (std::string line; std::getline(shown, line);) check.box.push_back(line);
    return check;
}

Reach reach_of(double west, double east, double south, double north, std::int32_t rows) {
    constexpr double WEST_END = -360.0, GREENWICH = 0.0, EQUATOR = 0.0, POLE = 90.0;
    Reach r;
    // The negation also sends NaN edges here.
    if (!(rows >= 2 && west < east && south < north)) {
        r.why = "it holds no cell of 2 x 2 nodes";
        r.kind = Reach::no_cell;
        return r;
    }
    // The comparisons are strict, so an area that only touches a limit, such as one with west = 0,
    // counts as out of reach.
    if (!(west < GREENWICH && east > WEST_END && south < POLE && north > EQUATOR)) {
        const bool eastern = west >= GREENWICH, southern = north <= EQUATOR;
        r.why = std::string("it lies ") +
                (eastern && southern ? "east of Greenwich and south of the equator"
                 : eastern           ? "east of Greenwich"
                 : southern          ? "south of the equator"
                                     : "beyond 360 degrees west or 90 degrees north") +
                ", and stations give only north latitudes and west longitudes";
        r.kind = Reach::none;
        return r;
    }
    r.west = std::max(west, WEST_END);
    r.east = std::min(east, GREENWICH);
    r.south = std::max(south, EQUATOR);
    r.north = std::min(north, POLE);
    // Exact comparison works because max and min return one of their arguments unchanged. An area
    // from -10 to 5 degrees is clipped to -10 to 0 and becomes part.
    r.kind = r.west == west && r.east == east && r.south == south && r.north == north ? Reach::all : Reach::part;
    return r;
}

FileLook look_at(const std::string& path) {
    FileLook look;
    InputFile in;
    look.problem = try_open_input(path, in);
    if (!look.problem.empty()) return look;
    look.size = static_cast<std::uintmax_t>(in.size);
    // A file shorter than a header is no problem here: it ends as found, with has_header false.
    look.has_header = in.size >= static_cast<std::int64_t>(GRID_HEADER_BYTES);
    try {
        if (look.has_header) look.header = parse_grid_header(read_bytes(in, path, 0, GRID_HEADER_BYTES));
    } catch (const ToolError& e) {
        look.problem = e.what();
        return look;
    }
    look.found = true;
    return look;
}

}  // namespace travok::tool
