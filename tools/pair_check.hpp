#pragma once
// Whether TRAVOK opens a grid pair, decided by the program's own catalog
// routine, so that the tool and the program can never disagree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_table.hpp"
#include "system/grid_units.hpp"

namespace travok::tool {

struct PairCheck {
    bool accepted = false;
    // The screen lines the program shows about the pair when it refuses it (a
    // message box); empty when it opens the pair.
    std::vector<std::string> box;
    // The area entry the program makes of an accepted pair: edges and spacing
    // in degrees (longitude east-positive), row length, rows and both grids.
    Area area;
};

// Opens BASE.las and BASE.los as the first area of a run, quoting in any box
// the AREA.PAR entry that would name the pair.
PairCheck check_pair(std::string_view base);

// Which part of an area stations can reach. TRAVOK takes latitudes 0 to 90
// north and longitudes 0 to 360 west: -360 to 0 in the east-positive degrees
// of the edges. A point must lie strictly inside the area, in a cell of 2 x 2
// nodes: with fewer than 2 rows, or edges crossed by a negative spacing, there is none.
struct Reach {
    // none: stations reach no part, though the other front ends reach it all;
    // no_cell: no front end converts any point in it.
    enum Kind { all, part, none, no_cell } kind = no_cell;
    double west = 0.0, east = 0.0, south = 0.0, north = 0.0;  // the part, degrees, east-positive
    std::string why;  // for none: where the area lies
};
Reach reach_of(double west, double east, double south, double north, std::int32_t rows);

// The header of one grid file as far as the file holds one, and its size.
struct FileLook {
    bool found = false;       // the file is a regular file and could be read
    std::string problem;      // why not, when not found
    std::uintmax_t size = 0;  // bytes
    bool has_header = false;  // at least the 96 header bytes
    GridHeader header;
};
FileLook look_at(const std::string& path);

}  // namespace travok::tool
