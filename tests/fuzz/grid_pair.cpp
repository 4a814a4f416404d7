// A grid pair from arbitrary bytes, opened by a whole run as the area the
// catalog finds first, then used: three stations of a Free Format Type 1 file
// placed by what the header says (the middle of the grid and near two of its
// corners) are converted, reported and summed up.
//
// Input: one control byte, then the file bytes. Control bit 0: convert NAD 83
// to NAD 27. Bit 1: both files are the same bytes; otherwise the next two
// bytes (little-endian) say how many of the rest are the ".las" file, and the
// others are the ".los" file.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "system/grid_units.hpp"
#include "dialogue/dtmain.hpp"
#include "scratch.hpp"

namespace {

using namespace travok;
using fuzz::check;

std::string number(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 9);
    return std::string(buf, res.ptr);
}

// A Free Format Type 1 record: the name in columns 1-40, the latitude and the
// longitude (positive west) from column 41. A place the header cannot give
// falls back to one in the usual test areas.
std::string station(std::string name, const GridHeader* h, double f) {
    double lat = 35.5, west = 90.5;
    if (h) {
        const double y = static_cast<double>(h->YORIG) + f * (h->NROW - 1.0) * static_cast<double>(h->YSPACE);
        const double x = static_cast<double>(h->XORIG) + f * (h->NCOL - 1.0) * static_cast<double>(h->XSPACE);
        if (std::isfinite(y) && y >= 0.0 && y <= 90.0) lat = y;
        if (std::isfinite(x) && -x >= 0.0 && -x <= 360.0) west = -x;
    }
    name.resize(40, ' ');
    return name + number(lat) + " " + number(west) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const fuzz::Scratch& dir = fuzz::scratch();
    dir.clear();
    const std::uint8_t control = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view las = rest, los = rest;
    if (!(control & 2)) {
        if (rest.size() < 2) return 0;
        const std::size_t n = static_cast<std::uint8_t>(rest[0]) | (static_cast<std::size_t>(static_cast<std::uint8_t>(rest[1])) << 8);
        const std::string_view files = rest.substr(2);
        las = files.substr(0, std::min(n, files.size()));
        los = files.substr(las.size());
    }
    dir.write("conus.las", las);
    dir.write("conus.los", los);

    GridHeader header;
    const bool has_header = las.size() >= GRID_HEADER_BYTES;
    if (has_header)
        header = parse_grid_header(std::span(reinterpret_cast<const unsigned char*>(las.data()), las.size()));
    const GridHeader* h = has_header ? &header : nullptr;
    dir.write("TESLY", station("MIDDLE", h, 0.5) + station("NORTH EAST", h, 0.999999) +
                           station("SOUTH WEST", h, 0.000001));

    const std::string typed = std::string("\n\n\n") + ((control & 1) ? "n" : "y") + "\n\ny\n\n1\ny\n";
    std::istringstream keyboard(typed);
    std::ostringstream screen;
    const int status = DTMAIN(keyboard, screen, dir.fd());
    fuzz::show(screen.str(), status);
    // With no usable area the run ends after the catalog; else it converts what it can.
    check(status == 0, "a run on any grid pair ends normally");
    return 0;
}
