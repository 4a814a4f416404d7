#pragma once
// GeoTIFF shift grids of the profile the PROJ tools use for horizontal
// offsets, read whole through libtiff into the same subgrids an NTv2 file
// gives, so that the rules of subgrids with parents serve both alike.
//
// One grid per image of full resolution (reduced-resolution images are
// skipped); its samples are found by the DESCRIPTION items of the
// GDAL_METADATA tag ("latitude_offset", "longitude_offset"; without any
// description, the first two samples), with UNITTYPE "arc-second" (the
// default) or "degree", the longitude offset positive east unless its
// positive_value is "west", and optional SCALE and OFFSET. GeoKeys must name
// a geographic system in degrees; nodes lie at the tie point for PixelIsPoint
// and half a cell inside it for PixelIsArea. grid_name and parent_grid_name
// make an image a subgrid inside another.

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid.hpp"
#include "core/ntv2.hpp"

namespace travok::core {

// What one grid image of the file is, for travok-grid info.
struct GeotiffImage {
    std::uint32_t directory = 0;  // the image's place among all images of the file, from 0
    std::string name, parent;     // grid_name and parent_grid_name, as stored ("" when absent)
    bool pixel_is_point = false;
    bool tiled = false, planes_separate = false;
    std::uint16_t compression = 1;  // the TIFF code
    std::string samples;            // "Float32", "Int16", ...
    std::uint16_t sample_count = 0;
    std::string lat_unit, lon_unit;  // "arc-second" or "degree"
    bool lon_positive_west = false;
};

struct GeotiffContents {
    bool big_tiff = false, big_endian = false;
    std::vector<GeotiffImage> images;  // in file order, as contents.file.subgrids
    // The grids as an NTv2 file would hold them: edges in seconds, positive
    // west; each grid's name is grid_name, or the file's name without its
    // folder and extension (with the image's number after the first).
    Ntv2Contents contents;
};

// Whether this build reads GeoTIFF grids (libtiff was found when it was made).
bool geotiff_available() noexcept;

// Makes libtiff know the GeoTIFF tags and GDAL_METADATA, for reading and
// writing them; once for the process, whoever asks first. Nothing without
// libtiff.
void know_geotiff_tags();

// The GeoTIFF tags and GeoKeys a shift grid uses.
constexpr std::uint32_t TAG_MODEL_PIXEL_SCALE = 33550, TAG_MODEL_TIEPOINT = 33922,
                        TAG_MODEL_TRANSFORMATION = 34264, TAG_GEO_KEY_DIRECTORY = 34735,
                        TAG_GEO_DOUBLE_PARAMS = 34736, TAG_GEO_ASCII_PARAMS = 34737, TAG_GDAL_METADATA = 42112,
                        TAG_GDAL_NODATA = 42113;
constexpr std::uint16_t KEY_GT_MODEL_TYPE = 1024, KEY_GT_RASTER_TYPE = 1025, KEY_GEOGRAPHIC_TYPE = 2048,
                        KEY_GEOG_ANGULAR_UNITS = 2054;
constexpr std::uint16_t MODEL_GEOGRAPHIC = 2, RASTER_PIXEL_IS_AREA = 1, RASTER_PIXEL_IS_POINT = 2;
constexpr std::uint16_t ANGULAR_DEGREE = 9102;


// The name of a TIFF compression code, for messages ("DEFLATE", "LZW", ...).
std::string compression_name(std::uint16_t code);

// Reads a GeoTIFF grid file: a regular file only, whose kind is checked
// before it is opened; sizes are checked against the file and against
// GRID_MAX_NODES before what they describe is read. Throws travok::Error, the
// words starting with the path: for a file that does not exist or cannot be
// read, with the system's error number; for a file that is no GeoTIFF grid
// of the profile, is damaged, or when this build has no libtiff, with status 5.
// A relative path resolves against the folder dirfd.
GeotiffContents read_geotiff(std::string_view path, int dirfd = AT_FDCWD);

// The areas of a GeoTIFF grid file in the order in which they are tried.
std::vector<Grid> read_geotiff_grids(std::string_view path, int dirfd = AT_FDCWD);

}  // namespace travok::core
