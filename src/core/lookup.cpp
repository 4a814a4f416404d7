#include "core/lookup.hpp"

#include "core/cell.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

namespace travok::core {

namespace {

// i and j count from 1: with 10 columns, column 3 of row 2 is at 1 * 10 + 2 = 12.
double node(const std::vector<float>& grid, std::int32_t ARNCOL, std::int32_t i, std::int32_t j) {
    return static_cast<double>(
        grid[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ARNCOL) + static_cast<std::size_t>(i - 1)]);
}

// The body of GRDCEL, inlined into the lookup: the library is built
// position-independent, where calls of its exported functions from within are
// not inlined.
[[gnu::always_inline]] inline void cell_of(double XLON, double XLAT, double ARDX, double ARDY, double ARXMAX,
                                           double ARXMIN, double ARYMAX, double ARYMIN, double& GX, double& GY,
                                           std::int32_t& KROW, std::int32_t& KCOL, bool& OUTSIDE) {
    OUTSIDE = false;
    // The test is a negated whole, so that a NaN in the point or in an edge counts as outside. GX,
    // GY, KROW and KCOL are then left untouched.
    if (!(ARXMIN < XLON && XLON < ARXMAX && ARYMIN < XLAT && XLAT < ARYMAX)) {
        OUTSIDE = true;
        return;
    }
    GX = grid_coordinate(XLON, ARXMIN, ARDX, 1.0);
    GY = grid_coordinate(XLAT, ARYMIN, ARDY, 1.0);
    KROW = grid_index(GY);
    KCOL = grid_index(GX);
}

// The interpolated value at (GX, GY) in the cell (KCOL, KROW).
[[gnu::always_inline]] inline double BIEVAL(double GX, double GY, double CA, double CB, double CC, double CD,
                                            std::int32_t KROW, std::int32_t KCOL) {
    return core::value_of<double>(GX, GY, CA, CB, CC, CD, KROW, KCOL);
}

// The coefficients of bilinear interpolation in the cell (KCOL, KROW) of a grid.
[[gnu::always_inline]] inline void BICOEF(const std::vector<float>& grid, std::int32_t ARNCOL,
                                          std::int32_t KROW, std::int32_t KCOL, double& CA, double& CB,
                                          double& CC, double& CD) {
    // The nodes one column east and one row north are read without a range check, so KCOL must be
    // 1 to ARNCOL - 1 and KROW 1 to the row count less 1.
    const double Z00 = node(grid, ARNCOL, KCOL, KROW);
    const double Z10 = node(grid, ARNCOL, KCOL + 1, KROW);
    const double Z01 = node(grid, ARNCOL, KCOL, KROW + 1);
    const double Z11 = node(grid, ARNCOL, KCOL + 1, KROW + 1);
    coefficients_of(Z00, Z01, Z10, Z11, CA, CB, CC, CD);
}

// The shifts of both grids in the cell (KCOL, KROW), through the cursor's
// cache, applied to (XLON, XLAT).
[[gnu::always_inline]] inline void INTSHF(const Grid& a, Lookup& c, std::int32_t KROW, std::int32_t KCOL,
                                          double GX, double GY, double XLON, double XLAT, double& XLON2,
                                          double& XLAT2, double& DLONS, double& DLATS) {
    const bool cached = &a == c.grid && KROW == c.row && KCOL == c.col;
    if (!cached) BICOEF(a.las, a.ARNCOL, KROW, KCOL, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd);
    DLATS = BIEVAL(GX, GY, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd, KROW, KCOL);
    if (!cached) BICOEF(a.los, a.ARNCOL, KROW, KCOL, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd);
    DLONS = BIEVAL(GX, GY, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd, KROW, KCOL);
    // DLONS is positive west, the longitude east-positive.
    shifted(XLON, XLAT, DLONS, DLATS, 3600.0, XLON2, XLAT2);
    c.grid = &a;
    c.row = KROW;
    c.col = KCOL;
}

}  // namespace

void GRDCEL(double XLON, double XLAT, double ARDX, double ARDY, double ARXMAX, double ARXMIN, double ARYMAX,
            double ARYMIN, double& GX, double& GY, std::int32_t& KROW, std::int32_t& KCOL, bool& OUTSIDE) {
    cell_of(XLON, XLAT, ARDX, ARDY, ARXMAX, ARXMIN, ARYMAX, ARYMIN, GX, GY, KROW, KCOL, OUTSIDE);
}

