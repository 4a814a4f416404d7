#pragma once
// GeoTIFF grid files written by the tests through libtiff, apart from the
// reader and from travok-grid's writer: what GDAL cannot write (several
// grids with parents, reduced-resolution images) and files that are wrong
// in one way each.

#include <cstdint>
#include <string>
#include <vector>

#include "support/ntv2_fixture.hpp"

namespace travok::test {

struct TiffImage {
    std::uint32_t width = 0, height = 0;
    // Per sample, the values row by row from the northern row, each row from the west.
    std::vector<std::vector<float>> samples;
    std::string metadata;  // the GDAL_METADATA XML; none when empty
    double west = 0, north = 0, dx = 0, dy = 0;  // the tie point (pixel 0, 0) and the spacing, degrees
    bool pixel_is_point = true;
    bool reduced = false;  // a reduced-resolution image
    bool tiled = false, separate = false;
    std::uint16_t model = 2;  // GTModelTypeGeoKey: 2 geographic
    bool claim_only = false;  // the tags alone, no values: a file that claims its size
};

// Writes the images in order; either byte order, TIFF or BigTIFF; DEFLATE
// with the floating-point predictor. Fails the test when libtiff cannot.
void write_geotiff(const std::string& path, const std::vector<TiffImage>& images, bool big_endian = false,
                   bool big_tiff = false);

// The image of an NTv2 fixture subgrid in seconds: its nodes at the tie
// point, the latitude and longitude offsets (arc-seconds, positive west), its
// name and its parent, tiled and in separate planes when asked.
TiffImage tiff_image_of(const Subgrid& g, bool tiled = false, bool separate = false);

}  // namespace travok::test
