#pragma once
// One shift-grid file (".las" or ".los"): a header record followed by one
// record per grid row, every record 4*(NCOL+1) bytes, little-endian, reals in
// single precision. Only what the header describes is read: the file's size
// is checked against it first, and a longer file's remaining bytes are never
// touched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace travok::core {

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
// so that a message that shows it reads like any other failed open.
constexpr int GRID_DAMAGED = 5;

// The most nodes of a pair held in memory: 4 bytes a node in each file, so an
// open pair takes at most 512 MiB. A larger pair is refused when it opens,
// before any row is read. Survey grids are far smaller (the contiguous states
// at a quarter degree are 33,033 nodes).
constexpr std::int64_t GRID_MAX_NODES = std::int64_t{1} << 26;

// Takes the header fields from the first 96 bytes (bytes must hold them).
GridHeader parse_grid_header(std::span<const unsigned char> bytes);
// Record length L = 4*(NCOL+1), in bytes, as a 64-bit number.
std::int64_t grid_record_bytes(std::int32_t NCOL);
// The eastern and northern edges, degrees: (NCOL - 1) * XSPACE + XORIG and
// (NROW - 1) * YSPACE + YORIG, in double precision in that order of operations.
double grid_east_edge(const GridHeader& h);
double grid_north_edge(const GridHeader& h);
// The nodes the header's rows hold, NCOL * NROW (0 when either is below 1).
std::int64_t grid_nodes(const GridHeader& h);

// Whether two headers obey the pair rules: integer fields equal, real fields
// equal as single-precision values (a NaN field never equals), titles and tags free.
bool headers_agree(const GridHeader& a, const GridHeader& b);

// Where the bytes of one open grid file come from: the core's own descriptors,
// or the units of a program that keeps its files in its own table.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The file's size in bytes; 0 or the system's error number.
    virtual int size(std::int64_t& bytes) const = 0;
    // Up to dst.size() bytes from byte `at`; got is less only where the file
    // ends. 0 or the system's error number.
    virtual int read(std::int64_t at, std::span<unsigned char> dst, std::size_t& got) const = 0;
};

// Reads the header of an open grid file and checks the file's size against
// it; no row is read. rows is NROW, or 0 when NROW is below 1. 0, or the
// system's error number of the read, or GRID_DAMAGED for a file shorter than
// its header or its rows, or for NCOL < 23.
int read_grid_header(const ByteSource& file, GridHeader& header, std::int32_t& rows);

// Reads the rows the header describes into values (row j, 1 = southernmost,
// column i at [(j - 1) * NCOL + (i - 1)], arc-seconds), in pieces of a fixed
// size. 0, or the system's error number of a failed read, GRID_DAMAGED when
// the file has become shorter than its rows since its header was read, ENOMEM
// when the memory for the values cannot be had. values is empty on failure.
int read_grid_rows(const ByteSource& file, const GridHeader& header, std::int32_t rows, std::vector<float>& values);

}  // namespace travok::core
