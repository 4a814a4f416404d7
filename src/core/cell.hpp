#pragma once
// The arithmetic of one cell, written once for a single point (T = double)
// and for several points side by side (T a vector of doubles): each point
// gets the same IEEE operations in the same order either way, so both give
// the same bits. Float arithmetic must stay uncontracted for that.

#include <algorithm>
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

// The grids of an NTv2 file that begin at grids[k]: the end of their run in
// the list (a grid cut from its file stands alone).
[[gnu::always_inline]] inline std::size_t ntv2_end(Grids grids, std::size_t k) {
    const std::int32_t count = grids[k]->place.count;
    return count > 0 ? std::min(grids.size(), k + static_cast<std::size_t>(count)) : k + 1;
}

// Whether the header of an NTv2 subgrid holds a point, its boundary
// included (not a number: no).
[[gnu::always_inline]] inline bool header_holds(const Ntv2Place& p, double X, double Y) {
    return p.west <= X && X <= p.east && p.south <= Y && Y <= p.north;
}

// The subgrid of the NTv2 file in grids[from, to) that answers for a point:
// the first top-level subgrid whose header holds it, then down the chain of
// its children that hold it, to the finest; -1 when no top-level one does.
[[gnu::always_inline]] inline std::int32_t ntv2_subgrid(Grids grids, std::size_t from, std::size_t to, double X,
                                                        double Y) {
    const auto inside = [&](std::int64_t r) { return r >= static_cast<std::int64_t>(from) && r < static_cast<std::int64_t>(to); };
    const Ntv2Place& first = grids[from]->place;
    std::int64_t r = static_cast<std::int64_t>(from) + (first.count > 0 ? first.top : 0);
    std::int32_t found = -1;
    while (inside(r)) {
        const Ntv2Place& p = grids[static_cast<std::size_t>(r)]->place;
        if (header_holds(p, X, Y)) {
            found = static_cast<std::int32_t>(r);
            if (p.child == 0) break;
            r += p.child;
        } else {
            if (p.sibling == 0) break;
            r += p.sibling;
        }
    }
    return found;
}

// Whether an NTv2 subgrid's nodes hold a point, on their boundary too.
[[gnu::always_inline]] inline bool nodes_hold(const Grid& a, double X, double Y) {
    return a.ARXMIN <= X && X <= a.ARXMAX && a.ARYMIN <= Y && Y <= a.ARYMAX;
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

// The lane helpers of one point: a vector type gives its own.
[[gnu::always_inline]] inline double choose(bool m, double yes, double no) { return m ? yes : no; }
[[gnu::always_inline]] inline double magnitude(double x) { return std::fabs(x); }
[[gnu::always_inline]] inline bool neither(bool a, bool b) { return !(a || b); }

// The second pass's longitude trial when the first pass's trial lies in no
// area: the target moved by the first pass's shift DLONS (positive west) the
// other way, the exact inverse of the forward step.
template <typename T>
[[gnu::always_inline]] inline T retried_longitude(T XLON, T DLONS, T SECS) {
    return XLON + DLONS / SECS;
}

// One pass of the inverse iteration after its lookup, for the NAD 83 target
// (XLON, XLAT): moves the trial point (XT, YT) by the miss of its forward
// image (XLON2, XLAT2) in each coordinate that misses by more than TOL.
// FIRST on the first pass. True when neither misses, that is when (XT, YT)
// is the answer. SECS is the arc-seconds per degree.
template <typename T, typename M>
[[gnu::always_inline]] inline M inverse_pass(M FIRST, T XLON, T XLAT, T XLON2, T XLAT2, T DLATS, T TOL, T SECS,
                                             T& XT, T& YT) {
    const T DX = XLON - XLON2;
    const T DY = XLAT - XLAT2;
    const M MX = magnitude(DX) > TOL;
    const M MY = magnitude(DY) > TOL;
    // On the first pass the lookup's own XLON2 is XLON - DLONS / 3600 (the
    // trial point is the target), the very value wanted here.
    XT = choose(MX, choose(FIRST, XLON2, XT - (XLON2 - XLON)), XT);
    YT = choose(MY, choose(FIRST, XLAT - DLATS / SECS, YT - (XLAT2 - XLAT)), YT);
    return neither(MY, MX);
}

}  // namespace travok::core
