/*
 * Loads a grid file through a unit in two stages, header then rows, the caller's GridFile carrying
 * the header and row count between them.
 */
#include "system/grid_units.hpp"

#include <cerrno>

namespace travok {

int open_grid_file(Records& io, int unit, std::string_view name, GridFile& grid) {
    if (const int status = io.open_binary(unit, name); status != 0) return status;
    const int status = core::read_grid_header(UnitBytes(io, unit), grid.header, grid.rows);
    if (status != 0) io.close(unit);
    return status;
}

int read_grid_rows(Records& io, int unit, GridFile& grid) {
    const int status = core::read_grid_rows(UnitBytes(io, unit), grid.header, grid.rows, grid.values);
    if (status != 0) io.close(unit);
    return status;
}

int read_grid_file(Records& io, int unit, std::string_view name, GridFile& grid) {
    if (const int status = open_grid_file(io, unit, name, grid); status != 0) return status;
    // Exactly GRID_MAX_NODES nodes still pass.
    if (grid_nodes(grid.header) > GRID_MAX_NODES) {
        // The two stages close the unit on their own failures; this refusal falls between them, so
        // it closes the unit itself.
        io.close(unit);
        return EFBIG;
    }
    return read_grid_rows(io, unit, grid);
}

}  // namespace travok
