// travok-grid info: what a grid pair holds and whether TRAVOK opens it. The
// verdict is the program's own: the pair is opened by the catalog routine
// of the program, and a refusal shows the very box the program would show.

#include <cstdio>
#include <limits>
#include <string>

#include "commands.hpp"
#include "core/grid_name.hpp"
#include "core/geotiff.hpp"
#include "geotiff_commands.hpp"
#include "info.hpp"
#include "pair_check.hpp"
#include "tool_io.hpp"

namespace travok::tool {

namespace {

void usage() {
    std::fputs(
        "usage: travok-grid info BASE\n"
        "       travok-grid info FILE.tif   (a GeoTIFF grid file: see info FILE.tif --help)\n"
        "\n"
        "Shows the headers and sizes of BASE.las and BASE.los, and whether TRAVOK\n"
        "opens the pair: its edges, spacing, columns and rows and what each front\n"
        "end reaches of it when it does (a point converts strictly inside a pair's\n"
        "edges; stations, formats 1 to 3 and the dialogue, give only north latitudes\n"
        "and west longitudes), the message TRAVOK shows when it does not. BASE may\n"
        "be given with its .las or .los ending. Exit status 0\n"
        "when TRAVOK opens the pair, 1 when it refuses it.\n",
        stdout);
}

// The size a file with this header must have at least, or why no size will do.
std::string needed_size(const GridHeader& h) {
    // This test comes first, so a zero or negative NCOL is answered here and is not turned into an
    // unsigned record length below.
    if (h.NCOL < GRID_MIN_NCOL) return "NCOL is below 23: record 1 cannot hold the header";
    const auto L = static_cast<std::uint64_t>(grid_record_bytes(h.NCOL));
    // One record for the header and one per row. A zero or negative NROW counts as no rows, so
    // there is at least one record and the division below cannot be by zero.
    const std::uint64_t records = static_cast<std::uint64_t>(h.NROW > 0 ? h.NROW : 0) + 1;
    // Dividing the limit instead of multiplying first finds the overflow before it happens. With
    // records of 100 bytes and NROW 10 there are 11 records, and the text says 1100 bytes.
    if (L > std::numeric_limits<std::uint64_t>::max() / records) return "its rows would need more than 2^64 bytes";
    return "its records of " + std::to_string(L) + " bytes need " + std::to_string(L * records) + " bytes";
}

void show_file(const std::string& path) {
    // Three outcomes, tested in order: unreadable, readable but too short, and readable with a
    // header. The header fields are used only after has_header has been tested.
    const FileLook look = look_at(path);
    if (!look.found) {
        std::printf("%s: cannot be read: %s\n", path.c_str(), look.problem.c_str());
        return;
    }
    std::printf("%s: %ju bytes\n", path.c_str(), look.size);
    if (!look.has_header) {
        std::printf("  too short for the 96-byte header\n");
        return;
    }
    const GridHeader& h = look.header;
    std::printf("  title   '%s'\n", shown(h.GTITLE).c_str());
    std::printf("  tag     '%s'\n", shown(h.GTAG).c_str());
    std::printf("  NCOL %d  NROW %d  NAUX %d\n", h.NCOL, h.NROW, h.NAUX);
    std::printf("  XORIG %s  XSPACE %s  YORIG %s  YSPACE %s  RAUX %s\n", shortest(h.XORIG).c_str(),
                shortest(h.XSPACE).c_str(), shortest(h.YORIG).c_str(), shortest(h.YSPACE).c_str(),
                shortest(h.RAUX).c_str());
    std::printf("  %s\n", needed_size(h).c_str());
}

}  // namespace

int info(std::span<const std::string_view> args) {
    // A GeoTIFF grid file is described by its own command.
    for (const std::string_view a : args)
        if (core::names_geotiff(a)) return geotiff_info(args);
    std::string base;
    if (const auto status = one_operand(args, "info", "BASE", usage, base)) return *status;
    if (!base.empty()) base = std::string(core::pair_base(base));
    if (base.empty()) {
        std::fprintf(stderr, "travok-grid info: no BASE given (try --help)\n");
        return USAGE;
    }

    PairCheck check;
    try {
        check = check_pair(base);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "travok-grid info: %s\n", e.what());
        return FAILED;
    }
    show_file(base + ".las");
    show_file(base + ".los");
    if (!check.accepted) {
        std::printf("TRAVOK refuses this pair. It shows:\n");
        for (const std::string& line : check.box) std::printf("%s\n", line.c_str());
        return FAILED;
    }
    const core::Grid& a = *check.area.grid;
    std::printf("TRAVOK opens this pair:\n");
    // The origin and the spacing are single-precision header fields; the far edges are computed from them.
    std::printf("  longitude %s to %s, latitude %s to %s (degrees, east-positive)\n",
                shortest(static_cast<float>(a.ARXMIN)).c_str(), degrees7(a.ARXMAX).c_str(),
                shortest(static_cast<float>(a.ARYMIN)).c_str(), degrees7(a.ARYMAX).c_str());
    std::printf("  spacing %s by %s degrees, %d columns, %d rows\n", shortest(static_cast<float>(a.ARDX)).c_str(),
                shortest(static_cast<float>(a.ARDY)).c_str(), a.ARNCOL, a.nrow);
    const Reach reach = reach_of(a.ARXMIN, a.ARXMAX, a.ARYMIN, a.ARYMAX, a.nrow);
    // A pair converts only strictly inside its edges; the column formats, the
    // library and the layers take any longitude and latitude, stations
    // (formats 1 to 3 and the dialogue) only north and west ones.
    if (reach.kind == Reach::no_cell) {
        std::printf("  converts no point: %s\n", reach.why.c_str());
        return OK;
    }
    std::printf("  converts points strictly inside these edges; a point on an edge is outside the pair\n");
    switch (reach.kind) {
    case Reach::all:
        std::printf("  every front end reaches all of its inside, stations (formats 1 to 3 and the dialogue) too\n");
        break;
    case Reach::part:
        std::printf("  the column formats, the library and the layers reach all of its inside; stations (formats 1 to 3 and "
                    "the dialogue) only its part west of Greenwich and north of the equator: longitude %s to %s, "
                    "latitude %s to %s\n",
                    degrees7(reach.west).c_str(), degrees7(reach.east).c_str(), degrees7(reach.south).c_str(),
                    degrees7(reach.north).c_str());
        break;
    case Reach::none:
    case Reach::no_cell:
        std::printf("  the column formats, the library and the layers reach all of its inside; stations (formats 1 to 3 and "
                    "the dialogue) none of it: %s\n",
                    reach.why.c_str());
        break;
    }
    return OK;
}

}  // namespace travok::tool
