/*
 * Loads a shift-grid file into memory and decodes its little-endian words into a header and a flat
 * array of values. read_grid_file tests the file in stages: its size against the header, then
 * NCOL, then its length against NROW, and each stage relies on the one before. One status runs
 * through them, and a failure after the open reaches the single close at the end.
 */
#include "grid/grid_file.hpp"

#include <bit>
#include <cstring>

namespace travok {

namespace {

// Shifts give the same number on any host byte order. Each byte is widened first, because a byte
// of 0x80 or more shifted by 24 would reach the sign bit of an int.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t int_at(const unsigned char* p) { return std::bit_cast<std::int32_t>(le32(p)); }
float real_at(const unsigned char* p) { return std::bit_cast<float>(le32(p)); }

}  // namespace

GridHeader parse_grid_header(std::span<const unsigned char> bytes) {
    const unsigned char* p = bytes.data();
    GridHeader h;
    h.GTITLE.assign(reinterpret_cast<const char*>(p), GRID_TITLE_BYTES);
    h.GTAG.assign(reinterpret_cast<const char*>(p + 56), GRID_TAG_BYTES);
    h.NCOL = int_at(p + 64);
    h.NROW = int_at(p + 68);
    h.NAUX = int_at(p + 72);
    h.XORIG = real_at(p + 76);
    h.XSPACE = real_at(p + 80);
    h.YORIG = real_at(p + 84);
    h.YSPACE = real_at(p + 88);
    h.RAUX = real_at(p + 92);
    return h;
}

// NCOL is widened before the addition, so even 2147483647 does not overflow; 23 gives 96, just the
// header.
std::int64_t grid_record_bytes(std::int32_t NCOL) { return 4 * (static_cast<std::int64_t>(NCOL) + 1); }

int read_grid_file(Records& io, int unit, std::string_view name, GridFile& grid) {
    if (const int status = io.open_binary(unit, name); status != 0) return status;
    std::vector<unsigned char> bytes;
    int status = io.read_binary(unit, bytes);
    if (status == 0) {
        if (bytes.size() < GRID_HEADER_BYTES) {
            status = GRID_DAMAGED;
        } else {
            // Stored before it is checked: after a nonzero status the header may be new while rows
            // and values are still the old ones.
            grid.header = parse_grid_header(bytes);
            // This also keeps L at 96 or more, so the division below never meets the zero that
            // NCOL = -1 would give.
            if (grid.header.NCOL < GRID_MIN_NCOL) status = GRID_DAMAGED;
        }
    }
    if (status == 0) {
        const std::int64_t L = grid_record_bytes(grid.header.NCOL);
        // With NCOL 273 and NROW 121, L is 1096 and 122 whole records are needed, 133712 bytes;
        // surplus bytes are ignored.
        const std::int64_t rows = grid.header.NROW > 0 ? grid.header.NROW : 0;
        // Compared by division: L * (rows + 1) can exceed 64 bits for a wild header.
        if (static_cast<std::int64_t>(bytes.size()) / L < rows + 1) status = GRID_DAMAGED;
        if (status == 0) {
            const auto ncol = static_cast<std::size_t>(grid.header.NCOL);
            grid.rows = static_cast<std::int32_t>(rows);
            grid.values.resize(ncol * static_cast<std::size_t>(rows));
            for (std::size_t j = 1; j <= static_cast<std::size_t>(rows); ++j) {
                // Record j + 1 holds row j: a leading word, then the values.
                const unsigned char* record = bytes.data() + j * static_cast<std::size_t>(L);
                for (std::size_t i = 1; i <= ncol; ++i)
                    grid.values[(j - 1) * ncol + (i - 1)] = real_at(record + 4 * i);
            }
        }
    }
    if (status != 0) io.close(unit);
    return status;
}

bool headers_agree(const GridHeader& a, const GridHeader& b) {
    return a.NCOL == b.NCOL && a.NROW == b.NROW && a.NAUX == b.NAUX && a.XORIG == b.XORIG &&
           a.XSPACE == b.XSPACE && a.YORIG == b.YORIG && a.YSPACE == b.YSPACE && a.RAUX == b.RAUX;
}

}  // namespace travok
