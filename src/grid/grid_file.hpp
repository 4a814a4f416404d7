#pragma once
// One shift-grid file (".las" or ".los"): a header record followed by one
// record per grid row, every record 4*(NCOL+1) bytes, little-endian, reals in
// single precision. The whole file is read into memory when it opens, so a
// damaged file is found at start-up and a lookup costs no system call.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/records.hpp"

namespace travok {

// The 96 bytes at the start of record 1; the rest of record 1 is padding.
struct GridHeader {
    std::string GTITLE;  // 56 characters, free text, never compared
    std::string GTAG;    // 8 characters, free text, never compared
    std::int32_t NCOL = 0;  // values per row, along longitude
    std::int32_t NROW = 0;  // rows, along latitude, south to north
    std::int32_t NAUX = 0;  // must agree within a pair, otherwise unused
    float XORIG = 0.0f;     // longitude of column 1, degrees, positive east
    float XSPACE = 0.0f;    // column spacing, degrees
    float YORIG = 0.0f;     // latitude of row 1, degrees, positive north
    float YSPACE = 0.0f;    // row spacing, degrees
    float RAUX = 0.0f;      // must agree within a pair, otherwise unused
};

constexpr std::size_t GRID_HEADER_BYTES = 96;
constexpr std::size_t GRID_TITLE_BYTES = 56;
constexpr std::size_t GRID_TAG_BYTES = 8;
// The smallest row length whose record 1 holds the whole header.
constexpr std::int32_t GRID_MIN_NCOL = 23;
// Status of a grid file that is too short for its header or its rows, or whose
// rows are too short to hold the header: the "I/O error" number of the system,
// so that the box that shows it reads like any other failed open.
constexpr int GRID_DAMAGED = 5;

// Takes the header fields from the first 96 bytes (bytes must hold them).
GridHeader parse_grid_header(std::span<const unsigned char> bytes);
// Record length L = 4*(NCOL+1), in bytes, as a 64-bit number.
std::int64_t grid_record_bytes(std::int32_t NCOL);

// The grid values of one file: row j (1 = southernmost), column i at
// [(j - 1) * NCOL + (i - 1)], arc-seconds. A header with NROW below 1 holds no row.
struct GridFile {
    GridHeader header;
    std::int32_t rows = 0;
    std::vector<float> values;
};

// Opens an existing grid file on a unit and reads all of it. Returns 0 with the
// unit left open, or the status of the failure with the unit closed: the
// system's error number of the open or read (21 for a directory), or
// GRID_DAMAGED for a file shorter than its header or its rows, or NCOL < 23.
int read_grid_file(Records& io, int unit, std::string_view name, GridFile& grid);

// Whether two headers obey the pair rules: integer fields equal, real fields
// equal as single-precision values (a NaN field never equals), titles and tags free.
bool headers_agree(const GridHeader& a, const GridHeader& b);

}  // namespace travok
