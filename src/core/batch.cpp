#include "core/batch.hpp"

// Vectors cross no call by value (the gathers take them by reference), so
// the note that passing them would change the ABI does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/lookup.hpp"

namespace travok::core {

namespace {

// Points side by side: four doubles, one AVX register or two SSE2 ones.
constexpr int W = 4;
typedef double Vd __attribute__((vector_size(W * sizeof(double))));
// A lane mask as comparisons give it: all ones where true.
typedef std::int64_t Vm __attribute__((vector_size(W * sizeof(double))));

typedef float Vf __attribute__((vector_size(W * sizeof(float))));
typedef std::int32_t Vi __attribute__((vector_size(W * sizeof(std::int32_t))));

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

[[gnu::always_inline]] inline Vd splat(double v) {
    Vd r{};
    for (int l = 0; l < W; ++l) r[l] = v;
    return r;
}

[[gnu::always_inline]] inline Vd select(Vm m, Vd yes, Vd no) {
    return reinterpret_cast<Vd>((reinterpret_cast<Vm>(yes) & m) | (reinterpret_cast<Vm>(no) & ~m));
}

[[gnu::always_inline]] inline Vi splat_i(std::int32_t v) {
    Vi r{};
    for (int l = 0; l < W; ++l) r[l] = v;
    return r;
}

[[gnu::always_inline]] inline Vi select(Vi m, Vi yes, Vi no) { return (yes & m) | (no & ~m); }

[[gnu::always_inline]] inline Vd choose(Vm m, Vd yes, Vd no) { return select(m, yes, no); }
[[gnu::always_inline]] inline Vd magnitude(Vd x) {
    return reinterpret_cast<Vd>(reinterpret_cast<Vm>(x) & ~reinterpret_cast<Vm>(splat(-0.0)));
}
[[gnu::always_inline]] inline Vm neither(Vm a, Vm b) { return ~(a | b); }

[[gnu::always_inline]] inline bool none(Vm m) {
    std::int64_t any = 0;
    for (int l = 0; l < W; ++l) any |= m[l];
    return any == 0;
}

}  // namespace

}  // namespace travok::core

// After the lane helpers, so that the cell's arithmetic finds them for vectors.
#include "core/cell.hpp"

namespace travok::core {

namespace {

// The nodes of each lane's cell in both grids, in the order Z00, Z01, Z10,
// Z11 of coefficients_of().
struct Nodes {
    Vd las[4], los[4];
};

// Fills z for the lanes marked in `take` (all ones) and clears the mark of a
// lane whose cell is not finite. One lane at a time, on any processor.
void gather_lanes(const Grid& a, const Vi& KROW, const Vi& KCOL, Vi& take, Nodes& z) {
    const auto row = static_cast<std::size_t>(a.ARNCOL);
    for (int l = 0; l < W; ++l) {
        if (!take[l]) continue;
        if (!cell_is_finite(a, KROW[l], KCOL[l])) {
            take[l] = 0;
            continue;
        }
        const std::size_t sw = static_cast<std::size_t>(KROW[l] - 1) * row + static_cast<std::size_t>(KCOL[l] - 1);
        for (const auto& [grid, to] : {std::pair{&a.las, z.las}, {&a.los, z.los}}) {
            const float* g = grid->data() + sw;
            to[0][l] = g[0];
            to[1][l] = g[row];
            to[2][l] = g[1];
            to[3][l] = g[row + 1];
        }
    }
}

#if defined(__x86_64__)
// The same with the processor's gathers, four lanes at once. A node is
// finite when its exponent bits are not all ones. Index arithmetic in 32
// bits is exact: a grid holds at most 2^26 nodes.
__attribute__((target("avx2"))) void gather_avx2(const Grid& a, const Vi& KROW, const Vi& KCOL, Vi& take, Nodes& z) {
    static_assert(W == 4);
    __m128i mask, r, c;
    std::memcpy(&mask, &take, sizeof mask);
    std::memcpy(&r, &KROW, sizeof r);
    std::memcpy(&c, &KCOL, sizeof c);
    const __m128i one = _mm_set1_epi32(1), row = _mm_set1_epi32(a.ARNCOL);
    const __m128i sw = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(r, one), row), _mm_sub_epi32(c, one));
    const __m128i at[4] = {sw, _mm_add_epi32(sw, row), _mm_add_epi32(sw, one),
                           _mm_add_epi32(_mm_add_epi32(sw, row), one)};
    const __m128i exponent = _mm_set1_epi32(0x7f800000);
    __m128 nodes[2][4];
    __m128i finite = mask;
    for (int g = 0; g < 2; ++g) {
        const float* base = (g == 0 ? a.las : a.los).data();
        for (int q = 0; q < 4; ++q) {
            nodes[g][q] = _mm_mask_i32gather_ps(_mm_setzero_ps(), base, at[q], _mm_castsi128_ps(mask), 4);
            const __m128i e = _mm_and_si128(_mm_castps_si128(nodes[g][q]), exponent);
            finite = _mm_andnot_si128(_mm_cmpeq_epi32(e, exponent), finite);
        }
    }
    std::memcpy(&take, &finite, sizeof take);
    for (int q = 0; q < 4; ++q) {
        Vf las, los;
        std::memcpy(&las, &nodes[0][q], sizeof las);
        std::memcpy(&los, &nodes[1][q], sizeof los);
        z.las[q] = __builtin_convertvector(las, Vd);
        z.los[q] = __builtin_convertvector(los, Vd);
    }
}
#endif

