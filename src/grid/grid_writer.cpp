/*
 * Builds grid files in memory and puts each on disk under a temporary name before renaming it.
 * write_grid_pair derives one header from a GridPair, turns its two fields into functions of
 * column and row, and sends each through grid_file_bytes and write_file_whole. Damage can be asked
 * for on the way, in the header of the .los file or in the finished bytes of either file, to
 * produce files that the reader refuses or pairs that disagree.
 */
#include "grid/grid_writer.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace travok {

namespace {

// Low byte first, the inverse of le32 on any host.
void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + static_cast<std::size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
}

// Longer text is cut at n characters and shorter text is filled with blanks, so the field is
// always written whole.
void put_text(std::vector<unsigned char>& bytes, std::size_t at, const std::string& s, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) bytes[at + k] = static_cast<unsigned char>(k < s.size() ? s[k] : ' ');
}

// Appends to the name as it stands: base "a.b" with ".las" gives "a.b.las", where replacing the
// extension would lose ".b".
std::filesystem::path with_suffix(const std::filesystem::path& base, const char* suffix) {
    std::filesystem::path p = base;
    p += suffix;
    return p;
}

}  // namespace

// The offsets mirror those of parse_grid_header, so the two must change together.
std::vector<unsigned char> grid_header_bytes(const GridHeader& h) {
    std::vector<unsigned char> bytes(GRID_HEADER_BYTES, 0);
    put_text(bytes, 0, h.GTITLE, GRID_TITLE_BYTES);
    put_text(bytes, 56, h.GTAG, GRID_TAG_BYTES);
    put32(bytes, 64, std::bit_cast<std::uint32_t>(h.NCOL));
    put32(bytes, 68, std::bit_cast<std::uint32_t>(h.NROW));
    put32(bytes, 72, std::bit_cast<std::uint32_t>(h.NAUX));
    put32(bytes, 76, std::bit_cast<std::uint32_t>(h.XORIG));
    put32(bytes, 80, std::bit_cast<std::uint32_t>(h.XSPACE));
    put32(bytes, 84, std::bit_cast<std::uint32_t>(h.YORIG));
    put32(bytes, 88, std::bit_cast<std::uint32_t>(h.YSPACE));
    put32(bytes, 92, std::bit_cast<std::uint32_t>(h.RAUX));
    return bytes;
}

std::vector<unsigned char> grid_file_bytes(const GridHeader& h, const NodeValues& value, GridDamage damage) {
    const std::int64_t L = grid_record_bytes(h.NCOL);
    const std::int64_t rows = std::max<std::int64_t>(h.NROW, 0);
    // At least 96 bytes, so that the header fits even with short records: NCOL 3 and NROW 2 need
    // only 48.
    const std::int64_t size = std::max<std::int64_t>(L * (rows + 1), GRID_HEADER_BYTES);
    // The zeros stay as the padding of record 1 and the leading word of each row.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size), 0);
    for (std::int32_t j = 1; j <= rows; ++j)
        for (std::int32_t i = 1; i <= h.NCOL; ++i)
            put32(bytes, static_cast<std::size_t>(L * j + 4 * i), std::bit_cast<std::uint32_t>(value(i, j)));
    // Written last: with NCOL below 23 the header lies over the start of the rows.
    const std::vector<unsigned char> head = grid_header_bytes(h);
    std::copy(head.begin(), head.end(), bytes.begin());
    switch (damage) {
    case GridDamage::none: break;
    case GridDamage::short_file: bytes.resize(GRID_HEADER_BYTES - 1); break;
    // Dropping the last value leaves the last record incomplete, so the reader counts one record
    // too few.
    case GridDamage::truncated_rows: bytes.resize(bytes.size() - 4); break;
    }
    return bytes;
}

// The temporary file lies in the directory of path, so the rename stays on one file system and
// replaces an old file in one step. The process id keeps two processes writing the same path
// apart.
void write_file_whole(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::filesystem::path partial = path;
    partial += ".partial-" + std::to_string(::getpid());
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed by hand because the last buffered bytes go out here, and the destructor would not
        // report their failure.
        if (out) out.close();
        if (!out) {
            // Saved before the removal, which can change errno.
            const int err = errno;
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            throw GridWriteError("cannot write " + path.string() + ": " + std::strerror(err));
        }
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw GridWriteError("cannot write " + path.string() + ": " + ec.message());
    }
}

void write_grid_file(const std::filesystem::path& path, const GridHeader& header, const NodeValues& value,
                     GridDamage damage) {
    write_file_whole(path, grid_file_bytes(header, value, damage));
}

// Stays between -0.5 and 1.1 at any position, since each sine and cosine lies within 1 of zero.
double synthetic_latitude_shift(double lon, double lat) {
    return 0.3 + 0.6 * std::sin(lon / 9.0) * std::cos(lat / 7.0) + 0.2 * std::cos((lon + lat) / 11.0);
}

double synthetic_longitude_shift(double lon, double lat) {
    return 1.5 + 2.5 * std::cos(lon / 13.0) + 0.5 * std::sin(lat / 5.0);
}

// The last column falls at -131 + 272 * 0.25 = -63 and the last row at 20 + 120 * 0.25 = 50. All
// node positions are exact in single precision.
GridPair synthetic_conus() {
    GridPair p;
    p.lon0 = -131.0;
    p.lat0 = 20.0;
    p.dlon = p.dlat = 0.25;
    p.ncol = 273;
    p.nrow = 121;
    p.las = synthetic_latitude_shift;
    p.los = synthetic_longitude_shift;
    return p;
}

GridHeader pair_header(const GridPair& pair) {
    GridHeader h;
    h.GTITLE = pair.title;
    h.GTAG = pair.tag;
    h.NCOL = pair.ncol;
    h.NROW = pair.nrow;
    // Narrowed to what the file can hold; a spacing such as 0.1 is rounded here. NAUX and RAUX
    // keep their zero defaults.
    h.XORIG = static_cast<float>(pair.lon0);
    h.XSPACE = static_cast<float>(pair.dlon);
    h.YORIG = static_cast<float>(pair.lat0);
    h.YSPACE = static_cast<float>(pair.dlat);
    return h;
}

NodeValues node_values(const GridHeader& h, const FieldValues& field) {
    // Positions come from the single-precision header, so values belong to the nodes that a reader
    // of the file computes. Header and field are captured by copy because the function outlives
    // this call.
    return [h, field](std::int32_t i, std::int32_t j) {
        const double lon = static_cast<double>(h.XORIG) + static_cast<double>(i - 1) * static_cast<double>(h.XSPACE);
        const double lat = static_cast<double>(h.YORIG) + static_cast<double>(j - 1) * static_cast<double>(h.YSPACE);
        return static_cast<float>(field(lon, lat));
    };
}

void write_grid_pair(const std::filesystem::path& base, const GridPair& pair, const PairDamage& damage) {
    const GridHeader h = pair_header(pair);
    GridHeader hlos = h;
    // Only the copy changes, and the .los values are then computed at the nodes of the changed
    // header.
    if (damage.los_header) damage.los_header(hlos);
    write_grid_file(with_suffix(base, ".las"), h, node_values(h, pair.las), damage.las);
    write_grid_file(with_suffix(base, ".los"), hlos, node_values(hlos, pair.los), damage.los);
}

}  // namespace travok
