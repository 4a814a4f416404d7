#pragma once
// The conversion of one point in an ordered list of grids: the cell lookup,
// bilinear interpolation with a cell cache, the forward conversion (NAD 27
// to NAD 83) and the inverse iteration (NAD 83 to NAD 27).
//
// Positions are decimal degrees, longitudes east-positive. DLATS is the
// latitude shift in arc-seconds, positive north; DLONS the longitude shift,
// positive west.

#include <cstdint>
#include <memory>
#include <span>

#include "core/grid.hpp"

namespace travok::core {

// How close, in degrees, the forward image of the trial NAD 27 position must
// come to the given NAD 83 position, in each coordinate.
constexpr double TOLER = 1.0e-9;
// The pass at which the iteration gives up: at most this minus one lookups.
constexpr int MAXPAS = 10;

// A caller's cursor: the cell of its last interpolation with the coefficients
// of both grids there. Each thread owns its own; the grids stay read-only.
struct Lookup {
    const Grid* grid = nullptr;
    std::int32_t row = 0, col = 0;
    double lat_ca = 0.0, lat_cb = 0.0, lat_cc = 0.0, lat_cd = 0.0;
    double lon_ca = 0.0, lon_cb = 0.0, lon_cc = 0.0, lon_cd = 0.0;
};

using Grids = std::span<const std::shared_ptr<const Grid>>;

// Tests one grid's edges: OUTSIDE unless the point lies strictly inside them
// (an undecidable comparison counts as outside). Inside, GX/GY are the grid
// coordinates (node (i, j) at (i, j)) and KROW/KCOL the south-west node of the cell.
void GRDCEL(double XLON, double XLAT, double ARDX, double ARDY, double ARXMAX, double ARXMIN, double ARYMAX,
            double ARYMIN, double& GX, double& GY, std::int32_t& KROW, std::int32_t& KCOL, bool& OUTSIDE);

// The forward conversion of (XLON, XLAT) in the first grid that holds it:
// that grid's index, with XLON2/XLAT2 and the shifts set; or -1 when none
// holds it, the outputs left as they were.
std::int32_t forward(Grids grids, Lookup& c, double XLON, double XLAT, double& XLON2, double& XLAT2, double& DLATS,
                     double& DLONS);

// What the inverse iteration leaves: the trial NAD 27 position, and of its
// last pass the forward image, the shifts and the grid (-1 before any pass).
struct Inverse {
    double XT = 0.0, YT = 0.0;
    double XLON2 = 0.0, XLAT2 = 0.0, DLATS = 0.0, DLONS = 0.0;
    std::int32_t area = -1;
};
enum class Settled : std::uint8_t { converted, out_of_bounds, not_settled };

// The NAD 27 position whose forward image is the NAD 83 point (XLON, XLAT),
// found by moving a trial position by the miss of its image, pass after pass.
// converted: r.XT/r.YT hold it. out_of_bounds: a trial point lies in no grid;
// r keeps what the passes before set. not_settled: MAXPAS reached, r.XT/r.YT
// the last trial point.
Settled inverse(Grids grids, Lookup& c, double XLON, double XLAT, Inverse& r);

}  // namespace travok::core
