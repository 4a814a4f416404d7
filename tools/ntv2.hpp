#pragma once
// NTv2 grid-shift files, the format other geodetic tools exchange shift grids
// in, read and written for TRAVOK's grid pairs.
//
// An NTv2 file: an overview of 11 records of 16 bytes (an 8-byte key, an
// 8-byte value; integers take the first 4 bytes of the value), then per
// subgrid 11 header records and GS_COUNT node records of four 4-byte reals
// (latitude shift, longitude shift positive west, and their accuracies), then
// a record with the key "END". Angles are in the units GS_TYPE names, with
// longitudes positive west. Nodes start at the south-east corner and run
// westward along a row; rows run northward. Files come in either byte order;
// NUM_OREC = 11 tells which.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool_io.hpp"

namespace travok::tool {

constexpr std::size_t NTV2_RECORD_BYTES = 16;
constexpr std::int32_t NTV2_HEADER_RECORDS = 11;  // the overview and every subgrid header
constexpr std::size_t NTV2_NODE_BYTES = 16;

struct Ntv2Subgrid {
    std::string name, parent, created, updated;  // 8 characters each, as stored
    // Edges and spacing in GS_TYPE units, longitudes positive west.
    double S_LAT = 0.0, N_LAT = 0.0, E_LONG = 0.0, W_LONG = 0.0, LAT_INC = 0.0, LONG_INC = 0.0;
    std::int32_t GS_COUNT = 0;
    std::uint64_t nodes_at = 0;  // byte offset of the first node record
};

struct Ntv2File {
    bool big_endian = false;
    std::string gs_type, version, system_f, system_t;  // 8 characters each, as stored
    double MAJOR_F = 0.0, MINOR_F = 0.0, MAJOR_T = 0.0, MINOR_T = 0.0;
    std::vector<Ntv2Subgrid> subgrids;
};

// Reads the overview and every subgrid header of an open NTv2 file, each only
// after its size was checked against the file's, and checks that every
// subgrid's nodes lie inside the file; no node is read. ToolError saying what
// does not parse.
Ntv2File read_ntv2(const InputFile& in, const std::string& path);
// The node records of one subgrid, GS_COUNT * 16 bytes.
std::vector<unsigned char> read_ntv2_nodes(const InputFile& in, const std::string& path, const Ntv2Subgrid& grid);

// Arc-seconds per GS_TYPE unit: 1, 60 or 3600; ToolError for another type.
double seconds_per_unit(std::string_view gs_type);

// One node of a subgrid, from its node records: c counted westward from the
// east edge, r northward from the south edge, both from 0. Shifts in GS_TYPE units.
struct Ntv2Node {
    float lat_shift = 0.0f, lon_shift = 0.0f;
};
Ntv2Node ntv2_node(std::span<const unsigned char> nodes, const Ntv2File& file, std::int64_t c, std::int64_t r,
                   std::int64_t columns);

// The column and row counts that the edges and spacing give, rounded.
// ToolError when the edges and spacing make no grid or when GS_COUNT is not
// their product.
struct Ntv2Shape {
    std::int64_t columns = 0, rows = 0;
};
Ntv2Shape ntv2_shape(const Ntv2Subgrid& grid);

// A single-subgrid NTv2 file in seconds, little-endian. Shifts are given
// column by column from the east edge within each row, rows from the south.
struct Ntv2Out {
    std::string sub_name;  // at most 8 characters
    double S_LAT = 0.0, N_LAT = 0.0, E_LONG = 0.0, W_LONG = 0.0, LAT_INC = 0.0, LONG_INC = 0.0;
    std::vector<float> lat_shift, lon_shift;  // arc-seconds, the longitude shift positive west
};
std::vector<unsigned char> ntv2_bytes(const Ntv2Out& grid);

// The subcommands.
int from_ntv2(std::span<const std::string_view> args);
int to_ntv2(std::span<const std::string_view> args);

}  // namespace travok::tool
