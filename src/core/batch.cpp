#include "core/batch.hpp"

// The vectors never cross a call: every helper here is inlined, so the
// note that passing them would change the ABI does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <limits>

#include "core/cell.hpp"

namespace travok::core {

namespace {

// Points side by side: eight doubles, two AVX registers or four SSE2 ones.
constexpr int W = 8;
typedef double Vd __attribute__((vector_size(W * sizeof(double))));
// A lane mask as comparisons give it: all ones where true.
typedef std::int64_t Vm __attribute__((vector_size(W * sizeof(double))));

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

[[gnu::always_inline]] inline Vd splat(double v) {
    Vd r{};
    for (int l = 0; l < W; ++l) r[l] = v;
    return r;
}

[[gnu::always_inline]] inline Vd select(Vm m, Vd yes, Vd no) {
    return reinterpret_cast<Vd>((reinterpret_cast<Vm>(yes) & m) | (reinterpret_cast<Vm>(no) & ~m));
}

[[gnu::always_inline]] inline bool none(Vm m) {
    std::int64_t any = 0;
    for (int l = 0; l < W; ++l) any |= m[l];
    return any == 0;
}

// What forward() leaves for each lane.
struct Lanes {
    Vd XLON2, XLAT2, DLATS, DLONS;
    std::int32_t area[W];
};

// forward() for W points at once; a NaN lane is in no grid and costs no load.
// The grids are tried in order and a lane is done with the first that holds
// it, as forward() decides: strictly inside the edges (an undecidable
// comparison counts as outside), the cell pinned to the last one a hair
// inside the eastern or northern edge, a cell with a node not finite skipped.
[[gnu::always_inline]] inline void forward_lanes(Grids grids, Vd X, Vd Y, Lanes& out) {
    const Vd ONE = splat(1.0), SECS = splat(3600.0);
    out.XLON2 = out.XLAT2 = out.DLATS = out.DLONS = splat(NaN);
    std::fill(out.area, out.area + W, -1);
    Vm open = ~Vm{};
    for (std::size_t k = 0; k < grids.size(); ++k) {
        const Grid& a = *grids[k];
        // Interpolation needs a 2 x 2 cell, as in forward().
        if (a.nrow < 2) continue;
        Vm inside = open & (splat(a.ARXMIN) < X) & (X < splat(a.ARXMAX)) & (splat(a.ARYMIN) < Y) &
                    (Y < splat(a.ARYMAX));
        if (none(inside)) continue;
        const Vd GX = grid_coordinate(X, splat(a.ARXMIN), splat(a.ARDX), ONE);
        const Vd GY = grid_coordinate(Y, splat(a.ARYMIN), splat(a.ARDY), ONE);
        // The nodes of each lane's cell, gathered one lane at a time.
        Vd KC = ONE, KR = ONE;
        Vd las00{}, las01{}, las10{}, las11{}, los00{}, los01{}, los10{}, los11{};
        const auto row = static_cast<std::size_t>(a.ARNCOL);
        for (int l = 0; l < W; ++l) {
            if (!inside[l]) continue;
            const std::int32_t KCOL = std::min(grid_index(GX[l]), a.ARNCOL - 1);
            const std::int32_t KROW = std::min(grid_index(GY[l]), a.nrow - 1);
            if (!cell_is_finite(a, KROW, KCOL)) {
                inside[l] = 0;
                continue;
            }
            KC[l] = KCOL;
            KR[l] = KROW;
            const std::size_t sw = static_cast<std::size_t>(KROW - 1) * row + static_cast<std::size_t>(KCOL - 1);
            const float* s = a.las.data() + sw;
            las00[l] = s[0];
            las10[l] = s[1];
            las01[l] = s[row];
            las11[l] = s[row + 1];
            s = a.los.data() + sw;
            los00[l] = s[0];
            los10[l] = s[1];
            los01[l] = s[row];
            los11[l] = s[row + 1];
        }
        if (none(inside)) continue;
        Vd CA, CB, CC, CD;
        coefficients_of(las00, las01, las10, las11, CA, CB, CC, CD);
        const Vd DLATS = value_of(GX, GY, CA, CB, CC, CD, KR, KC);
        coefficients_of(los00, los01, los10, los11, CA, CB, CC, CD);
        const Vd DLONS = value_of(GX, GY, CA, CB, CC, CD, KR, KC);
        Vd XLON2, XLAT2;
        shifted(X, Y, DLONS, DLATS, SECS, XLON2, XLAT2);
        out.XLON2 = select(inside, XLON2, out.XLON2);
        out.XLAT2 = select(inside, XLAT2, out.XLAT2);
        out.DLATS = select(inside, DLATS, out.DLATS);
        out.DLONS = select(inside, DLONS, out.DLONS);
        for (int l = 0; l < W; ++l)
            if (inside[l]) out.area[l] = static_cast<std::int32_t>(k);
        open &= ~inside;
        if (none(open)) break;
    }
}

}  // namespace

void forward_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                  double* XLAT2, std::int32_t* area, double* DLATS, double* DLONS) {
    for (std::size_t i = 0; i < n; i += W) {
        const int m = static_cast<int>(std::min<std::size_t>(W, n - i));
        Vd X = splat(NaN), Y = splat(NaN);
        for (int l = 0; l < m; ++l) {
            X[l] = XLON[i + l];
            Y[l] = XLAT[i + l];
        }
        Lanes r;
        forward_lanes(grids, X, Y, r);
        for (int l = 0; l < m; ++l) {
            XLON2[i + l] = r.XLON2[l];
            XLAT2[i + l] = r.XLAT2[l];
            area[i + l] = r.area[l];
            if (DLATS != nullptr) DLATS[i + l] = r.DLATS[l];
            if (DLONS != nullptr) DLONS[i + l] = r.DLONS[l];
        }
    }
}

