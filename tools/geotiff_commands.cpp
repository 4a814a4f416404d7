/*
 * Converts grid-shift files between NTv2 and GeoTIFF and reports on the grids of a GeoTIFF file.
 * Both readers deliver core::Ntv2Contents, where file.subgrids[k] and grids[k] describe the same
 * grid, so convert picks a reader and a writer by the file names and passes the contents across.
 * For GeoTIFF output, libtiff writes through callbacks into a Memory, and the finished bytes are
 * handed to write_all_whole. Failures travel as Error or ToolError and become a message and an
 * exit status in the two commands. Without libtiff, geotiff_bytes throws, while NTv2 output does
 * not depend on it.
 */
#include "geotiff_commands.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "commands.hpp"
#include "core/grid_name.hpp"
#include "core/geotiff.hpp"
#include "ntv2_commands.hpp"
#include "tool_io.hpp"
#include "travok/travok.hpp"

#if TRAVOK_HAVE_TIFF
#include <tiffio.h>
#endif

namespace travok::tool {

namespace {

// Returns the status it is given, so that a command can report and leave in one statement. The
// name is printed with an explicit length because a string_view need not end in a null character.
int fail(std::string_view command, const std::string& message, int status = FAILED) {
    std::fprintf(stderr, "travok-grid %.*s: %s\n", static_cast<int>(command.size()), command.data(), message.c_str());
    return status;
}

#if TRAVOK_HAVE_TIFF

// Text for the XML of GDAL_METADATA.
std::string escaped(std::string_view s) {
    std::string out;
    // One pass over the input, so the '&' that begins an inserted entity is not itself replaced.
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The sample numbers written here must match the order in which write_image fills a row: 0 is the
// latitude shift, 1 the longitude shift. The unit and the west-positive sign are stated rather
// than converted, because the values are copied unchanged.
std::string grid_metadata(const core::Ntv2Subgrid& s) {
    std::string x = "<GDALMetadata>\n  <Item name=\"TYPE\">HORIZONTAL_OFFSET</Item>\n";
    x += "  <Item name=\"grid_name\">" + escaped(core::ntv2_text(s.name)) + "</Item>\n";
    std::string parent = core::ntv2_text(s.parent);
    // The upper-case copy serves the comparison only, so "None" also counts as no parent, while a
    // real parent name is written with its own letters. The conversion handles a-z alone and does
    // not depend on the locale.
    std::string upper = parent;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper != "NONE") x += "  <Item name=\"parent_grid_name\">" + escaped(parent) + "</Item>\n";
    x += "  <Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">latitude_offset</Item>\n"
         "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">arc-second</Item>\n"
         "  <Item name=\"DESCRIPTION\" sample=\"1\" role=\"description\">longitude_offset</Item>\n"
         "  <Item name=\"UNITTYPE\" sample=\"1\" role=\"unittype\">arc-second</Item>\n"
         "  <Item name=\"positive_value\" sample=\"1\">west</Item>\n"
         "</GDALMetadata>\n";
    return x;
}

// A file in memory that libtiff writes, so that it is put in place whole
// with the tool's other files.
struct Memory {
    std::vector<unsigned char> bytes;
    // The file position, shared by reading, writing and seeking. It may stand past the end of
    // bytes.
    std::uint64_t at = 0;
    // The first error libtiff reported; empty means none so far, and geotiff_bytes judges success
    // by it.
    std::string words;
};
// Reads short at the end: with 10 bytes held and the position at 8, a request for 4 copies 2. At
// or past the end it returns 0.
tmsize_t m_read(thandle_t h, void* buf, tmsize_t n) {
    Memory& m = *static_cast<Memory*>(h);
    if (n < 0 || m.at >= m.bytes.size()) return 0;
    const auto k = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), m.bytes.size() - m.at);
    std::memcpy(buf, m.bytes.data() + m.at, k);
    m.at += k;
    return static_cast<tmsize_t>(k);
}
tmsize_t m_write(thandle_t h, void* buf, tmsize_t n) {
    Memory& m = *static_cast<Memory*>(h);
    if (n < 0) return -1;
    // Grows the file only when the write reaches past its end; overwriting earlier bytes keeps the
    // size. A gap left by a seek is filled with zeros: 100 bytes, position 120 and 10 bytes to
    // write give 130, with 100 to 119 zero.
    if (m.at + static_cast<std::uint64_t>(n) > m.bytes.size()) m.bytes.resize(m.at + static_cast<std::uint64_t>(n));
    std::memcpy(m.bytes.data() + m.at, buf, static_cast<std::size_t>(n));
    m.at += static_cast<std::uint64_t>(n);
    return n;
}
toff_t m_seek(thandle_t h, toff_t off, int whence) {
    Memory& m = *static_cast<Memory*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? m.at : whence == SEEK_END ? m.bytes.size() : 0;
    // off is unsigned, so a step back arrives as a huge number; the sum wraps round and still
    // lands right, 100 with -20 giving 80. Seeking does not change the size; only a write does.
    m.at = base + off;
    return m.at;
}
// Nothing to release: the Memory belongs to geotiff_bytes, which still needs the bytes after
// TIFFClose.
int m_close(thandle_t) { return 0; }
toff_t m_size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it reads through m_read.
int m_map(thandle_t, void**, toff_t*) { return 0; }
void m_unmap(thandle_t, void*, toff_t) {}
// Keeps only the first message, since later ones are often just its consequences, and cuts it to
// fit the buffer. Returning 1 marks the error as handled, so libtiff does not pass it on to its
// global handler.
int m_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    Memory& m = *static_cast<Memory*>(user);
    if (m.words.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        m.words = buf;
    }
    return 1;
}
// Drops warnings; returning 1 keeps them from libtiff's global handler too.
int m_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Writes one subgrid as one image. The tags must be set before the first row, because libtiff
// fixes the layout of the image when writing starts.
void write_image(TIFF* t, const core::Ntv2Subgrid& s, const core::Grid& g) {
    const auto columns = static_cast<std::uint32_t>(g.ARNCOL), rows = static_cast<std::uint32_t>(g.nrow);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, columns);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // A MINISBLACK image has one colour sample, so the second sample has to be declared as an
    // extra one.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNSPECIFIED};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // The predictor tag belongs to the compression scheme, so libtiff accepts it only after the
    // compression is set. It is lossless and needs the 32-bit floating-point samples declared
    // above.
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    // Nodes at the tie point, the north-western one; rows run southward.
    const double scale[] = {g.ARDX, g.ARDY, 0.0};
    // Ties raster point (0, 0) to the west and north edges. With ARXMIN -100, ARYMAX 50 and a
    // spacing of 0.25 both ways, column 4 of row 2 lies at longitude -99, latitude 49.5.
    const double tie[] = {0.0, 0.0, 0.0, g.ARXMIN, g.ARYMAX, 0.0};
    TIFFSetField(t, core::TAG_MODEL_PIXEL_SCALE, 3, scale);
    TIFFSetField(t, core::TAG_MODEL_TIEPOINT, 6, tie);
    // The first four numbers are the header: directory version 1, revision 1.0, four keys. Each
    // key then takes four: its id, 0 for a value held in place, a count of 1 and the value. A key
    // added here must also raise the count in the header, and the ids must stay in ascending
    // order.
    const std::uint16_t keys[] = {1,
                                  1,
                                  0,
                                  4,
                                  core::KEY_GT_MODEL_TYPE,
                                  0,
                                  1,
                                  core::MODEL_GEOGRAPHIC,
                                  core::KEY_GT_RASTER_TYPE,
                                  0,
                                  1,
                                  core::RASTER_PIXEL_IS_POINT,
                                  core::KEY_GEOGRAPHIC_TYPE,
                                  0,
                                  1,
                                  4267,  // NAD 27, the datum the shifts start from
                                  core::KEY_GEOG_ANGULAR_UNITS,
                                  0,
                                  1,
                                  core::ANGULAR_DEGREE};
    TIFFSetField(t, core::TAG_GEO_KEY_DIRECTORY, static_cast<std::uint16_t>(sizeof keys / sizeof keys[0]), keys);
    const std::string xml = grid_metadata(s);
    TIFFSetField(t, core::TAG_GDAL_METADATA, xml.c_str());
    // Latitude and longitude shifts alternate, two floats per node, as PLANARCONFIG_CONTIG
    // requires. The buffer is filled anew for each row, so it does not matter if libtiff alters it
    // while encoding.
    std::vector<float> row(static_cast<std::size_t>(columns) * 2);
    for (std::uint32_t r = 0; r < rows; ++r) {
        // The grid holds its southernmost row first, the image its northernmost, so the rows are
        // taken in reverse. With 3 rows of 4 columns, image row 0 starts at node 8 and image row 2
        // at node 0.
        const std::size_t from = static_cast<std::size_t>(rows - 1 - r) * columns;
        for (std::uint32_t c = 0; c < columns; ++c) {
            // Arc-seconds as held, the longitude shift positive west: bit for bit.
            row[2 * c] = g.las[from + c];
            row[2 * c + 1] = g.los[from + c];
        }
        if (TIFFWriteScanline(t, row.data(), r, 0) < 0) throw ToolError("libtiff cannot write a row");
    }
    // Closes this image and begins an empty one, which is why each call sets all its tags again.
    if (!TIFFWriteDirectory(t)) throw ToolError("libtiff cannot write an image");
}

