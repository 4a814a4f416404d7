#pragma once
// One grid area as the core holds it: the edges and spacing of a regular grid
// of latitudes and longitudes, with both shift grids in memory. Read-only once
// made, so that any number of lookups share it.

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travok::core {

struct Grid {
    std::string name;     // the area's name, at most 15 characters
    double ARXMIN = 0.0;  // western edge, degrees east-positive
    double ARXMAX = 0.0;  // eastern edge
    double ARYMIN = 0.0;  // southern edge, degrees north
    double ARYMAX = 0.0;  // northern edge
    double ARDX = 0.0;    // column spacing, degrees
    double ARDY = 0.0;    // row spacing, degrees
    std::int32_t ARNCOL = 0;
    std::int32_t nrow = 0;
    // Row j (1 = southernmost), column i (1 = westernmost) at
    // [(j - 1) * ARNCOL + (i - 1)], arc-seconds.
    std::vector<float> las;  // latitude shifts, positive north
    std::vector<float> los;  // longitude shifts, positive west
};

// Every subgrid of an NTv2 file as a grid of its own, in the order in which
// areas are tried: the subgrids of each top-level subgrid of the file, in file
// order, each child before its parent (depth first), so that the first grid
// holding a point is the finest. Throws travok::Error with the words and the
// status of the failure. A relative path resolves against the folder dirfd.
std::vector<Grid> read_ntv2_grids(std::string_view path, int dirfd = AT_FDCWD);

}  // namespace travok::core
