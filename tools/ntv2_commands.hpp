#pragma once
// NTv2 grid-shift files turned into TRAVOK's grid pairs and back. The files
// are read by the conversion core (core/ntv2.hpp, where the format is
// described), so that the tool and the program read them alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ntv2.hpp"

namespace travok::tool {

using core::NTV2_HEADER_RECORDS;
using core::NTV2_NODE_BYTES;
using core::NTV2_RECORD_BYTES;

// A single-subgrid NTv2 file in seconds, little-endian. Shifts are given
// column by column from the east edge within each row, rows from the south.
struct Ntv2Out {
    std::string sub_name;  // at most 8 characters
    double S_LAT = 0.0, N_LAT = 0.0, E_LONG = 0.0, W_LONG = 0.0, LAT_INC = 0.0, LONG_INC = 0.0;
    std::vector<float> lat_shift, lon_shift;  // arc-seconds, the longitude shift positive west
};
std::vector<unsigned char> ntv2_bytes(const Ntv2Out& grid);

// An NTv2 file in seconds, little-endian, of every subgrid of read contents
// (of an NTv2 or a GeoTIFF file) in their order, with their names and
// parents; the overview's datums and ellipsoids where the contents have none
// are NAD 27 to NAD 83. No accuracies: they are written as 0.
std::vector<unsigned char> ntv2_file_bytes(const core::Ntv2Contents& c);

// The subcommands.
int from_ntv2(std::span<const std::string_view> args);
int to_ntv2(std::span<const std::string_view> args);

}  // namespace travok::tool
