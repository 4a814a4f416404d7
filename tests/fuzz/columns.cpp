// Coordinate columns and CSV rows from arbitrary bytes: the station file of a
// whole command-line run in-process over one small fixed grid pair, with the
// output file in the scratch folder.
//
// Input: one control byte, then the station file. Control bits 0-1: the
// format (0 and 3 csv, 1 lonlat, 2 latlon); bit 2: NAD 83 to NAD 27; bit 3:
// --shifts; bits 4-5: no --separator, or ",", ";" or tab; bit 6: -d 3.
//
// Every input must end with status 0, 1 or 3 (never a usage status: the
// command line is always sound), leaving the grid files as they were; a
// run of lonlat or latlon that completes gives line for line what it read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "system/grid_writer.hpp"
#include "command_line/command_line.hpp"
#include "scratch.hpp"

namespace {

using namespace travok;
using fuzz::check;

struct Fixture {
    fuzz::Scratch& dir;
    std::string las, los;

    Fixture() : dir(fuzz::scratch()) {
        GridPair p;
        p.lon0 = -100.0;
        p.lat0 = 30.0;
        p.dlon = 0.5;
        p.dlat = 0.5;
        p.ncol = 23;
        p.nrow = 11;
        p.las = synthetic_latitude_shift;
        p.los = synthetic_longitude_shift;
        write_grid_pair(dir.file("area"), p);
        las = dir.read("area.las");
        los = dir.read("area.los");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Fixture& fx = fixture();
    fx.dir.clear({"area.las", "area.los"});
    const std::uint8_t control = data[0];
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    fx.dir.write("in", input);

    static const char* const formats[] = {"csv", "lonlat", "latlon", "csv"};
    const std::string_view format = formats[control & 3];
    std::vector<std::string_view> args = {"-q", "-f", format, "-g", "area", "-o", "out"};
    if (control & 4) args.push_back("-r");
    if ((control & 8) && format == "csv") args.push_back("--shifts");
    static const char* const separators[] = {nullptr, ",", ";", "\t"};
    if (const char* s = separators[(control >> 4) & 3]; s && format == "csv")
        args.insert(args.end(), {"--separator", s});
    if (control & 64) args.insert(args.end(), {"-d", "3"});
    args.push_back("in");

    std::ostringstream out, messages;
    const int status = run_command_line(args, out, messages, fx.dir.fd(), -1, -1, -1);
    fuzz::show(messages.str(), status);
    check(status == 0 || status == 1 || status == 3, "a sound command line ends with status 0, 1 or 3");
    check(fx.dir.read("area.las") == fx.las && fx.dir.read("area.los") == fx.los, "a run never changes a grid file");
    if (status != 1 && format != "csv") {
        const std::string written = fx.dir.read("out");
        check(std::count(written.begin(), written.end(), '\n') == std::count(input.begin(), input.end(), '\n'),
              "coordinate columns are written line for line");
    }
    return 0;
}
