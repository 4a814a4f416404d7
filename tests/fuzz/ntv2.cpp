// An NTv2 file from arbitrary bytes, opened as a set of areas by the library
// and then used: the middle and two near-corner points of every area it gives
// are converted both ways. A file the library opens is then opened by a
// command-line run, `-g grid.gsb -f latlon`, on those points.
//
// Every input must end with the file refused (travok::Error, a damaged file
// having status 5) or with areas whose conversions are sound: a converted
// point is finite and its area is one of the set; the run ends with status 0
// or 3, never 1, and writes a line for each point.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "scratch.hpp"
#include "travok/travok.hpp"

namespace {

using namespace travok;
using fuzz::check;

void convert_at(const Areas& areas, double lat, double lon) {
    for (const Direction d : {Direction::to_nad83, Direction::to_nad27}) {
        const Conversion c = areas.convert(d, lat, lon);
        if (c.outcome == Outcome::converted) {
            check(std::isfinite(c.lat) && std::isfinite(c.lon), "a converted point is finite");
            check(c.area >= 0 && static_cast<std::size_t>(c.area) < areas.size(), "a point's area is one of the set");
        }
    }
}

std::string number(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 9);
    return std::string(buf, res.ptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& dir = fuzz::scratch();
    dir.clear();
    dir.write("grid.gsb", std::string_view(reinterpret_cast<const char*>(data), size));

    Areas areas;
    try {
        areas.add_ntv2(dir.file("grid.gsb"));
    } catch (const Error& e) {
        check(e.status() == 5, "a file that is there and readable is refused as damaged");
        return 0;
    }
    check(!areas.empty(), "an NTv2 file that opens gives at least one area");
    std::string stations;
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const Bounds b = areas.bounds(k);
        check(b.rows >= 2 && b.columns >= 2, "an area has at least two rows and two columns");
        for (const double f : {0.5, 0.000001, 0.999999}) {
            const double lat = b.south + f * (b.north - b.south), lon = b.west + f * (b.east - b.west);
            convert_at(areas, lat, lon);
            if (std::isfinite(lat) && std::isfinite(lon)) stations += number(lat) + " " + number(lon) + "\n";
        }
    }
    dir.write("in", stations);
    const std::vector<std::string_view> args = {"-q", "-f", "latlon", "-g", "grid.gsb", "-o", "out", "in"};
    std::ostringstream out, messages;
    const int status = run_command_line(args, out, messages, dir.fd(), -1, -1, -1);
    fuzz::show(messages.str(), status);
    check(status == 0 || status == 3, "a run opens every NTv2 file the library opens");
    const std::string written = dir.read("out");
    check(std::count(written.begin(), written.end(), '\n') == std::count(stations.begin(), stations.end(), '\n'),
          "the run writes a line for each point");
    return 0;
}
