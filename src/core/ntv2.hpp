#pragma once
// NTv2 grid-shift files, the format in which other geodetic tools exchange
// shift grids, read whole into the core's grids.
//
// An NTv2 file: an overview of 11 records of 16 bytes (an 8-byte key, an
// 8-byte value; integers take the first 4 bytes of the value), then per
// subgrid 11 header records and GS_COUNT node records of four 4-byte reals
// (latitude shift, longitude shift positive west, and their accuracies), then
// a record with the key "END". Angles and shifts are in the units GS_TYPE
// names, with longitudes positive west. Nodes start at the south-east corner
// and run westward along a row; rows run northward. Files come in either byte
// order; NUM_OREC = 11 tells which. A subgrid whose PARENT is not "NONE" is a
// finer grid inside the subgrid of that name.

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"
#include "core/grid_name.hpp"

namespace travok::core {

constexpr std::size_t NTV2_RECORD_BYTES = 16;
constexpr std::int32_t NTV2_HEADER_RECORDS = 11;  // the overview and every subgrid header
constexpr std::size_t NTV2_NODE_BYTES = 16;

struct Ntv2Subgrid {
    std::string name, parent, created, updated;  // 8 characters each, as stored
    // Edges and spacing in GS_TYPE units, longitudes positive west.
    double S_LAT = 0.0, N_LAT = 0.0, E_LONG = 0.0, W_LONG = 0.0, LAT_INC = 0.0, LONG_INC = 0.0;
    std::int32_t GS_COUNT = 0;
    std::uint64_t nodes_at = 0;  // byte offset of the first node record
    // The columns and rows that the edges and spacing give, rounded; their
    // product is GS_COUNT.
    std::int32_t columns = 0, rows = 0;
};

struct Ntv2File {
    bool big_endian = false;
    std::string gs_type, version, system_f, system_t;  // 8 characters each, as stored
    double MAJOR_F = 0.0, MINOR_F = 0.0, MAJOR_T = 0.0, MINOR_T = 0.0;
    std::vector<Ntv2Subgrid> subgrids;  // in file order
};

// An NTv2 file read whole: its headers, each subgrid as a core grid (grids[k]
// is subgrids[k]), and the order in which areas are tried: indices into
// both, the subgrids of each top-level subgrid in file order, depth first,
// each child before its parent.
struct Ntv2Contents {
    Ntv2File file;
    std::vector<Grid> grids;
    std::vector<std::size_t> order;
    // The tree of the subgrids, in file order: each one's children, and the
    // top-level subgrids.
    std::vector<std::vector<std::size_t>> children;
    std::vector<std::size_t> tops;
};

// Reads an NTv2 file: a regular file only, whose kind is checked before it is
// opened; every size its headers claim is checked against the file's before
// what it describes is read. Throws travok::Error, the words starting with the
// path: for a file that does not exist or cannot be read, with the system's
// error number (EISDIR for a folder, ESPIPE for a FIFO, a device or a socket);
// for a file that is no NTv2 file, is damaged or holds a subgrid the core
// cannot use, with status 5. A subgrid of more than GRID_MAX_NODES nodes is
// refused before any node is read. A relative path resolves against the
// folder dirfd.
Ntv2Contents read_ntv2(std::string_view path, int dirfd = AT_FDCWD);


// The areas of an NTv2 file's contents, in the order in which they are tried.
// Grids of other files that hold subgrids with parents (GeoTIFF grids) are
// brought into the same contents, so that one set of rules serves both.
std::vector<Grid> ntv2_areas(Ntv2Contents c);

// The tree of file.subgrids (Ntv2Contents::order, children and tops) from
// their names and parents: every name unique, every parent held, no circle
// of parents; otherwise throws travok::Error with status 5, the words
// starting with the path.
void ntv2_tree(std::string_view path, Ntv2Contents& c);

// A subgrid's grid without its nodes: its name, its header's edges and the
// nodes' extent in degrees east-positive, its spacing, columns and rows, as
// an NTv2 subgrid answers.
Grid ntv2_frame(const Ntv2File& file, const Ntv2Subgrid& s);

// Arc-seconds per GS_TYPE unit: 1, 60 or 3600; 0 for a type NTv2 does not have.
double seconds_per_unit(std::string_view gs_type);

// A text of the file as it is shown and used as a name: trailing blanks and
// NULs left off, characters that are not printable as '?'.
std::string ntv2_text(std::string s);

}  // namespace travok::core