using Gather = void (*)(const Grid&, const Vi&, const Vi&, Vi&, Nodes&);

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
[[gnu::always_inline]] inline void forward_lanes(Grids grids, Gather gather, Vd X, Vd Y, Lanes& out) {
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
        // The cell of each lane, pinned to the last one as in forward().
        const Vd LIMIT = splat(static_cast<double>(INT32_MAX));
        const Vd GXI = select(inside, GX, ONE), GYI = select(inside, GY, ONE);
        Vi KCOL = __builtin_convertvector(select(GXI < LIMIT, GXI, LIMIT), Vi);
        Vi KROW = __builtin_convertvector(select(GYI < LIMIT, GYI, LIMIT), Vi);
        KCOL = select(KCOL < splat_i(a.ARNCOL - 1), KCOL, splat_i(a.ARNCOL - 1));
        KROW = select(KROW < splat_i(a.nrow - 1), KROW, splat_i(a.nrow - 1));
        Vi take = __builtin_convertvector(inside, Vi);
        Nodes z;
        gather(a, KROW, KCOL, take, z);
        inside = __builtin_convertvector(take, Vm);
        const Vd KC = __builtin_convertvector(KCOL, Vd), KR = __builtin_convertvector(KROW, Vd);
        if (none(inside)) continue;
        Vd CA, CB, CC, CD;
        coefficients_of(z.las[0], z.las[1], z.las[2], z.las[3], CA, CB, CC, CD);
        const Vd DLATS = value_of(GX, GY, CA, CB, CC, CD, KR, KC);
        coefficients_of(z.los[0], z.los[1], z.los[2], z.los[3], CA, CB, CC, CD);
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

[[gnu::always_inline]] inline void forward_body(Grids grids, Gather gather, std::size_t n, const double* XLON,
                                                const double* XLAT, double* XLON2, double* XLAT2,
                                                std::int32_t* area, double* DLATS, double* DLONS) {
    std::size_t i = 0;
    // Whole blocks as plain vector loads and stores; the rest lane by lane.
    for (; i + W <= n; i += W) {
        Vd X, Y;
        std::memcpy(&X, XLON + i, sizeof X);
        std::memcpy(&Y, XLAT + i, sizeof Y);
        Lanes r;
        forward_lanes(grids, gather, X, Y, r);
        std::memcpy(XLON2 + i, &r.XLON2, sizeof r.XLON2);
        std::memcpy(XLAT2 + i, &r.XLAT2, sizeof r.XLAT2);
        std::memcpy(area + i, r.area, sizeof r.area);
        if (DLATS != nullptr) std::memcpy(DLATS + i, &r.DLATS, sizeof r.DLATS);
        if (DLONS != nullptr) std::memcpy(DLONS + i, &r.DLONS, sizeof r.DLONS);
    }
    if (i < n) {
        const int m = static_cast<int>(n - i);
        Vd X = splat(NaN), Y = splat(NaN);
        for (int l = 0; l < m; ++l) {
            X[l] = XLON[i + l];
            Y[l] = XLAT[i + l];
        }
        Lanes r;
        forward_lanes(grids, gather, X, Y, r);
        for (int l = 0; l < m; ++l) {
            XLON2[i + l] = r.XLON2[l];
            XLAT2[i + l] = r.XLAT2[l];
            area[i + l] = r.area[l];
            if (DLATS != nullptr) DLATS[i + l] = r.DLATS[l];
            if (DLONS != nullptr) DLONS[i + l] = r.DLONS[l];
        }
    }
}

[[gnu::always_inline]] inline void inverse_body(Grids grids, Gather gather, std::size_t n, const double* XLON,
                                                const double* XLAT, double* XT, double* YT, Settled* settled) {
    // Each lane iterates one point; a lane whose point is done takes the
    // next. An idle lane holds NaN, which no grid holds.
    std::size_t at[W] = {};
    Vm busy{}, NPASS{};
    Vd TX = splat(NaN), TY = splat(NaN), PX = splat(NaN), PY = splat(NaN);
    const Vd TOL = splat(TOLER), SECS = splat(3600.0);
    std::size_t next = 0;
    const auto finish = [&](int l, Settled how) {
        const bool ok = how == Settled::converted;
        XT[at[l]] = ok ? PX[l] : NaN;
        YT[at[l]] = ok ? PY[l] : NaN;
        settled[at[l]] = how;
        busy[l] = 0;
        PX[l] = PY[l] = NaN;
    };
    for (;;) {
        NPASS += 1;
        // inverse() gives up at its last pass before the lookup.
        const Vm spent = busy & (NPASS >= MAXPAS);
        if (!none(~busy | spent)) {
            bool live = false;
            for (int l = 0; l < W; ++l) {
                if (spent[l]) finish(l, Settled::not_settled);
                if (!busy[l] && next < n) {
                    at[l] = next;
                    TX[l] = PX[l] = XLON[next];
                    TY[l] = PY[l] = XLAT[next];
                    NPASS[l] = 1;
                    busy[l] = ~std::int64_t{0};
                    ++next;
                }
                live = live || busy[l];
            }
            if (!live) return;
        }
        Lanes r;
        forward_lanes(grids, gather, PX, PY, r);
        Vi area;
        std::memcpy(&area, r.area, sizeof area);
        const Vm outside = busy & __builtin_convertvector(area < 0, Vm);
        const Vm done = busy & inverse_pass(NPASS == 1, TX, TY, r.XLON2, r.XLAT2, r.DLATS, TOL, SECS, PX, PY);
        if (none(outside | done)) continue;
        for (int l = 0; l < W; ++l) {
            if (outside[l]) finish(l, Settled::out_of_bounds);
            else if (done[l]) finish(l, Settled::converted);
        }
    }
}

// Each body twice: for any processor (below), and with AVX2 (whose code
// has no fused multiply-add) where the processor has it.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void forward_avx2(Grids grids, std::size_t n, const double* XLON,
                                                  const double* XLAT, double* XLON2, double* XLAT2,
                                                  std::int32_t* area, double* DLATS, double* DLONS) {
    forward_body(grids, gather_avx2, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
}

__attribute__((target("avx2"))) void inverse_avx2(Grids grids, std::size_t n, const double* XLON,
                                                  const double* XLAT, double* XT, double* YT, Settled* settled) {
    inverse_body(grids, gather_avx2, n, XLON, XLAT, XT, YT, settled);
}
#endif

bool has_avx2() {
#if defined(__x86_64__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}

}  // namespace

void forward_many_portable(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                           double* XLAT2, std::int32_t* area, double* DLATS, double* DLONS) {
    forward_body(grids, gather_lanes, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
}

void inverse_many_portable(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT,
                           double* YT, Settled* settled) {
    inverse_body(grids, gather_lanes, n, XLON, XLAT, XT, YT, settled);
}

void forward_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                  double* XLAT2, std::int32_t* area, double* DLATS, double* DLONS) {
#if defined(__x86_64__)
    if (has_avx2()) return forward_avx2(grids, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
#endif
    forward_many_portable(grids, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
}

void inverse_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT, double* YT,
                  Settled* settled) {
#if defined(__x86_64__)
    if (has_avx2()) return inverse_avx2(grids, n, XLON, XLAT, XT, YT, settled);
#endif
    inverse_many_portable(grids, n, XLON, XLAT, XT, YT, settled);
}

}  // namespace travok::core