void inverse_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT, double* YT,
                  Settled* settled) {
    // Each lane iterates one point; a lane whose point is done takes the next.
    struct Slot {
        std::size_t at = 0;
        bool busy = false;
        int NPASS = 0;
        double XLON = 0.0, XLAT = 0.0;  // the NAD 83 target
        double XT = 0.0, YT = 0.0;      // the trial NAD 27 position
    };
    Slot slots[W];
    std::size_t next = 0;
    const auto finish = [&](Slot& s, Settled how) {
        const bool ok = how == Settled::converted;
        XT[s.at] = ok ? s.XT : NaN;
        YT[s.at] = ok ? s.YT : NaN;
        settled[s.at] = how;
        s.busy = false;
    };
    for (;;) {
        Vd X = splat(NaN), Y = splat(NaN);
        bool live = false;
        for (int l = 0; l < W; ++l) {
            Slot& s = slots[l];
            for (;;) {
                if (!s.busy) {
                    if (next == n) break;
                    s = {next, true, 0, XLON[next], XLAT[next], XLON[next], XLAT[next]};
                    ++next;
                }
                // inverse() gives up at its last pass before the lookup.
                if (++s.NPASS < MAXPAS) break;
                finish(s, Settled::not_settled);
            }
            if (!s.busy) continue;
            X[l] = s.XT;
            Y[l] = s.YT;
            live = true;
        }
        if (!live) return;
        Lanes r;
        forward_lanes(grids, X, Y, r);
        for (int l = 0; l < W; ++l) {
            Slot& s = slots[l];
            if (!s.busy) continue;
            if (r.area[l] < 0) finish(s, Settled::out_of_bounds);
            else if (inverse_pass(s.NPASS, s.XLON, s.XLAT, r.XLON2[l], r.XLAT2[l], r.DLATS[l], s.XT, s.YT))
                finish(s, Settled::converted);
        }
    }
}

}  // namespace travok::core
