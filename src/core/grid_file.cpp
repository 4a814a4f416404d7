/*
 * Decodes a shift-grid file from a ByteSource in two steps. read_grid_header takes the fixed
 * fields, derives the record length from NCOL and checks the file's length. read_grid_rows then
 * relies on that header and row count to fill one flat array, leaving out the leading word of each
 * record. Edges, node counts and the pair comparison come from parsed headers alone, without
 * reading the file.
 */
#include "core/grid_file.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <exception>

namespace travok::core {

namespace {

std::uint32_t le32(const unsigned char* p) {
    // Shifts give the same number on a host of either byte order. Each byte is widened first,
    // because 128 or more shifted left by 24 does not fit a signed int.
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

// NCOL is widened before 1 is added, so the largest 32-bit value does not overflow. 23 columns
// give 4 * 24 = 96 bytes, just the header.
std::int64_t grid_record_bytes(std::int32_t NCOL) { return 4 * (static_cast<std::int64_t>(NCOL) + 1); }

double grid_east_edge(const GridHeader& h) {
    return static_cast<double>(static_cast<std::int64_t>(h.NCOL) - 1) * static_cast<double>(h.XSPACE) +
           static_cast<double>(h.XORIG);
}

double grid_north_edge(const GridHeader& h) {
    return static_cast<double>(static_cast<std::int64_t>(h.NROW) - 1) * static_cast<double>(h.YSPACE) +
           static_cast<double>(h.YORIG);
}

std::int64_t grid_nodes(const GridHeader& h) {
    return h.NCOL > 0 && h.NROW > 0 ? static_cast<std::int64_t>(h.NCOL) * h.NROW : 0;
}

bool headers_agree(const GridHeader& a, const GridHeader& b) {
    return a.NCOL == b.NCOL && a.NROW == b.NROW && a.NAUX == b.NAUX && a.XORIG == b.XORIG &&
           a.XSPACE == b.XSPACE && a.YORIG == b.YORIG && a.YSPACE == b.YSPACE && a.RAUX == b.RAUX;
}

int read_grid_header(const ByteSource& file, GridHeader& header, std::int32_t& rows) {
    std::array<unsigned char, GRID_HEADER_BYTES> head{};
    std::size_t got = 0;
    std::int64_t size = 0;
    int status = file.read(0, head, got);
    if (status == 0) status = file.size(size);
    if (status != 0) return status;
    if (got < GRID_HEADER_BYTES) return GRID_DAMAGED;
    header = parse_grid_header(head);
    if (header.NCOL < GRID_MIN_NCOL) return GRID_DAMAGED;
    const std::int64_t L = grid_record_bytes(header.NCOL);
    // A row count below 1 becomes 0, so only the header record is then required. With L = 96 and
    // 10 rows, 1056 bytes pass, but 1055 hold only 10 whole records of the 11 needed.
    const std::int64_t n = header.NROW > 0 ? header.NROW : 0;
    rows = static_cast<std::int32_t>(n);
    // Compared by division: L * (rows + 1) can exceed 64 bits for a wild header.
    return size / L < n + 1 ? GRID_DAMAGED : 0;
}

int read_grid_rows(const ByteSource& file, const GridHeader& header, std::int32_t rows, std::vector<float>& values) {
    const auto ncol = static_cast<std::size_t>(header.NCOL);
    const std::int64_t L = grid_record_bytes(header.NCOL);
    // With no rows, end equals L: the loop is not entered, and values comes back empty with status
    // 0.
    const std::int64_t end = L * (static_cast<std::int64_t>(rows) + 1);
    try {
        values.assign(ncol * static_cast<std::size_t>(rows), 0.0f);
    } catch (const std::exception&) {  // no memory for so many values
        values.clear();
        return ENOMEM;
    }
    // Records 2 onwards, a piece at a time: a leading word, then the values of
    // one row. Every piece and every record is a whole number of words.
    std::array<unsigned char, 1 << 16> piece{};
    // Both counters outlive a piece, because a row may begin in one piece and go on in the next.
    std::size_t next = 0;  // the value the next word belongs to
    std::size_t word = 0;  // the word's place in its record, 0 for the leading word
    for (std::int64_t at = L; at < end;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(piece.size(), end - at));
        std::size_t got = 0;
        int status = file.read(at, std::span(piece.data(), want), got);
        if (status == 0 && got < want) status = GRID_DAMAGED;
        if (status != 0) {
            values.clear();
            return status;
        }
        for (std::size_t p = 0; p < want; p += 4) {
            // For 23 columns word runs from 0 to 23: word 0 is skipped, 1 to 23 are stored, and
            // the step to 24 wraps to 0.
            if (word != 0) values[next++] = real_at(piece.data() + p);
            if (++word > ncol) word = 0;
        }
        at += static_cast<std::int64_t>(want);
    }
    return 0;
}

}  // namespace travok::core
