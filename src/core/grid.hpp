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

// Where an NTv2 subgrid lies in its file, for the search among the subgrids.
// Offsets count grids in the list from this one; 0 is none.
struct Ntv2Place {
    double west = 0.0, east = 0.0, south = 0.0, north = 0.0;  // the header's edges, degrees east-positive
    std::int32_t child = 0;    // its first child
    std::int32_t sibling = 0;  // the next child of its parent, or the next top-level subgrid
    // On the first subgrid of a file in the list: how many follow from here
    // (itself included), and its first top-level subgrid.
    std::int32_t count = 0, top = 0;
};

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
    // A subgrid of an NTv2 file follows NTv2's rules, not a pair's: the edges
    // of its header, boundary included, select it (the first top-level
    // subgrid of the file that holds a point, then down the chain of its
    // children that hold it), and it converts what lies on or inside its
    // nodes; ARXMIN..ARXMAX and ARYMIN..ARYMAX are then the nodes' extent.
    bool ntv2 = false;
    Ntv2Place place;
};

// Every subgrid of an NTv2 file as a grid of its own, in the order in which
// they are listed: the subgrids of each top-level subgrid in file order, each
// child before its parent (depth first), placed for the search of NTv2's
// rules (Grid::ntv2); the list must stay whole and in this order among the
// areas. Throws travok::Error with the words and the status of the failure.
// A relative path resolves against the folder dirfd.
std::vector<Grid> read_ntv2_grids(std::string_view path, int dirfd = AT_FDCWD);

}  // namespace travok::core
