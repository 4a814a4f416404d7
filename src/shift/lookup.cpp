#include "shift/lookup.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

#include "input/fields.hpp"
#include "shift/metres.hpp"

namespace travok {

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
bool cell_is_finite(const Area& a, std::int32_t KROW, std::int32_t KCOL) {
    const auto row = static_cast<std::size_t>(a.ARNCOL);
    const std::size_t sw = static_cast<std::size_t>(KROW - 1) * row + static_cast<std::size_t>(KCOL - 1);
    for (const std::vector<float>* grid : {&a.las, &a.los}) {
        const float* g = grid->data() + sw;
        if (!(std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[row]) && std::isfinite(g[row + 1])))
            return false;
    }
    return true;
}

// An edge rounded to a whole degree for the list of areas; too wide for its
// column (or not a number) it becomes asterisks there.
long long rounded_degrees(double v) {
    // Halves round away from zero: 24.5 gives 25 and -24.5 gives -25. The size is tested before
    // the cast because a double beyond the range of long long has no defined conversion; a NaN
    // fails the test too and takes LLONG_MAX.
    const double r = std::round(v);
    return std::fabs(r) < 1.0e15 ? static_cast<long long>(r) : LLONG_MAX;
}

void list_areas(Shared& sh) {
    const int IUSCR = sh.ch.IUSCR;
    sh.io.list(IUSCR, {" It must be within one of the following grid", " areas;"});
    sh.io.rec().blanks(25).text("Latitude").blanks(7).text("Longitude");
    sh.io.write(IUSCR);
    // Each MIN and MAX ends in the column of its number below.
    sh.io.rec().blanks(5).text("Area Name").blanks(5)
        .blanks(5).text("MIN").blanks(4).text("MAX").blanks(1)
        .blanks(5).text("MIN").blanks(4).text("MAX").blanks(1)
        .text("(degrees)");
    sh.io.write(IUSCR);
    for (std::int32_t k = 1; k <= sh.areas.ARCNT; ++k) {
        const Area& a = sh.areas.area[static_cast<std::size_t>(k - 1)];
        sh.io.rec().blanks(1).text("'").a(a.ARNAME.view(), 15).text("'")
            .blanks(2).i(rounded_degrees(a.ARYMIN), 7).i(rounded_degrees(a.ARYMAX), 7)
            .blanks(2).i(rounded_degrees(-a.ARXMAX), 7).i(rounded_degrees(-a.ARXMIN), 7);
        sh.io.write(IUSCR);
    }
    sh.lookup.area_list_shown = true;
}

void out_of_bounds(Shared& sh, std::int32_t ISRC) {
    const int IUSCR = sh.ch.IUSCR;
    if (ISRC != 0) {
        sh.io.rec().text(" *** THIS POINT IS OUT OF BOUNDS ***");
        sh.io.write(IUSCR);
        std::int32_t I = 0, J = 0;
        NBPOS(sh.CARD.view(), 1, I);
        NBPOS(sh.CARD.view(), 2, J);
        const std::string_view quoted =
            I == 0 ? std::string_view() : sh.CARD.cols(static_cast<std::size_t>(I), static_cast<std::size_t>(J));
        sh.io.rec().blanks(1).text("'").text(quoted).text("'");
        sh.io.write(IUSCR);
    } else {
        sh.io.rec().text(" *** THE POINT IS OUT OF BOUNDS ***");
        sh.io.write(IUSCR);
    }
    if (sh.worker) {
        sh.lookup.tail_due = true;
        return;
    }
    out_of_bounds_tail(sh, ISRC);
}

// INTSHF, in the lookup's own loop without a call.
[[gnu::always_inline]] inline void interpolate(Shared& sh, std::int32_t KAREA, std::int32_t KROW, std::int32_t ARNCOL, std::int32_t KCOL,
            double GX, double GY, double XLON, double XLAT, double& XLON2, double& XLAT2,
            double& DLONS, double& DLATS, double& DLATM, double& DLONM, bool METRES) {
    LookupState& c = sh.lookup;
    const Area& a = sh.areas.area[static_cast<std::size_t>(KAREA - 1)];
    const bool cached = KAREA == c.cached_area && KROW == c.cached_row && KCOL == c.cached_col;
    // Rows KROW and KROW + 1 of a grid, taken from memory.
    const auto coefficients = [&](const std::vector<float>& grid, double& CA, double& CB, double& CC,
                                  double& CD) {
        const double Z00 = node(grid, ARNCOL, KCOL, KROW);
        const double Z10 = node(grid, ARNCOL, KCOL + 1, KROW);
        const double Z01 = node(grid, ARNCOL, KCOL, KROW + 1);
        const double Z11 = node(grid, ARNCOL, KCOL + 1, KROW + 1);
        BICOEF(Z00, Z01, Z10, Z11, CA, CB, CC, CD);
    };
    if (!cached) coefficients(a.las, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd);
    BIEVAL(GX, GY, DLATS, c.lat_ca, c.lat_cb, c.lat_cc, c.lat_cd, KROW, KCOL);
    if (!cached) coefficients(a.los, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd);
    BIEVAL(GX, GY, DLONS, c.lon_ca, c.lon_cb, c.lon_cc, c.lon_cd, KROW, KCOL);
    XLAT2 = DLATS / 3600.0 + XLAT;
    // DLONS is positive west, the longitude east-positive.
    XLON2 = XLON - DLONS / 3600.0;
    if (METRES) SHFMTR(XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
    c.cached_area = KAREA;
    c.cached_row = KROW;
    c.cached_col = KCOL;
}

}  // namespace

