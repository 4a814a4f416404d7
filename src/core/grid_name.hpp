#pragma once
// What the name of a grid says it is, the one rule every part of the program
// goes by: a file of subgrids read whole (NTv2 ".gsb", GeoTIFF ".tif" or
// ".tiff", in any case), or a pair of ".las"/".los" files named by their base
// name or by either file.

#include <string_view>

namespace travok::core {

// Whether a file name names an NTv2 file: it ends in ".gsb", in any case.
bool names_ntv2(std::string_view name);

// Whether a name is of a GeoTIFF file: it ends in ".tif" or ".tiff", in any case.
bool names_geotiff(std::string_view name);

// Whether a grid's name is of a file of subgrids (NTv2 or GeoTIFF) rather than a pair.
bool names_grid_file(std::string_view name);

// The base name of the pair a name means: the name without ".las" or ".los"
// when it names one file of the pair, else the name as it is.
std::string_view pair_base(std::string_view name);

}  // namespace travok::core
