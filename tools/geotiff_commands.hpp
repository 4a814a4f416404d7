#pragma once
// GeoTIFF grid files and NTv2 files converted into each other, and what a
// GeoTIFF grid file holds. The files are read by the conversion core
// (core/geotiff.hpp), so that the tool and the program read them alike.

#include <span>
#include <string_view>
#include <vector>

#include "core/ntv2.hpp"

namespace travok::tool {

// A GeoTIFF grid file of every subgrid of read contents, in their order,
// through libtiff. ToolError when it cannot be written.
std::vector<unsigned char> geotiff_bytes(const core::Ntv2Contents& c);

// convert IN OUT: between NTv2 and GeoTIFF grid files.
int convert(std::span<const std::string_view> args);
// info FILE.tif.
int geotiff_info(std::span<const std::string_view> args);

}  // namespace travok::tool
