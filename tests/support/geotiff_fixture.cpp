/*
 * Builds GeoTIFF grids in two steps. tiff_image_of turns a subgrid, counted from its south-east
 * corner in arc-seconds, into an image counted from the north-west in degrees; write_geotiff then
 * writes a list of such images as successive directories of one file. A test can alter the image
 * between the steps. The GeoTIFF tags must be registered with libtiff before a file is opened, or
 * setting them would fail.
 */
#include "support/geotiff_fixture.hpp"

#if TRAVOK_HAVE_TIFF

#include <gtest/gtest.h>
#include <tiffio.h>

#include <memory>

namespace travok::test {

namespace {

// A count of -1 means any number of values. The flag before the name makes TIFFSetField take a
// count ahead of the data, as the calls in write_image do; GDALMetadata has it at 0 and takes the
// string alone.
void add_tags(TIFF* tif) {
    static const TIFFFieldInfo fields[] = {
        {33550, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
        {33922, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
        {34735, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
        {42112, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
    };
    TIFFMergeFieldInfo(tif, fields, sizeof fields / sizeof fields[0]);
}

// A failed ASSERT leaves this function only: write_geotiff still goes on to the next image and
// closes the file.
void write_image(TIFF* t, const TiffImage& im, bool big_endian) {
    const auto spp = static_cast<std::uint16_t>(im.samples.size());
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, im.reduced ? FILETYPE_REDUCEDIMAGE : 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, im.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, im.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // The floating-point predictor of a big-endian file does not come back
    // as written through Debian's libtiff 4.5.0 (GDAL and the peer read the
    // same wrong values): those files take the horizontal predictor.
    TIFFSetField(t, TIFFTAG_PREDICTOR, big_endian ? PREDICTOR_HORIZONTAL : PREDICTOR_FLOATINGPOINT);
    // The grey photometric accounts for one sample; the others must be declared as extra, so two
    // samples give one entry.
    if (spp > 1) {
        std::vector<std::uint16_t> extra(spp - 1, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
    }
    // TIFF wants tile sides in multiples of 16. A strip spans the whole width and here holds 2
    // rows.
    const std::uint32_t bw = im.tiled ? 16 : im.width, bh = im.tiled ? 16 : 2;
    if (im.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, bw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, bh);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bh);
    }
    const double scale[] = {im.dx, im.dy, 0.0};
    // Ties pixel (0, 0, 0) to the point (west, north, 0).
    const double tie[] = {0.0, 0.0, 0.0, im.west, im.north, 0.0};
    TIFFSetField(t, 33550, 3, scale);
    TIFFSetField(t, 33922, 6, tie);
    // The first four numbers are the header, whose last gives the number of keys. Each key then
    // takes four: its id, 0 for a value held in place, a count of 1 and the value.
    const std::uint16_t keys[] = {1, 1, 0, 3, 1024, 0, 1, im.model, 1025, 0, 1,
                                  static_cast<std::uint16_t>(im.pixel_is_point ? 2 : 1), 2048, 0, 1, 4267};
    TIFFSetField(t, 34735, static_cast<std::uint16_t>(sizeof keys / sizeof keys[0]), keys);
    if (!im.metadata.empty()) TIFFSetField(t, 42112, im.metadata.c_str());
    // The width and height tags keep the claimed size. The values in samples are not read on this
    // path; only their number of planes counts.
    if (im.claim_only) {
        // One strip, so that the directory is whole; the rest is claimed only.
        std::vector<float> first(static_cast<std::size_t>(im.width) * 2 * spp, 0.0f);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
        ASSERT_GE(TIFFWriteEncodedStrip(t, 0, first.data(), static_cast<tmsize_t>(first.size() * 4)), 0);
        ASSERT_TRUE(TIFFWriteDirectory(t));
        return;
    }
    // Blocks of bw by bh pixels, padded at the edges.
    const std::uint16_t planes = im.separate ? spp : 1;
    // Separate planes put one sample in each block, written plane after plane; otherwise a single
    // pass interleaves all samples pixel by pixel.
    const std::uint16_t per_pixel = im.separate ? 1 : spp;
    std::vector<float> block(static_cast<std::size_t>(bw) * bh * per_pixel);
    // Runs on across planes without a reset, as libtiff numbers blocks. A tiled 25 by 3 image in
    // two planes has tiles 0 and 1, then 2 and 3.
    std::uint32_t number = 0;
    for (std::uint16_t p = 0; p < planes; ++p)
        for (std::uint32_t y0 = 0; y0 < im.height; y0 += bh)
            for (std::uint32_t x0 = 0; x0 < (im.tiled ? im.width : 1); x0 += bw, ++number) {
                // Clears what the previous block left, since an edge block is filled only in part.
                std::fill(block.begin(), block.end(), 0.0f);
                const std::uint32_t rows = std::min(bh, im.height - y0);
                for (std::uint32_t y = 0; y < rows; ++y)
                    for (std::uint32_t x = 0; x < bw && x0 + x < im.width; ++x)
                        for (std::uint16_t s = 0; s < per_pixel; ++s) {
                            const std::uint16_t sample = im.separate ? p : s;
                            block[(static_cast<std::size_t>(y) * bw + x) * per_pixel + s] =
                                im.samples[sample][static_cast<std::size_t>(y0 + y) * im.width + x0 + x];
                        }
                // A tile is written at full size even at the edge, but the last strip only with
                // its real rows: 3 rows make strips of 2 and 1.
                const tmsize_t bytes = static_cast<tmsize_t>((im.tiled ? bh : rows) * bw * per_pixel * 4);
                const tmsize_t wrote = im.tiled ? TIFFWriteEncodedTile(t, number, block.data(), bytes)
                                                : TIFFWriteEncodedStrip(t, number, block.data(), bytes);
                ASSERT_GE(wrote, 0) << "libtiff cannot write block " << number;
            }
    ASSERT_TRUE(TIFFWriteDirectory(t));
}

}  // namespace

void write_geotiff(const std::string& path, const std::vector<TiffImage>& images, bool big_endian, bool big_tiff) {
    // Being static, the hook is installed once, on the first call, and passes on to any extender
    // set before it.
    static const TIFFExtendProc previous = TIFFSetTagExtender([](TIFF* t) {
        add_tags(t);
        if (previous) previous(t);
    });
    std::string mode = "w";
    // In libtiff's mode string b and l choose the byte order, and 8 chooses BigTIFF.
    mode += big_endian ? "b" : "l";
    if (big_tiff) mode += "8";
    TIFF* t = TIFFOpen(path.c_str(), mode.c_str());
    ASSERT_NE(t, nullptr) << path;
    for (const TiffImage& im : images) write_image(t, im, big_endian);
    TIFFClose(t);
}

TiffImage tiff_image_of(const Subgrid& g, bool tiled, bool separate) {
    TiffImage im;
    const int cols = columns_of(g), rows = rows_of(g);
    im.width = static_cast<std::uint32_t>(cols);
    im.height = static_cast<std::uint32_t>(rows);
    im.samples.assign(2, std::vector<float>(static_cast<std::size_t>(cols) * rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // Both axes are turned round: in a grid of 25 by 3, pixel (0, 0) takes node (24, 2),
            // the north-west corner.
            const auto [lat, lon] = g.node(cols - 1 - x, rows - 1 - y);
            im.samples[0][static_cast<std::size_t>(y) * cols + x] = lat;
            im.samples[1][static_cast<std::size_t>(y) * cols + x] = lon;
        }
    // The subgrid counts longitude positive west, so 361800 seconds becomes -100.5 degrees. The
    // shifts keep their sign, and the metadata declares west as positive instead.
    im.west = -g.W_LONG / 3600.0;
    im.north = g.N_LAT / 3600.0;
    im.dx = g.LONG_INC / 3600.0;
    im.dy = g.LAT_INC / 3600.0;
    im.tiled = tiled;
    im.separate = separate;
    im.metadata = "<GDALMetadata>\n  <Item name=\"TYPE\">HORIZONTAL_OFFSET</Item>\n  <Item name=\"grid_name\">" +
                  g.name + "</Item>\n";
    // A top-level grid gets no parent item at all, rather than one that says NONE.
    if (g.parent != "NONE") im.metadata += "  <Item name=\"parent_grid_name\">" + g.parent + "</Item>\n";
    im.metadata += "  <Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">latitude_offset</Item>\n"
                   "  <Item name=\"DESCRIPTION\" sample=\"1\" role=\"description\">longitude_offset</Item>\n"
                   "  <Item name=\"positive_value\" sample=\"1\">west</Item>\n</GDALMetadata>\n";
    return im;
}

}  // namespace travok::test

#endif