namespace {

[[gnu::always_inline]] inline std::int32_t forward_in(Grids grids, Lookup& c, double XLON, double XLAT,
                                                      double& XLON2, double& XLAT2, double& DLATS, double& DLONS) {
    for (std::size_t k = 0; k < grids.size(); ++k) {
        const Grid* g = grids[k].get();
        auto index = static_cast<std::int32_t>(k);
        double GX = 0.0, GY = 0.0;
        std::int32_t KROW = 0, KCOL = 0;
        if (g->ntv2) {
            // The subgrids of an NTv2 file answer together: the one their
            // search selects converts the point, or none of them does.
            const std::size_t end = ntv2_end(grids, k);
            const std::int32_t s = ntv2_subgrid(grids, k, end, XLON, XLAT);
            k = end - 1;
            if (s < 0) continue;
            index = s;
            g = grids[static_cast<std::size_t>(s)].get();
            if (!nodes_hold(*g, XLON, XLAT)) continue;
            GX = grid_coordinate(XLON, g->ARXMIN, g->ARDX, 1.0);
            GY = grid_coordinate(XLAT, g->ARYMIN, g->ARDY, 1.0);
            KROW = grid_index(GY);
            KCOL = grid_index(GX);
        } else {
            // Interpolation needs a 2 x 2 cell; a header with fewer rows holds no
            // point even where a negative spacing makes its edges look apart.
            if (g->nrow < 2) continue;
            bool OUTSIDE = false;
            cell_of(XLON, XLAT, g->ARDX, g->ARDY, g->ARXMAX, g->ARXMIN, g->ARYMAX, g->ARYMIN, GX, GY, KROW, KCOL,
                    OUTSIDE);
            if (OUTSIDE) continue;
        }
        const Grid& a = *g;
        // Rounding can put a point a hair inside the eastern or northern edge
        // on the last node; its cell is then the last one.
        KCOL = std::min(KCOL, a.ARNCOL - 1);
        KROW = std::min(KROW, a.nrow - 1);
        // The cell of the last lookup was found finite then; the inverse
        // iteration comes back to it pass after pass.
        const bool cached = &a == c.grid && KROW == c.row && KCOL == c.col;
        if (!cached && !cell_is_finite(a, KROW, KCOL)) continue;
        INTSHF(a, c, KROW, KCOL, GX, GY, XLON, XLAT, XLON2, XLAT2, DLONS, DLATS);
        return index;
    }
    return -1;
}

}  // namespace

std::int32_t forward(Grids grids, Lookup& c, double XLON, double XLAT, double& XLON2, double& XLAT2, double& DLATS,
                     double& DLONS) {
    return forward_in(grids, c, XLON, XLAT, XLON2, XLAT2, DLATS, DLONS);
}

Settled inverse(Grids grids, Lookup& c, double XLON, double XLAT, Inverse& r) {
    int NPASS = 0;
    double XT = XLON, YT = XLAT;
    for (;;) {
        ++NPASS;
        if (NPASS >= MAXPAS) break;
        std::int32_t k = forward_in(grids, c, XT, YT, r.XLON2, r.XLAT2, r.DLATS, r.DLONS);
        // The first pass moves the longitude away from the NAD 27 point, by
        // about twice the shift; near a west or east edge that trial can lie
        // outside every area. The second pass then tries the exact inverse of
        // the forward step instead, still as the second pass (r.DLONS is the
        // first pass's shift: a lookup that finds nothing leaves it). The
        // first pass moved the longitude exactly when its trial is no longer
        // the target.
        if (k < 0 && NPASS == 2 && XT != XLON) {
            XT = retried_longitude(XLON, r.DLONS, 3600.0);
            k = forward_in(grids, c, XT, YT, r.XLON2, r.XLAT2, r.DLATS, r.DLONS);
        }
        if (k < 0) return Settled::out_of_bounds;
        r.area = k;
        if (!inverse_pass(NPASS == 1, XLON, XLAT, r.XLON2, r.XLAT2, r.DLATS, TOLER, 3600.0, XT, YT)) continue;
        r.XT = XT;
        r.YT = YT;
        return Settled::converted;
    }
    r.XT = XT;
    r.YT = YT;
    return Settled::not_settled;
}

}  // namespace travok::core
