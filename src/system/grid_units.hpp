#pragma once
// One shift-grid file (".las" or ".los") on a unit of the run, read by the
// core's rules (core/grid_file.hpp). The rows are read into memory when the pair opens, so a
// damaged file is found at start-up, a lookup costs no system call, and the
// grids stay read-only for as many lookups at once as there are threads.
// Only what the header describes is read: the file's size is checked against
// it first, and a longer file's remaining bytes are never touched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/grid_file.hpp"
#include "system/records.hpp"

namespace travok {

using core::GRID_DAMAGED;
using core::GRID_HEADER_BYTES;
using core::GRID_MAX_NODES;
using core::GRID_MIN_NCOL;
using core::GRID_TAG_BYTES;
using core::GRID_TITLE_BYTES;
using core::grid_east_edge;
using core::grid_nodes;
using core::grid_north_edge;
using core::grid_record_bytes;
using core::GridHeader;
using core::headers_agree;
using core::parse_grid_header;

// The bytes of a binary unit, for the core's reading of grid files.
class UnitBytes final : public core::ByteSource {
public:
    UnitBytes(const Records& io, int unit) : io_(io), unit_(unit) {}
    int size(std::int64_t& bytes) const override { return io_.binary_size(unit_, bytes); }
    int read(std::int64_t at, std::span<unsigned char> dst, std::size_t& got) const override {
        return io_.read_binary(unit_, at, dst, got);
    }

private:
    const Records& io_;
    int unit_;
};

// The grid values of one file: row j (1 = southernmost), column i at
// [(j - 1) * NCOL + (i - 1)], arc-seconds. A header with NROW below 1 holds no row.
struct GridFile {
    GridHeader header;
    std::int32_t rows = 0;
    std::vector<float> values;
};

// Opens an existing grid file on a unit and reads its header, then checks the
// file's size against it: grid.header and grid.rows are set, no row is read.
// Returns 0 with the unit left open, or the status of the failure with the
// unit closed: the system's error number of the open or read (21 for a
// directory, NOT_REGULAR for a FIFO, a device or a socket, which are never
// opened), or GRID_DAMAGED for a file shorter than its header or its rows, or
// for NCOL < 23.
int open_grid_file(Records& io, int unit, std::string_view name, GridFile& grid);

// Reads the rows of a grid file that open_grid_file opened into grid.values,
// in pieces of a fixed size. 0, or the status with the unit closed: the
// system's error number of a failed read, GRID_DAMAGED when the file has
// become shorter than its rows since it opened, ENOMEM when the memory for
// the values cannot be had.
int read_grid_rows(Records& io, int unit, GridFile& grid);

// Both of the above; a file of more than GRID_MAX_NODES nodes is refused with
// EFBIG before its rows are read.
int read_grid_file(Records& io, int unit, std::string_view name, GridFile& grid);

}  // namespace travok
