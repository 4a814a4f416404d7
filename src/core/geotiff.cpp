/*
 * Reads horizontal shift grids from a GeoTIFF file into the structures used for an NTv2 file.
 * read_geotiff opens the file, loads libtiff, registers the GeoTIFF tags and walks the images in
 * order; from each one of full resolution it takes units, position and names, builds a subgrid
 * header and a Grid, and has read_nodes fill in the shifts. A Handle shared with the libtiff
 * callbacks carries the file position, the read error and libtiff's words. Once the images are
 * read, ntv2_tree gets the whole list. Without TRAVOK_HAVE_TIFF a file is opened only to be
 * refused.
 */
#include "core/geotiff.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "core/files.hpp"
#include "core/gdal_metadata.hpp"
#include "core/grid_file.hpp"
#include "travok/travok.hpp"

#if TRAVOK_HAVE_TIFF
#include <mutex>

#include "core/tiff_library.hpp"
#endif

namespace travok::core {

std::string compression_name(std::uint16_t code) {
    switch (code) {
    case 1: return "none";
    case 5: return "LZW";
    case 7: return "JPEG";
    case 8:
    case 32946: return "DEFLATE";
    case 32773: return "PackBits";
    case 34887: return "LERC";
    case 34925: return "LZMA";
    case 50000: return "ZSTD";
    case 50001: return "WEBP";
    }
    // A code without a name here still gives a usable message, such as "code 2".
    return "code " + std::to_string(code);
}

std::vector<Grid> read_geotiff_grids(std::string_view path, int dirfd) {
    return ntv2_areas(std::move(read_geotiff(path, dirfd).contents));
}

namespace {

constexpr int DAMAGED = GRID_DAMAGED;

// Each error begins with the file's path. damaged is for contents that cannot be accepted and has
// one fixed status; system is for a failed call and keeps its errno value as the status. Neither
// returns, so the code after a check can rely on what was checked.
struct Fault {
    std::string path;
    [[noreturn]] void damaged(const std::string& why) const { throw Error(path + ": " + why, DAMAGED); }
    [[noreturn]] void system(int err, const std::string& what) const {
        throw Error(path + ": " + what + ": " + std::error_code(err, std::generic_category()).message(), err);
    }
};

// Opens the file: a regular file only, whose kind is asked before it is
// opened, so that a FIFO or a device never makes the open wait. Its size.
std::uint64_t open_file(const Fault& f, int dirfd, Descriptor& fd) {
    struct stat st {};
    if (const int err = open_regular(dirfd, f.path, fd, st)) {
        if (err == ENOENT) throw Error(f.path + ": the GeoTIFF file does not exist", err);
        // open_regular has filled st when it refuses a file for its kind, so the message can name
        // that kind.
        if (err == EISDIR || err == not_regular_status())
            throw Error(f.path + ": it is a " + std::string(file_kind(st.st_mode)) + ", not a regular file", err);
        f.system(err, "cannot read the GeoTIFF file");
    }
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace

#if !TRAVOK_HAVE_TIFF

bool geotiff_available() noexcept { return false; }

void know_geotiff_tags() {}

GeotiffContents read_geotiff(std::string_view path, int dirfd) {
    const Fault f{std::string(path)};
    Descriptor fd;
    // Opened first, so that a missing file or a folder is reported as such in this build too.
    open_file(f, dirfd, fd);
    f.damaged("this TRAVOK was built without libtiff and reads no GeoTIFF grid");
}

#else

bool geotiff_available() noexcept { return true; }

namespace {

// The library, once load_tiff has loaded it on the calling thread: every
// call below comes after that.
const TiffLibrary& tiff() { return loaded_tiff_library(); }

// Loads the library for a read of the file at path, or says why it cannot be.
void load_tiff(const std::string& path) {
    std::string why;
    if (tiff_library(why) == nullptr)
        throw Error(path + ": GeoTIFF grids are read through libtiff, which cannot be loaded: " + why, ENOENT);
}

// The most bytes of one decoded tile or strip, and of any one allocation
// libtiff makes for the file: a grid's block is far smaller.
constexpr tmsize_t MAX_BLOCK_BYTES = tmsize_t{1} << 28;
// More images than this is no grid file.
constexpr std::uint32_t MAX_IMAGES = 100000;

constexpr ttag_t MODEL_PIXEL_SCALE = TAG_MODEL_PIXEL_SCALE, MODEL_TIEPOINT = TAG_MODEL_TIEPOINT,
                 MODEL_TRANSFORMATION = TAG_MODEL_TRANSFORMATION, GEO_KEY_DIRECTORY = TAG_GEO_KEY_DIRECTORY,
                 GEO_DOUBLE_PARAMS = TAG_GEO_DOUBLE_PARAMS, GEO_ASCII_PARAMS = TAG_GEO_ASCII_PARAMS,
                 GDAL_METADATA = TAG_GDAL_METADATA, GDAL_NODATA = TAG_GDAL_NODATA;
constexpr std::uint16_t GT_MODEL_TYPE = KEY_GT_MODEL_TYPE, GT_RASTER_TYPE = KEY_GT_RASTER_TYPE,
                        GEOG_ANGULAR_UNITS = KEY_GEOG_ANGULAR_UNITS;

void add_geotiff_tags(TIFF* tif);
TIFFExtendProc previous_extender = nullptr;

// libtiff asks every extender in turn when a file opens; the tags are added
// once for the process.
void extender(TIFF* tif) {
    add_geotiff_tags(tif);
    // libtiff holds a single extender and hands back the one it replaces, so the former one has to
    // be called from here; otherwise tags that other users of libtiff registered in this process
    // would be unknown in files opened later.
    if (previous_extender) previous_extender(tif);
}

void add_geotiff_tags(TIFF* tif) {
    // The -1 marks a tag of variable length. Where the last number is 1, GetField gives a 16-bit
    // count and a pointer, which is what get_array passes variables for; the ASCII tags have 0
    // there and give only a pointer to text, as metadata_of reads it. Changing one of these
    // numbers means changing the matching GetField call.
    static const TIFFFieldInfo fields[] = {
        {MODEL_PIXEL_SCALE, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelPixelScale")},
        {MODEL_TIEPOINT, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTiepoint")},
        {MODEL_TRANSFORMATION, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("ModelTransformation")},
        {GEO_KEY_DIRECTORY, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoKeyDirectory")},
        {GEO_DOUBLE_PARAMS, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoDoubleParams")},
        {GEO_ASCII_PARAMS, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GeoASCIIParams")},
        {GDAL_METADATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALMetadata")},
        {GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("GDALNoDataValue")},
    };
    tiff().MergeFieldInfo(tif, fields, sizeof fields / sizeof fields[0]);
}


// The file as libtiff reads it: by position from the core's own descriptor,
// never mapped into memory (a file that shrinks while mapped would end the
// process), with libtiff's words kept for the message instead of printed.
struct Handle {
    Descriptor fd;
    // size is taken once, when the file is opened. at is the read position that seek_proc sets and
    // read_proc advances; the descriptor's own offset plays no part, as read_at reads by position.
    std::uint64_t size = 0, at = 0;
    // The errno value of a failed read. libtiff learns only of the -1, so this is what lets the
    // reader tell a failing disk from a damaged file.
    int read_error = 0;
    std::string words;  // libtiff's first error
};

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
    Handle& f = *static_cast<Handle*>(h);
    if (n <= 0) return 0;
    std::size_t got = 0;
    if (const int err = read_at(f.fd.get(), static_cast<std::int64_t>(f.at),
                                std::span<unsigned char>(static_cast<unsigned char*>(buf), static_cast<std::size_t>(n)),
                                got)) {
        f.read_error = err;
        return -1;
    }
    // The position advances by what was really read, which is less than n at the end of the file,
    // and stays where it was after a failed read.
    f.at += got;
    return static_cast<tmsize_t>(got);
}
tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }
toff_t seek_proc(thandle_t h, toff_t off, int whence) {
    Handle& f = *static_cast<Handle*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = f.at;
    else if (whence == SEEK_END) base = f.size;
    // off is unsigned, so a step backwards arrives as a huge number and the 64-bit addition wraps
    // round to the right place: from 100, a step of -10 comes as 2^64 - 10 and gives 90. The
    // position is not checked against size; a read beyond the end simply gets 0 bytes.
    f.at = base + off;
    return f.at;
}
// Nothing is closed here, because the descriptor belongs to the Handle, which closes it when it
// goes.
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<Handle*>(h)->size; }
// 0 tells libtiff that the file cannot be mapped, so that it reads through read_proc.
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int error_handler(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    Handle& f = *static_cast<Handle*>(user);
    // Only the first error is kept, as later ones are often its consequences; read_geotiff clears
    // it before each further image. vsnprintf cuts longer text to 511 characters. Returning 1
    // stops libtiff from going on to its global handler, which would print the message.
    if (f.words.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        f.words = buf;
    }
    return 1;
}
// Returning 1 marks the warning as dealt with, so it is dropped without being printed.
int warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { tiff().Close(t); }
};

// One image's metadata as it applies to the grid.
struct Metadata {
    bool present = false;
    std::vector<MetadataItem> items;
};

// What the GeoKeys say.
struct GeoKeys {
    bool present = false;
    std::optional<std::uint16_t> model, raster, angular;
};

// The array belongs to libtiff and holds only while the same image is current: values must be
// taken out before ReadDirectory moves on or the file is closed.
template <typename T>
bool get_array(TIFF* tif, ttag_t tag, std::uint16_t& count, T*& data) {
    count = 0;
    data = nullptr;
    return tiff().GetField(tif, tag, &count, &data) == 1 && data != nullptr;
}

GeoKeys geo_keys(const Fault& f, TIFF* tif, std::uint32_t image) {
    GeoKeys k;
    std::uint16_t n = 0;
    std::uint16_t* d = nullptr;
    // Without a directory present stays false, which lets read_geotiff fall back on the keys of
    // the first grid image.
    if (!get_array(tif, GEO_KEY_DIRECTORY, n, d)) return k;
    k.present = true;
    const std::string where = "image " + std::to_string(image) + ": the GeoKey directory";
    if (n < 4) f.damaged(where + " is shorter than its header");
    // The header takes four shorts, the last one the number of keys, and each key takes four more:
    // 3 keys need 4 + 4 * 3 = 16 shorts. The check below keeps the loop inside the array, and a
    // directory longer than its claim is accepted. The count is widened to 32 bits so that 4 *
    // 65535 cannot wrap.
    const std::uint32_t keys = d[3];
    if (4u + 4u * keys > n) f.damaged(where + " claims " + std::to_string(keys) + " keys but holds fewer");
    for (std::uint32_t i = 0; i < keys; ++i) {
        const std::uint16_t* e = d + 4 + 4 * i;
        // Keys of one short are held in the directory itself (location 0).
        if (e[1] != 0) continue;
        if (e[0] == GT_MODEL_TYPE) k.model = e[3];
        else if (e[0] == GT_RASTER_TYPE) k.raster = e[3];
        else if (e[0] == GEOG_ANGULAR_UNITS) k.angular = e[3];
    }
    return k;
}

Metadata metadata_of(const Fault& f, TIFF* tif, std::uint32_t image) {
    Metadata m;
    const char* xml = nullptr;
    if (tiff().GetField(tif, GDAL_METADATA, &xml) != 1 || xml == nullptr) return m;
    // Set even when the tag turns out to hold no items: such an image still counts as having
    // metadata of its own and takes nothing from the first one.
    m.present = true;
    try {
        m.items = parse_gdal_metadata(xml);
    } catch (const std::invalid_argument& e) {
        f.damaged("image " + std::to_string(image) + ": the GDAL_METADATA tag is no GDALMetadata XML: " + e.what());
    }
    return m;
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A sample's place of a description, or -1.
int sample_described(const std::vector<MetadataItem>& items, std::string_view description) {
    // Only the item's side is lowered, so the description passed in must already be in lower case.
    // The first match wins.
    for (const MetadataItem& i : items)
        if (i.sample >= 0 && lowered(i.name) == "description" && lowered(i.text) == description) return i.sample;
    return -1;
}

bool any_description(const std::vector<MetadataItem>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const MetadataItem& i) { return i.sample >= 0 && lowered(i.name) == "description"; });
}

// How one sample's stored values become arc-seconds.
struct SampleRule {
    int sample = -1;
    double scale = 1.0, offset = 0.0;
    bool degrees = false;
    bool negate = false;  // the core holds longitude shifts positive west
    // True when the stored number already is arc-seconds, so that seconds_of can take a Float32
    // without arithmetic. negate plays no part, since turning the sign loses no bits.
    bool exact() const { return scale == 1.0 && offset == 0.0 && !degrees; }
};

double number_of(const Fault& f, const std::string& where, const std::string& text) {
    std::size_t used = 0;
    double v = 0.0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    while (used < text.size() && std::isspace(static_cast<unsigned char>(text[used]))) ++used;
    // stod stops at the first character it cannot use: "0.5m" gives 0.5 with used = 3, and the
    // comparison with the length refuses it. "inf" and "nan", which stod accepts, are refused as
    // not finite.
    if (used == 0 || used != text.size() || !std::isfinite(v)) f.damaged(where + " '" + text + "' is not a number");
    return v;
}

SampleRule sample_rule(const Fault& f, const std::vector<MetadataItem>& items, int sample, bool longitude,
                       std::string_view what, std::uint32_t image) {
    SampleRule r;
    r.sample = sample;
    const std::string where = "image " + std::to_string(image) + ": the " + std::string(what) + " (sample " +
                              std::to_string(sample) + ")";
    // An item that is missing leaves its default: arc-seconds, scale 1, offset 0 and, for a
    // longitude, positive east. A unit that is given but not known is refused, since guessing
    // would put wrong shifts into the grid.
    if (const auto u = metadata_item(items, "UNITTYPE", sample)) {
        const std::string unit = lowered(*u);
        if (unit == "degree") r.degrees = true;
        else if (unit != "arc-second") f.damaged(where + " is in '" + *u + "': TRAVOK reads arc-second or degree");
    }
    if (const auto s = metadata_item(items, "SCALE", sample)) r.scale = number_of(f, where + ": SCALE", *s);
    if (const auto o = metadata_item(items, "OFFSET", sample)) r.offset = number_of(f, where + ": OFFSET", *o);
    // A scale of 0 would turn all nodes of the sample into the same value.
    if (r.scale == 0.0) f.damaged(where + " has the SCALE 0");
    bool west = false;
    if (longitude) {
        if (const auto p = metadata_item(items, "positive_value", sample)) {
            const std::string v = lowered(*p);
            if (v == "west") west = true;
            else if (v != "east") f.damaged(where + " is positive '" + *p + "': east or west");
        }
        // The sign is turned unless the file says west. Latitudes skip this block and keep negate
        // false, as they are positive north already.
        r.negate = !west;
    }
    return r;
}

// A value in seconds as the decimal number it was written as: a GeoTIFF holds
// its edges in degrees, and seconds that were whole or of a few decimals
// (as an NTv2 file holds them) come back a hair away after the two
// conversions; taken back to the nearest ten-thousandth of a second when
// within a part in 1e12, they give the very degrees of the NTv2 file.
double tidy_seconds(double s) {
    const double r = std::round(s * 1e4) / 1e4;
    // Example: 299.9999999999 rounds to 300, which is 1e-10 away and within 1e-12 * 300 = 3e-10,
    // so 300 is returned. 299.999999 also rounds to 300 but is 1e-6 away, so it is kept as a value
    // that was really meant. Below one second the limit stays at 1e-12.
    return std::abs(r - s) <= 1e-12 * std::max(1.0, std::abs(s)) ? r : s;
}

// One decoded value of sample type (format, bits) at p, in the host's order.
double stored(const unsigned char* p, std::uint16_t format, std::uint16_t bits) {
    // read_geotiff lets through only 32-bit floats and 16- or 32-bit integers, so the widths here
    // need no further check. memcpy is used because p points into a byte buffer, and each of these
    // types fits a double exactly.
    if (format == SAMPLEFORMAT_IEEEFP) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (bits == 16) {
        if (format == SAMPLEFORMAT_INT) {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    if (format == SAMPLEFORMAT_INT) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float seconds_of(const unsigned char* p, std::uint16_t format, std::uint16_t bits, const SampleRule& r) {
    if (format == SAMPLEFORMAT_IEEEFP && r.exact()) {
        // Arc-seconds as stored, bit for bit, as from an NTv2 file.
        float v;
        std::memcpy(&v, p, 4);
        return r.negate ? -v : v;
    }
    // Scale and offset work in the sample's own unit, so they come before the change to seconds. A
    // stored 5 with SCALE 0.001 in degrees gives 0.005 * 3600 = 18 seconds, and -18 for a
    // longitude that is positive east. The sum is done in double and rounded to float once.
    double v = stored(p, format, bits) * r.scale + r.offset;
    if (r.degrees) v *= 3600.0;
    const auto s = static_cast<float>(v);
    return r.negate ? -s : s;
}

// Reads the two samples of the current image into the grid, rows from the
// south, columns from the west.
void read_nodes(const Fault& f, TIFF* tif, const Handle& h, const GeotiffImage& info, std::uint16_t format,
                std::uint16_t bits, std::uint32_t width, std::uint32_t height, bool north_first,
                const SampleRule& lat, const SampleRule& lon, Grid& g) {
    const std::string where = "image " + std::to_string(info.directory);
    const std::size_t bytes = bits / 8, samples = info.sample_count;
    std::uint32_t bw = width, bh = 0;
    if (info.tiled) {
        tiff().GetField(tif, TIFFTAG_TILEWIDTH, &bw);
        tiff().GetField(tif, TIFFTAG_TILELENGTH, &bh);
    } else {
        tiff().GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bh);
        // Without the tag libtiff gives the largest 32-bit number, meaning a single strip.
        // Limiting it to height makes bh a real number of rows.
        bh = std::min(bh, height);
    }
    if (bw == 0 || bh == 0) f.damaged(where + ": its tiles or strips have no size");
    const tmsize_t block = info.tiled ? tiff().TileSize(tif) : tiff().StripSize(tif);
    if (block <= 0 || block > MAX_BLOCK_BYTES) f.damaged(where + ": its tiles or strips are too large for a grid");
    const std::uint32_t blocks = info.tiled ? tiff().NumberOfTiles(tif) : tiff().NumberOfStrips(tif);
    // The place of each block is checked before memory is taken for the nodes, so a file that was
    // cut short is refused early and with a clear reason. The test is written as n > h.size - at,
    // after at > h.size has been ruled out, because at + n could wrap.
    for (std::uint32_t k = 0; k < blocks; ++k) {
        int err = 0;
        const std::uint64_t at = tiff().GetStrileOffsetWithErr(tif, k, &err);
        const std::uint64_t n = err ? 0 : tiff().GetStrileByteCountWithErr(tif, k, &err);
        if (err || at > h.size || n > h.size - at)
            f.damaged(where + ": its block " + std::to_string(k) + " lies beyond the end of the file");
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<unsigned char> buf;
    try {
        g.las.resize(count);
        g.los.resize(count);
        buf.resize(static_cast<std::size_t>(block));
    } catch (const std::bad_alloc&) {
        throw Error(f.path + ": not enough memory for the " + std::to_string(count) + " nodes of " + where, ENOMEM);
    }
    const bool separate = info.planes_separate;
    for (std::uint32_t y0 = 0; y0 < height; y0 += bh) {
        // For strips bw is the image width, so this loop runs once with x0 = 0.
        for (std::uint32_t x0 = 0; x0 < width; x0 += bw) {
            for (const SampleRule* rule : {&lat, &lon}) {
                // In contiguous images both samples come from one block; it is read once for the latitude.
                if (!separate && rule == &lon) continue;
                const auto plane = static_cast<std::uint16_t>(separate ? rule->sample : 0);
                const std::uint32_t k = info.tiled ? tiff().ComputeTile(tif, x0, y0, 0, plane)
                                                   : tiff().ComputeStrip(tif, y0, plane);
                const tmsize_t got = info.tiled ? tiff().ReadEncodedTile(tif, k, buf.data(), block)
                                                : tiff().ReadEncodedStrip(tif, k, buf.data(), block);
                const std::uint32_t rows = std::min(bh, height - y0), cols = std::min(bw, width - x0);
                const std::size_t per_pixel = separate ? bytes : bytes * samples;
                // Tiles at the right and lower edges reach beyond the image, and only the part
                // inside it is required and copied. With tiles of 256 by 256 over 300 by 200
                // nodes, the second tile has cols = 44 and rows = 200, so (200 - 1) * 256 + 44 =
                // 50988 pixels must have been decoded. Rows in the buffer stay bw pixels apart
                // however small cols is.
                const std::size_t needed = ((static_cast<std::size_t>(rows) - 1) * bw + cols) * per_pixel;
                if (got < 0 || static_cast<std::size_t>(got) < needed) {
                    // A read that failed is reported with its errno value; only a block that could
                    // be read but not decoded counts as damage.
                    if (h.read_error) f.system(h.read_error, "cannot read the GeoTIFF file");
                    f.damaged(where + ": " + (info.tiled ? "tile " : "strip ") + std::to_string(k) +
                              " cannot be decoded" + (h.words.empty() ? std::string() : ": " + h.words));
                }
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const std::uint32_t row = y0 + r;
                    // The grid starts with its southern row: in a north-first image of 100 rows,
                    // image row 0 goes to row 99. at then counts nodes from the south-west corner,
                    // row by row.
                    const std::size_t core_row = north_first ? height - 1 - row : row;
                    for (std::uint32_t c = 0; c < cols; ++c) {
                        const unsigned char* px = buf.data() + (static_cast<std::size_t>(r) * bw + c) * per_pixel;
                        const std::size_t at = core_row * width + x0 + c;
                        if (separate) {
                            (rule == &lat ? g.las : g.los)[at] = seconds_of(px, format, bits, *rule);
                        } else {
                            // Samples of one pixel lie side by side, so each is found at its
                            // number times its size: with Float32, sample 1 starts 4 bytes into
                            // the pixel.
                            g.las[at] = seconds_of(px + static_cast<std::size_t>(lat.sample) * bytes, format, bits, lat);
                            g.los[at] = seconds_of(px + static_cast<std::size_t>(lon.sample) * bytes, format, bits, lon);
                        }
                    }
                }
            }
        }
    }
}

std::string sample_type_name(std::uint16_t format, std::uint16_t bits) {
    if (format == SAMPLEFORMAT_IEEEFP) return "Float" + std::to_string(bits);
    return std::string(format == SAMPLEFORMAT_INT ? "Int" : "UInt") + std::to_string(bits);
}

}  // namespace

void know_geotiff_tags() {
    // Outside call_once because tiff() needs the library loaded on the calling thread, whichever
    // thread did the registering.
    load_tiff("libtiff");
    static std::once_flag once;
    // This must happen once only: a second registration would return extender itself as the
    // previous one, and it would then call itself without end.
    std::call_once(once, [] { previous_extender = tiff().SetTagExtender(extender); });
}

GeotiffContents read_geotiff(std::string_view path, int dirfd) {
    const Fault f{std::string(path)};
    // Declared before tif so that it is destroyed after it: the callbacks use the Handle until the
    // TIFF is closed.
    auto h = std::make_unique<Handle>();
    // The file is opened before the library is loaded, so a missing file is reported as missing
    // even where libtiff is absent.
    h->size = open_file(f, dirfd, h->fd);
    load_tiff(f.path);
    // Must come before ClientOpenExt, since libtiff calls the extender while it opens the file and
    // reads the first image's tags.
    know_geotiff_tags();
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(tiff().OpenOptionsAlloc(), tiff().OpenOptionsFree);
    if (!opts) throw Error(f.path + ": not enough memory to open the GeoTIFF file", ENOMEM);
    tiff().OpenOptionsSetMaxSingleMemAlloc(opts.get(), MAX_BLOCK_BYTES);
    // The handlers are set for this one file, not globally, so that messages land in its own
    // Handle, also when several files are read at the same time.
    tiff().OpenOptionsSetErrorHandlerExtR(opts.get(), error_handler, h.get());
    tiff().OpenOptionsSetWarningHandlerExtR(opts.get(), warning_handler, h.get());
    // In the mode "rm", r opens for reading and m turns memory mapping off.
    const std::unique_ptr<TIFF, TiffCloser> tif(tiff().ClientOpenExt(f.path.c_str(), "rm", h.get(), read_proc,
                                                                  write_proc, seek_proc, close_proc, size_proc,
                                                                  map_proc, unmap_proc, opts.get()));
    if (!tif) {
        if (h->read_error) f.system(h->read_error, "cannot read the GeoTIFF file");
        f.damaged("not a GeoTIFF grid: " + (h->words.empty() ? std::string("libtiff cannot open it") : h->words));
    }
    GeotiffContents out;
    out.big_tiff = tiff().IsBigTIFF(tif.get()) != 0;
    out.big_endian = tiff().IsBigEndian(tif.get()) != 0;
    out.contents.file.gs_type = "SECONDS";
    out.contents.file.big_endian = out.big_endian;
    const std::string stem = std::filesystem::path(f.path).stem().string();

    // What the first grid image says holds for the later ones that say nothing.
    Metadata first_meta;
    GeoKeys first_keys;
    std::uint32_t directory = 0;
    for (;; ++directory) {
        if (directory >= MAX_IMAGES) f.damaged("more than " + std::to_string(MAX_IMAGES) + " images");
        TIFF* t = tif.get();
        std::uint32_t subfile = 0;
        tiff().GetFieldDefaulted(t, TIFFTAG_SUBFILETYPE, &subfile);
        // Reduced copies and masks hold no grid of their own and are skipped, but directory still
        // counts them, so image numbers in messages and names match the place in the file.
        if ((subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) == 0) {
            const std::string where = "image " + std::to_string(directory);
            std::uint32_t width = 0, height = 0;
            std::uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, comp = 1;
            tiff().GetField(t, TIFFTAG_IMAGEWIDTH, &width);
            tiff().GetField(t, TIFFTAG_IMAGELENGTH, &height);
            tiff().GetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
            tiff().GetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
            tiff().GetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
            tiff().GetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
            tiff().GetFieldDefaulted(t, TIFFTAG_COMPRESSION, &comp);

            GeotiffImage info;
            info.directory = directory;
            info.tiled = tiff().IsTiled(t) != 0;
            info.planes_separate = planar == PLANARCONFIG_SEPARATE;
            info.compression = comp;
            info.samples = sample_type_name(format, bits);
            info.sample_count = spp;

            if (width < 2 || height < 2)
                f.damaged(where + " is " + std::to_string(width) + " by " + std::to_string(height) +
                          " nodes: a grid needs a cell of 2 by 2");
            if (static_cast<std::int64_t>(width) * height > GRID_MAX_NODES)
                f.damaged(where + " has " + std::to_string(static_cast<std::int64_t>(width) * height) +
                          " nodes; TRAVOK holds at most " + std::to_string(GRID_MAX_NODES) + " nodes of an area");
            if (spp < 2) f.damaged(where + " has " + std::to_string(spp) + " sample: a shift grid has two or more");
            const bool float32 = format == SAMPLEFORMAT_IEEEFP && bits == 32;
            const bool integer = (format == SAMPLEFORMAT_INT || format == SAMPLEFORMAT_UINT) && (bits == 16 || bits == 32);
            if (!float32 && !integer)
                f.damaged(where + " holds samples of " + std::to_string(bits) + " bits of format " +
                          std::to_string(format) + ": TRAVOK reads Float32, and 16- or 32-bit integers");
            // Asked before any block is read, so that the message can name the compression instead
            // of a failed decode.
            if (!tiff().IsCODECConfigured(comp))
                f.damaged(where + " is compressed as " + compression_name(comp) + ", which this libtiff cannot read");

            // An image without a GDAL_METADATA tag of its own takes the first
            // grid's descriptions and units, but not its name.
            const Metadata own = metadata_of(f, t, directory);
            GeoKeys keys = geo_keys(f, t, directory);
            if (!keys.present) keys = first_keys;
            // The first grid image is the first one of full resolution, not necessarily directory
            // 0. It is remembered before meta is chosen below; later images take its metadata or
            // its keys separately, each only when they lack that tag.
            if (out.images.empty()) {
                first_meta = own;
                first_keys = keys;
            }
            const Metadata& meta = own.present ? own : first_meta;
            const std::vector<MetadataItem>& items = meta.items;
            if (const auto type = metadata_item(items, "TYPE"); type && *type != "HORIZONTAL_OFFSET")
                f.damaged(where + " is a grid of TYPE '" + *type + "', not HORIZONTAL_OFFSET");
            if (!keys.present) f.damaged(where + " has no GeoKeys: its grid has no coordinate system");
            // A missing model compares unequal and is refused too. The two keys after it may be
            // missing: the angles are then taken as degrees and the raster as PixelIsArea.
            if (keys.model != MODEL_GEOGRAPHIC)
                f.damaged(where + ": its GeoKeys name no geographic 2D system (model type " +
                          (keys.model ? std::to_string(*keys.model) : std::string("missing")) + ")");
            if (keys.angular && *keys.angular != ANGULAR_DEGREE)
                f.damaged(where + ": its angles are in the unit " + std::to_string(*keys.angular) + ", not degrees");
            if (keys.raster && *keys.raster != RASTER_PIXEL_IS_AREA && *keys.raster != RASTER_PIXEL_IS_POINT)
                f.damaged(where + ": raster type " + std::to_string(*keys.raster) + " is neither PixelIsArea nor PixelIsPoint");
            info.pixel_is_point = keys.raster == RASTER_PIXEL_IS_POINT;

            int lat_sample = sample_described(items, "latitude_offset");
            int lon_sample = sample_described(items, "longitude_offset");
            // Samples 0 and 1 are assumed only when no sample has a description at all. If some
            // are described but an offset is not among them, the image is refused below, since
            // taking the samples by order could read something else as a shift.
            if (lat_sample < 0 && lon_sample < 0 && !any_description(items)) {
                lat_sample = 0;
                lon_sample = 1;
            }
            if (lat_sample < 0 || lon_sample < 0)
                f.damaged(where + " has no sample described as " +
                          std::string(lat_sample < 0 ? "latitude_offset" : "longitude_offset"));
            // read_nodes relies on this when it computes where a sample lies inside a pixel or
            // which plane to read.
            if (lat_sample >= spp || lon_sample >= spp || lat_sample == lon_sample)
                f.damaged(where + ": the samples of its offsets are not among its " + std::to_string(spp) + " samples");
            const SampleRule lat = sample_rule(f, items, lat_sample, false, "latitude offset", directory);
            const SampleRule lon = sample_rule(f, items, lon_sample, true, "longitude offset", directory);
            info.lat_unit = lat.degrees ? "degree" : "arc-second";
            info.lon_unit = lon.degrees ? "degree" : "arc-second";
            info.lon_positive_west = !lon.negate;

            // Where the image lies: the pixel scale and tie point, or a
            // transformation without rotation.
            double x0 = 0, y0 = 0, dx = 0, dy = 0;  // degrees of pixel (0, 0)'s corner or point; dy per row downward
            std::uint16_t n = 0;
            double* d = nullptr;
            double* tie = nullptr;
            std::uint16_t tie_n = 0;
            // A tie point is six numbers, the pixel's column, row and level and then its x, y and
            // z; only the first one is used. The scale counts rows downward, hence the minus in
            // dy. With a scale of 0.5 and pixel column 2 tied to longitude -100, x0 = -100 - 2 *
            // 0.5 = -101.
            if (get_array(t, MODEL_PIXEL_SCALE, n, d) && n >= 2 && get_array(t, MODEL_TIEPOINT, tie_n, tie) &&
                tie_n >= 6) {
                dx = d[0];
                dy = -d[1];
                x0 = tie[3] - tie[0] * dx;
                y0 = tie[4] - tie[1] * dy;
            } else if (get_array(t, MODEL_TRANSFORMATION, n, d) && n >= 16) {
                // The 16 numbers are a 4 by 4 matrix stored by rows: x = d[0] * column + d[1] *
                // row + d[3], and y = d[4] * column + d[5] * row + d[7]. d[1] and d[4] must be 0
                // because the grid's columns and rows have to follow the meridians and parallels.
                if (d[1] != 0.0 || d[4] != 0.0) f.damaged(where + ": its transformation rotates the grid");
                dx = d[0];
                dy = d[5];
                x0 = d[3];
                y0 = d[7];
            } else {
                f.damaged(where + " has no tie point and pixel scale: where its nodes lie is unknown");
            }
            for (const double v : {x0, y0, dx, dy})
                if (!std::isfinite(v)) f.damaged(where + ": its tie point or pixel scale is not a number");
            if (!(dx > 0.0)) f.damaged(where + ": its columns do not run eastward");
            if (dy == 0.0) f.damaged(where + ": its rows have no spacing");
            if (!info.pixel_is_point) {
                // PixelIsArea: the tie point is a cell's corner, the node its centre.
                x0 += dx / 2;
                // dy carries its sign, so the shift goes the right way in both row orders: from a
                // corner at 50 with dy = -0.25 the node lies at 50 - 0.125 = 49.875.
                y0 += dy / 2;
            }
            const bool north_first = dy < 0;
            // y0 is the latitude of image row 0. With the north first, 5 rows and dy = -0.25, the
            // southern row lies at 50 + 4 * -0.25 = 49; with the south first it is y0 itself.
            const double south = north_first ? y0 + (height - 1.0) * dy : y0;

            Ntv2Subgrid s;
            // Taken from the image's own tag only: inherited from the first image, they would give
            // several subgrids the same name.
            info.name = metadata_item(own.items, "grid_name").value_or("");
            info.parent = metadata_item(own.items, "parent_grid_name").value_or("");
            // Without a name the first grid takes the file's stem, and a later one adds its image
            // number to stay apart from it: "shift" and "shift#2" for a file shift.tif.
            s.name = !info.name.empty() ? info.name
                     : out.images.empty() ? stem
                                          : stem + "#" + std::to_string(directory);
            s.parent = info.parent.empty() ? "NONE" : info.parent;
            // The header is in arc-seconds, and the far edges are computed from the tidied near
            // edge and spacing so that edges, spacing and node counts agree with each other.
            const double inc_x = tidy_seconds(dx * 3600.0), inc_y = tidy_seconds(std::abs(dy) * 3600.0);
            const double west = tidy_seconds(x0 * 3600.0), south_s = tidy_seconds(south * 3600.0);
            s.LONG_INC = inc_x;
            s.LAT_INC = inc_y;
            // Longitudes in the header are positive west, hence the signs. A west edge at -100
            // degrees gives west = -360000 and W_LONG = 360000; with 5 columns of 1800 seconds
            // E_LONG is -(-360000 + 4 * 1800) = 352800.
            s.W_LONG = -west;
            s.E_LONG = -tidy_seconds(west + (width - 1.0) * inc_x);
            s.S_LAT = south_s;
            s.N_LAT = tidy_seconds(south_s + (height - 1.0) * inc_y);
            s.GS_COUNT = static_cast<std::int32_t>(static_cast<std::int64_t>(width) * height);
            s.columns = static_cast<std::int32_t>(width);
            s.rows = static_cast<std::int32_t>(height);

            Grid g = ntv2_frame(out.contents.file, s);
            // Only the Grid's name is cut to 15 characters; the subgrid header and info keep the
            // full one.
            g.name = g.name.substr(0, 15);
            read_nodes(f, t, *h, info, format, bits, width, height, north_first, lat, lon, g);

            // info is moved only now because read_nodes still needed it. The three lists grow
            // together, so up to the call of ntv2_tree the same index means the same image in
            // each.
            out.images.push_back(std::move(info));
            out.contents.file.subgrids.push_back(std::move(s));
            out.contents.grids.push_back(std::move(g));
        }
        // ReadDirectory returns 0 both after the last image and on a failure, and only the words
        // tell the two apart. An error left over from an earlier image would make the normal end
        // look like damage.
        h->words.clear();
        if (!tiff().ReadDirectory(tif.get())) {
            if (!h->words.empty()) f.damaged("image " + std::to_string(directory + 1) + " cannot be read: " + h->words);
            break;
        }
    }
    // Reached when the file held nothing but reduced images and masks.
    if (out.images.empty()) f.damaged("not a GeoTIFF grid: it holds no image of full resolution");
    ntv2_tree(f.path, out.contents);
    return out;
}

#endif

}  // namespace travok::core