#endif

// Goes by the name alone, without opening the file; an empty result means neither format.
std::string kind_of(std::string_view name) {
    if (core::names_geotiff(name)) return "tif";
    if (core::names_ntv2(name)) return "gsb";
    return "";
}

void convert_usage() {
    std::fputs(
        "usage: travok-grid convert IN OUT\n"
        "\n"
        "Writes OUT, an NTv2 grid-shift file (OUT.gsb) or a GeoTIFF grid file\n"
        "(OUT.tif, OUT.tiff), from IN, one or the other, with every subgrid, its\n"
        "name and its parent. The shifts are copied as TRAVOK reads them, bit for\n"
        "bit, so that both files convert every point alike. An NTv2 file is\n"
        "written in seconds, little-endian, without accuracies; a GeoTIFF file\n"
        "holds one image per subgrid (Float32 arc-seconds, the longitude shift\n"
        "positive west, DEFLATE with the floating-point predictor, nodes at the\n"
        "tie point). OUT is written under a temporary name and renamed when whole.\n"
        "To or from a grid pair, use to-ntv2 and from-ntv2.\n",
        stdout);
}

void info_usage() {
    std::fputs(
        "usage: travok-grid info FILE.tif\n"
        "\n"
        "Shows the grids of a GeoTIFF grid file: for every image of full\n"
        "resolution its name and parent, nodes, edges and spacing, samples,\n"
        "compression and layout, and whether TRAVOK opens the file, with the\n"
        "order in which its areas are tried. Exit status 0 when TRAVOK opens\n"
        "the file, 1 when it refuses it.\n",
        stdout);
}

}  // namespace

