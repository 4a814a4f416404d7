// A whole run in-process on arbitrary keyboard lines and an arbitrary station
// file, over two small fixed grid areas written once. The keyboard lines come
// first; a line "%%" ends them, and what follows it is the station file
// "TESLY" (the default input name), read in whatever format the typed
// answers choose. A second line "%%" ends the station file, and what follows
// it is an area list AREA.PAR. A "/" typed or listed becomes "_", so that no
// name the run opens lies outside the scratch folder.
//
// Every input must end (the fuzzer's time bound per input catches a run that
// does not), with status 0 or 1, leaving the grid files as they were.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "system/grid_writer.hpp"
#include "dialogue/dtmain.hpp"
#include "scratch.hpp"

namespace {

using namespace travok;
using fuzz::check;

struct Fixture {
    fuzz::Scratch& dir;
    std::string conus_las, conus_los, hawaii_las, hawaii_los;

    Fixture() : dir(fuzz::scratch()) {
        // Two areas a run finds among its default ones: one over part of the
        // middle west, one over the islands, both small and smooth.
        GridPair conus;
        conus.lon0 = -100.0;
        conus.lat0 = 30.0;
        conus.ncol = 23;
        conus.nrow = 11;
        conus.las = synthetic_latitude_shift;
        conus.los = synthetic_longitude_shift;
        write_grid_pair(dir.file("conus"), conus);
        GridPair hawaii = conus;
        hawaii.lon0 = -160.5;
        hawaii.lat0 = 18.5;
        hawaii.dlon = 0.25;
        hawaii.dlat = 0.5;
        hawaii.nrow = 9;
        write_grid_pair(dir.file("hawaii"), hawaii);
        conus_las = dir.read("conus.las");
        conus_los = dir.read("conus.los");
        hawaii_las = dir.read("hawaii.las");
        hawaii_los = dir.read("hawaii.los");
    }

    bool grids_intact() const {
        return dir.read("conus.las") == conus_las && dir.read("conus.los") == conus_los &&
               dir.read("hawaii.las") == hawaii_las && dir.read("hawaii.los") == hawaii_los;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The text up to a line "%%" (the whole text without one); rest keeps what
// follows the line.
std::string_view cut_part(std::string_view& rest) {
    const std::string_view mark = "%%\n";
    std::size_t end = 0, next = 0;
    if (rest.rfind(mark, 0) == 0) {
        next = mark.size();
    } else if (const std::size_t at = rest.find("\n%%\n"); at != std::string_view::npos) {
        end = at + 1;
        next = end + mark.size();
    } else {
        end = next = rest.size();
    }
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(next);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& fx = fixture();
    fx.dir.clear({"conus.las", "conus.los", "hawaii.las", "hawaii.los"});

    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string typed(cut_part(rest));
    const std::string_view stations = cut_part(rest);
    std::string areas(rest);
    for (std::string* text : {&typed, &areas})
        for (char& c : *text)
            if (c == '/') c = '_';
    fx.dir.write("TESLY", stations);
    if (!areas.empty()) fx.dir.write("AREA.PAR", areas);

    std::istringstream keyboard(typed);
    std::ostringstream screen;
    const int status = DTMAIN(keyboard, screen, fx.dir.fd());
    fuzz::show(screen.str(), status);
    check(status == 0 || status == 1, "a run ends with status 0 or 1");
    check(fx.grids_intact(), "a run never changes a grid file");
    return 0;
}
