#include "core/lookup.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

namespace travok::core {

namespace {

// The integer part of a grid coordinate of an inside point (at least 1).
// Truncation of a value beyond the 32-bit range would be undefined; such a
// value is pinned to the last cell anyway.
std::int32_t grid_index(double g) {
    return g < static_cast<double>(INT32_MAX) ? static_cast<std::int32_t>(g) : INT32_MAX;
}

double node(const std::vector<float>& grid, std::int32_t ARNCOL, std::int32_t i, std::int32_t j) {
    return static_cast<double>(
        grid[static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(ARNCOL) + static_cast<std::size_t>(i - 1)]);
}

// A cell with a node that is not a number (in either grid) holds no point:
// interpolating it would put a wrong shift into the results and the statistics.
bool cell_is_finite(const Grid& a, std::int32_t KROW, std::int32_t KCOL) {
    const auto row = static_cast<std::size_t>(a.ARNCOL);
    const std::size_t sw = static_cast<std::size_t>(KROW - 1) * row + static_cast<std::size_t>(KCOL - 1);
    for (const std::vector<float>* grid : {&a.las, &a.los}) {
        const float* g = grid->data() + sw;
        if (!(std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[row]) && std::isfinite(g[row + 1])))
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline void coefficients(const std::vector<float>& grid, std::int32_t ARNCOL,
                                                std::int32_t KROW, std::int32_t KCOL, double& CA, double& CB,
                                                double& CC, double& CD) {
    const double Z00 = node(grid, ARNCOL, KCOL, KROW);
    const double Z10 = node(grid, ARNCOL, KCOL + 1, KROW);
    const double Z01 = node(grid, ARNCOL, KCOL, KROW + 1);
    const double Z11 = node(grid, ARNCOL, KCOL + 1, KROW + 1);
    bilinear_coefficients(Z00, Z01, Z10, Z11, CA, CB, CC, CD);
}

// interpolate(), in the lookup's own loop without a call.
[[gnu::always_inline]] inline void interpolate_in(const Grid& a, Lookup& c, std::int32_t KROW, std::int32_t KCOL,
                                                  double GX, double GY, double XLON, double XLAT, double& XLON2,
                                                  double& XLAT2, double& DLONS, double& DLATS) {
    const bool cached = &a == c.grid && KROW == c.row && KCOL == c.col;
    if (!cached) coefficients(a.las, a.ARNCOL, KROW, KCOL, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd);
    DLATS = bilinear_value(GX, GY, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd, KROW, KCOL);
    if (!cached) coefficients(a.los, a.ARNCOL, KROW, KCOL, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd);
    DLONS = bilinear_value(GX, GY, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd, KROW, KCOL);
    XLAT2 = DLATS / 3600.0 + XLAT;
    // DLONS is positive west, the longitude east-positive.
    XLON2 = XLON - DLONS / 3600.0;
    c.grid = &a;
    c.row = KROW;
    c.col = KCOL;
}

}  // namespace

void find_cell(double XLON, double XLAT, double ARDX, double ARDY, double ARXMAX, double ARXMIN, double ARYMAX,
               double ARYMIN, double& GX, double& GY, std::int32_t& KROW, std::int32_t& KCOL, bool& OUTSIDE) {
    OUTSIDE = false;
    if (!(ARXMIN < XLON && XLON < ARXMAX && ARYMIN < XLAT && XLAT < ARYMAX)) {
        OUTSIDE = true;
        return;
    }
    GX = ((XLON - ARXMIN) / ARDX) + 1.0;
    GY = ((XLAT - ARYMIN) / ARDY) + 1.0;
    KROW = grid_index(GY);
    KCOL = grid_index(GX);
}

void bilinear_coefficients(double Z00, double Z01, double Z10, double Z11, double& CA, double& CB, double& CC,
                           double& CD) {
    CA = Z00;
    CB = Z10 - Z00;
    CC = Z01 - Z00;
    CD = ((Z11 - Z10) - Z01) + Z00;
}

double bilinear_value(double GX, double GY, double CA, double CB, double CC, double CD, std::int32_t KROW,
                      std::int32_t KCOL) {
    const double U = GX - KCOL;
    const double V = GY - KROW;
    return ((CA + CB * U) + CC * V) + (CD * U) * V;
}

void interpolate(const Grid& g, Lookup& c, std::int32_t KROW, std::int32_t KCOL, double GX, double GY, double XLON,
                 double XLAT, double& XLON2, double& XLAT2, double& DLONS, double& DLATS) {
    interpolate_in(g, c, KROW, KCOL, GX, GY, XLON, XLAT, XLON2, XLAT2, DLONS, DLATS);
}

std::int32_t forward(Grids grids, Lookup& c, double XLON, double XLAT, double& XLON2, double& XLAT2, double& DLATS,
                     double& DLONS) {
    for (std::size_t k = 0; k < grids.size(); ++k) {
        const Grid& a = *grids[k];
        // Interpolation needs a 2 x 2 cell; a header with fewer rows holds no
        // point even where a negative spacing makes its edges look apart.
        if (a.nrow < 2) continue;
        double GX = 0.0, GY = 0.0;
        std::int32_t KROW = 0, KCOL = 0;
        bool OUTSIDE = false;
        find_cell(XLON, XLAT, a.ARDX, a.ARDY, a.ARXMAX, a.ARXMIN, a.ARYMAX, a.ARYMIN, GX, GY, KROW, KCOL, OUTSIDE);
        if (OUTSIDE) continue;
        // Rounding can put a point a hair inside the eastern or northern edge
        // on the last node; its cell is then the last one.
        KCOL = std::min(KCOL, a.ARNCOL - 1);
        KROW = std::min(KROW, a.nrow - 1);
        // The cell of the last lookup was found finite then; the inverse
        // iteration comes back to it pass after pass.
        const bool cached = &a == c.grid && KROW == c.row && KCOL == c.col;
        if (!cached && !cell_is_finite(a, KROW, KCOL)) continue;
        interpolate_in(a, c, KROW, KCOL, GX, GY, XLON, XLAT, XLON2, XLAT2, DLONS, DLATS);
        return static_cast<std::int32_t>(k);
    }
    return -1;
}

Settled inverse(Grids grids, Lookup& c, double XLON, double XLAT, Inverse& r) {
    int NPASS = 0;
    double XT = XLON, YT = XLAT;
    for (;;) {
        ++NPASS;
        if (NPASS >= MAXPAS) break;
        const std::int32_t k = forward(grids, c, XT, YT, r.XLON2, r.XLAT2, r.DLATS, r.DLONS);
        if (k < 0) return Settled::out_of_bounds;
        r.area = k;
        const double DX = XLON - r.XLON2;
        const double DY = XLAT - r.XLAT2;
        // On the first pass the lookup's own XLON2 is XLON - DLONS / 3600
        // (the trial point is the target), the very value wanted here.
        if (std::fabs(DX) > TOLER) XT = NPASS == 1 ? r.XLON2 : XT - (r.XLON2 - XLON);
        if (std::fabs(DY) > TOLER) YT = NPASS == 1 ? XLAT - r.DLATS / 3600.0 : YT - (r.XLAT2 - XLAT);
        if (std::fabs(DY) > TOLER || std::fabs(DX) > TOLER) continue;
        r.XT = XT;
        r.YT = YT;
        return Settled::converted;
    }
    r.XT = XT;
    r.YT = YT;
    return Settled::not_settled;
}

}  // namespace travok::core