std::vector<unsigned char> geotiff_bytes(const core::Ntv2Contents& c) {
#if TRAVOK_HAVE_TIFF
    // Comes before the file is opened: libtiff refuses the GeoTIFF and GDAL tags that write_image
    // sets unless they have been registered.
    core::know_geotiff_tags();
    Memory m;
    // The options are freed on every way out, the throws included.
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    // The handlers are bound to this one file, with m as their user data, so its messages end up
    // in m.words.
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), m_error, &m);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), m_warning, &m);
    // No file of this name is opened; it only labels libtiff's messages, and the bytes go through
    // the callbacks. Mode "w" writes a classic TIFF, whose 32-bit offsets limit it to 4 GiB.
    TIFF* t = TIFFClientOpenExt("grid.tif", "w", &m, m_read, m_write, m_seek, m_close, m_size, m_map, m_unmap,
                                opts.get());
    if (!t) throw ToolError("libtiff cannot write: " + m.words);
    try {
        for (std::size_t k = 0; k < c.grids.size(); ++k) write_image(t, c.file.subgrids[k], c.grids[k]);
    } catch (const ToolError& e) {
        // The handle has to be closed on this way out as well. The new message joins the step that
        // failed with libtiff's own words, if there are any.
        TIFFClose(t);
        throw ToolError(std::string(e.what()) + (m.words.empty() ? "" : ": " + m.words));
    }
    TIFFClose(t);
    // TIFFClose writes what is still pending and returns no status, so an error in it shows only
    // in words. This check must therefore follow the close.
    if (!m.words.empty()) throw ToolError("libtiff cannot write: " + m.words);
    // A member of a local object is not moved by a plain return; without std::move the whole file
    // would be copied.
    return std::move(m.bytes);
#else
    (void)c;
    // A ToolError like the others, so convert reports it as an ordinary failure with status 1.
    throw ToolError("this travok-grid was built without libtiff and writes no GeoTIFF file");
#endif
}