void out_of_bounds_tail(Shared& sh, std::int32_t ISRC) {
    if (ISRC == 0 || !sh.lookup.area_list_shown) list_areas(sh);
    sh.io.list(sh.ch.IUSCR, {" "});
}

void LOCPNT(Shared& sh, bool& BADPT, Text<15>& AREA, double XLON, double XLAT, double& XLON2,
            double& XLAT2, double& DLATM, double& DLONM, double& DLATS, double& DLONS,
            std::int32_t ISRC, bool METRES) {
    BADPT = false;
    for (std::int32_t k = 1; k <= sh.areas.ARCNT; ++k) {
        const Area& a = sh.areas.area[static_cast<std::size_t>(k - 1)];
        // Interpolation needs a 2 x 2 cell; a header with fewer rows holds no
        // point even where a negative spacing makes its edges look apart.
        if (a.nrow < 2) continue;
        double GX = 0.0, GY = 0.0;
        std::int32_t KROW = 0, KCOL = 0;
        bool OUTSIDE = false;
        GRDCEL(XLON, XLAT, a.ARDX, a.ARDY, a.ARXMAX, a.ARXMIN, a.ARYMAX, a.ARYMIN, GX, GY, KROW, KCOL,
               OUTSIDE);
        if (OUTSIDE) continue;
        // Rounding can put a point a hair inside the eastern or northern edge
        // on the last node; its cell is then the last one.
        KCOL = std::min(KCOL, a.ARNCOL - 1);
        KROW = std::min(KROW, a.nrow - 1);
        // The cell of the last lookup was found finite then; the inverse
        // iteration comes back to it pass after pass.
        const LookupState& c = sh.lookup;
        const bool cached = k == c.cached_area && KROW == c.cached_row && KCOL == c.cached_col;
        if (!cached && !cell_is_finite(a, KROW, KCOL)) continue;
        AREA = a.ARNAME;
        interpolate(sh, k, KROW, a.ARNCOL, KCOL, GX, GY, XLON, XLAT, XLON2, XLAT2, DLONS, DLATS, DLATM, DLONM,
                    METRES);
        return;
    }
    BADPT = true;
    out_of_bounds(sh, ISRC);
}

void GRDCEL(double XLON, double XLAT, double ARDX, double ARDY, double ARXMAX, double ARXMIN,
            double ARYMAX, double ARYMIN, double& GX, double& GY, std::int32_t& KROW,
            std::int32_t& KCOL, bool& OUTSIDE) {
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

void INTSHF(Shared& sh, std::int32_t KAREA, std::int32_t KROW, std::int32_t ARNCOL, std::int32_t KCOL,
            double GX, double GY, double XLON, double XLAT, double& XLON2, double& XLAT2,
            double& DLONS, double& DLATS, double& DLATM, double& DLONM, bool METRES) {
    interpolate(sh, KAREA, KROW, ARNCOL, KCOL, GX, GY, XLON, XLAT, XLON2, XLAT2, DLONS, DLATS, DLATM, DLONM, METRES);
}

void BICOEF(double Z00, double Z01, double Z10, double Z11, double& CA, double& CB, double& CC,
            double& CD) {
    CA = Z00;
    CB = Z10 - Z00;
    CC = Z01 - Z00;
    CD = ((Z11 - Z10) - Z01) + Z00;
}

void BIEVAL(double GX, double GY, double& VALUE, double CA, double CB, double CC, double CD,
            std::int32_t KROW, std::int32_t KCOL) {
    const double U = GX - KCOL;
    const double V = GY - KROW;
    VALUE = ((CA + CB * U) + CC * V) + (CD * U) * V;
}

}  // namespace travok
