#pragma once
// The arithmetic of one cell, written once for a single point (T = double)
// and for several points side by side (T a vector of doubles): each point
// gets the same IEEE operations in the same order either way, so both give
// the same bits. Float arithmetic must stay uncontracted for that.

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/lookup.hpp"

namespace travok::core {

// The integer part of a grid coordinate of an inside point (at least 1).
// Truncation of a value beyond the 32-bit range would be undefined; such a
// value is pinned to the last cell anyway.
[[gnu::always_inline]] inline std::int32_t grid_index(double g) {
    return g < static_cast<double>(INT32_MAX) ? static_cast<std::int32_t>(g) : INT32_MAX;
}

// A cell with a node that is not a number (in either grid) holds no point:
// interpolating it would put a wrong shift into the results and the statistics.
[[gnu::always_inline]] inline bool cell_is_finite(const Grid& a, std::int32_t KROW, std::int32_t KCOL) {
    const auto row = static_cast<std::size_t>(a.ARNCOL);
    const std::size_t sw = static_cast<std::size_t>(KROW - 1) * row + static_cast<std::size_t>(KCOL - 1);
    for (const std::vector<float>* grid : {&a.las, &a.los}) {
        const float* g = grid->data() + sw;
        if (!(std::isfinite(g[0]) && std::isfinite(g[1]) && std::isfinite(g[row]) && std::isfinite(g[row + 1])))
            return false;
    }
    return true;
}

// The grid coordinate of a position along one axis (node 1 at the edge).
template <typename T>
[[gnu::always_inline]] inline T grid_coordinate(T X, T MIN, T D, T ONE) {
    return ((X - MIN) / D) + ONE;
}

// The coefficients of bilinear interpolation in one cell. In Zcr the first
// digit is the column offset from KCOL, the second the row offset from KROW.
template <typename T>
[[gnu::always_inline]] inline void coefficients_of(T Z00, T Z01, T Z10, T Z11, T& CA, T& CB, T& CC, T& CD) {
    CA = Z00;
    CB = Z10 - Z00;
    CC = Z01 - Z00;
    CD = ((Z11 - Z10) - Z01) + Z00;
}

// The interpolated value at (GX, GY) in the cell whose south-west node is
// (KCOL, KROW), given as doubles.
template <typename T>
[[gnu::always_inline]] inline T value_of(T GX, T GY, T CA, T CB, T CC, T CD, T KROW, T KCOL) {
    const T U = GX - KCOL;
    const T V = GY - KROW;
    return ((CA + CB * U) + CC * V) + (CD * U) * V;
}

// The shifts applied to the position: DLATS positive north, DLONS positive
// west, SECS the arc-seconds per degree.
template <typename T>
[[gnu::always_inline]] inline void shifted(T XLON, T XLAT, T DLONS, T DLATS, T SECS, T& XLON2, T& XLAT2) {
    XLAT2 = DLATS / SECS + XLAT;
    XLON2 = XLON - DLONS / SECS;
}

// One pass of the inverse iteration after its lookup, for the NAD 83 target
// (XLON, XLAT): moves the trial point (XT, YT) by the miss of its forward
// image (XLON2, XLAT2) in each coordinate that misses by more than TOLER.
// True when neither does, that is when (XT, YT) is the answer.
[[gnu::always_inline]] inline bool inverse_pass(int NPASS, double XLON, double XLAT, double XLON2, double XLAT2,
                                                double DLATS, double& XT, double& YT) {
    const double DX = XLON - XLON2;
    const double DY = XLAT - XLAT2;
    // On the first pass the lookup's own XLON2 is XLON - DLONS / 3600 (the
    // trial point is the target), the very value wanted here.
    if (std::fabs(DX) > TOLER) XT = NPASS == 1 ? XLON2 : XT - (XLON2 - XLON);
    if (std::fabs(DY) > TOLER) YT = NPASS == 1 ? XLAT - DLATS / 3600.0 : YT - (XLAT2 - XLAT);
    return !(std::fabs(DY) > TOLER || std::fabs(DX) > TOLER);
}

}  // namespace travok::core