int convert(std::span<const std::string_view> args) {
    constexpr std::string_view me = "convert";
    std::vector<std::string> names;
    for (const std::string_view a : args) {
        if (a == "--help" || a == "-h") {
            convert_usage();
            return OK;
        }
        // Only a double dash marks an option; an argument with a single dash, apart from -h, is
        // taken as a file name.
        if (a.starts_with("--")) return fail(me, "unknown option " + std::string(a) + " (try --help)", USAGE);
        names.emplace_back(a);
    }
    if (names.size() != 2) return fail(me, "needs IN and OUT (try --help)", USAGE);
    const std::string in_kind = kind_of(names[0]), out_kind = kind_of(names[1]);
    if (in_kind.empty() || out_kind.empty())
        return fail(me, "IN and OUT must each end in .gsb, .tif or .tiff (try --help)", USAGE);
    try {
        const core::Ntv2Contents c =
            in_kind == "tif" ? core::read_geotiff(names[0]).contents : core::read_ntv2(names[0]);
        // NTv2 stores a subgrid name in 8 characters, so a GeoTIFF name of 9 or more stops the
        // conversion before any output is built. Cutting it short could make two names equal and
        // confuse the parent links.
        for (const core::Ntv2Subgrid& s : c.file.subgrids)
            if (out_kind == "gsb" && core::ntv2_text(s.name).size() > 8)
                throw ToolError("the grid name '" + core::ntv2_text(s.name) +
                                "' is longer than the 8 characters of an NTv2 subgrid name");
        // The whole output is built in memory first, so a failure in reading or encoding comes
        // before anything is written.
        std::vector<unsigned char> bytes = out_kind == "gsb" ? ntv2_file_bytes(c) : geotiff_bytes(c);
        write_all_whole({{names[1], std::move(bytes)}}, {names[0]}, [&] {
            std::printf("wrote %s from %s: %zu subgrid%s\n", names[1].c_str(), names[0].c_str(), c.grids.size(),
                        c.grids.size() == 1 ? "" : "s");
        });
    } catch (const Error& e) {
        // The text of an Error is printed as it stands, whereas a ToolError below gets the input
        // name put in front.
        return fail(me, e.what());
    } catch (const ToolError& e) {
        return fail(me, names[0] + ": " + e.what());
    }
    return OK;
}

int geotiff_info(std::span<const std::string_view> args) {
    std::string path;
    if (const auto status = one_operand(args, "info", "FILE.tif", info_usage, path)) return *status;
    core::GeotiffContents g;
    try {
        g = core::read_geotiff(path);
    } catch (const Error& e) {
        // The refusal is the answer this command was asked for, so it goes to stdout with the
        // reason, and the status is 1.
        std::printf("%s\nTRAVOK refuses this file.\n", e.what());
        return FAILED;
    }
    std::printf("%s: %s, %s\n", path.c_str(), g.big_tiff ? "BigTIFF" : "TIFF",
                g.big_endian ? "big-endian" : "little-endian");
    const core::Ntv2Contents& c = g.contents;
    // The same k picks the image, the subgrid and the grid, so the three lists must run in
    // parallel.
    for (std::size_t k = 0; k < g.images.size(); ++k) {
        const core::GeotiffImage& im = g.images[k];
        const core::Ntv2Subgrid& s = c.file.subgrids[k];
        const core::Grid& a = c.grids[k];
        std::printf("image %u: grid '%s'", im.directory, shown(core::ntv2_text(s.name)).c_str());
        if (s.parent != "NONE") std::printf(" inside '%s'", shown(core::ntv2_text(s.parent)).c_str());
        std::printf("\n  %d columns, %d rows; longitude %s to %s, latitude %s to %s (degrees, east-positive)\n",
                    a.ARNCOL, a.nrow, shortest(a.ARXMIN).c_str(), shortest(a.ARXMAX).c_str(),
                    shortest(a.ARYMIN).c_str(), shortest(a.ARYMAX).c_str());
        std::printf("  spacing %s by %s degrees; nodes %s\n", shortest(a.ARDX).c_str(), shortest(a.ARDY).c_str(),
                    im.pixel_is_point ? "at the tie point (PixelIsPoint)" : "at cell centres (PixelIsArea)");
        std::printf("  %u samples of %s, %s, %s%s; latitude offset in %s, longitude offset in %s, positive %s\n",
                    im.sample_count, im.samples.c_str(), core::compression_name(im.compression).c_str(),
                    im.tiled ? "tiled" : "in strips", im.planes_separate ? ", planes separate" : "",
                    im.lat_unit.c_str(), im.lon_unit.c_str(), im.lon_positive_west ? "west" : "east");
    }
    std::printf("TRAVOK opens this file: %zu area%s, tried in this order:", c.order.size(),
                c.order.size() == 1 ? "" : "s");
    // order holds indexes into grids, and the names follow it rather than the order of the images:
    // an order of 1, 0 prints the second grid first.
    for (const std::size_t k : c.order) std::printf(" '%s'", shown(c.grids[k].name).c_str());
    std::printf("\n");
    return OK;
}

}  // namespace travok::tool
