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
// The same with the processor's gathers, four lanes at once. The two nodes of
// a cell's row lie side by side, so one 64-bit element brings both: four
// gathers for the eight nodes. A node is finite when its exponent bits are
// not all ones. Index arithmetic in 32 bits is exact: a grid holds at most
// 2^26 nodes.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void gather_avx2(const Grid& a, const Vi& KROW, const Vi& KCOL, Vi& take, Nodes& z) {
    static_assert(W == 4);
    __m128i mask, r, c;
    std::memcpy(&mask, &take, sizeof mask);
    std::memcpy(&r, &KROW, sizeof r);
    std::memcpy(&c, &KCOL, sizeof c);
    const __m128i one = _mm_set1_epi32(1), row = _mm_set1_epi32(a.ARNCOL);
    const __m128i sw = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(r, one), row), _mm_sub_epi32(c, one));
    const __m128i at[2] = {sw, _mm_add_epi32(sw, row)};
    const __m256i wide = _mm256_cvtepi32_epi64(mask);
    const __m256i exponent = _mm256_set1_epi32(0x7f800000);
    // Each lane's western node to the low half, its eastern one to the high.
    const __m256i apart = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    __m256 nodes[2][2];
    __m256i bad = _mm256_setzero_si256();
    for (int g = 0; g < 2; ++g) {
        const auto* base = reinterpret_cast<const long long*>((g == 0 ? a.las : a.los).data());
        for (int q = 0; q < 2; ++q) {
            const __m256i pair = _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), base, at[q], wide, 4);
            const __m256i e = _mm256_and_si256(pair, exponent);
            bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(e, exponent));
            nodes[g][q] = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pair, apart));
        }
    }
    // A lane is bad when either of its 32-bit halves is, in any gather.
    const __m256i lanes = _mm256_permutevar8x32_epi32(bad, apart);
    const __m128i any = _mm_or_si128(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    const __m128i finite = _mm_andnot_si128(any, mask);
    std::memcpy(&take, &finite, sizeof take);
    // Z00, Z01, Z10, Z11: the south row's western node, the north row's, and
    // so the eastern ones.
    for (int g = 0; g < 2; ++g) {
        Vd* to = g == 0 ? z.las : z.los;
        const __m256d zs[4] = {_mm256_cvtps_pd(_mm256_castps256_ps128(nodes[g][0])),
                               _mm256_cvtps_pd(_mm256_castps256_ps128(nodes[g][1])),
                               _mm256_cvtps_pd(_mm256_extractf128_ps(nodes[g][0], 1)),
                               _mm256_cvtps_pd(_mm256_extractf128_ps(nodes[g][1], 1))};
        for (int q = 0; q < 4; ++q) std::memcpy(&to[q], &zs[q], sizeof to[q]);
    }
}
#endif

using Gather = void (*)(const Grid&, const Vi&, const Vi&, Vi&, Nodes&);

// For each open lane, the subgrid of the NTv2 file in grids[from, to) that
// converts it (-1: none), by forward()'s search. Out of the lanes' loop: the
// pairs' lookup keeps its registers.
[[gnu::noinline]] void pick_subgrids(Grids grids, std::size_t from, std::size_t to, const Vd& X, const Vd& Y,
                                     const Vm& open, std::int32_t* pick) {
    for (int l = 0; l < W; ++l) {
        pick[l] = open[l] ? ntv2_subgrid(grids, from, to, X[l], Y[l]) : -1;
        if (pick[l] >= 0 && !nodes_hold(*grids[static_cast<std::size_t>(pick[l])], X[l], Y[l])) pick[l] = -1;
    }
}

// What forward() leaves for each lane.
struct Lanes {
    Vd XLON2, XLAT2, DLATS, DLONS;
    // As a vector, never lane by lane: the iteration reads it back whole
    // at once, and a load of four separate stores waits for them all.
    Vi area;
};

// The cell each lane interpolated last (its grid's index, -1 for none, row
// and column) with its coefficients in both grids. The inverse iteration
// mostly comes back to that cell on its next pass, and then needs neither its
// nodes nor its coefficients again: they are those of the same nodes by the
// same operations, so the same bits. Only a finite cell is ever kept.
struct Cells {
    Vi area = splat_i(-1), row{}, col{};
    Vd lat[4]{}, lon[4]{};
};

[[gnu::always_inline]] inline bool none(Vi m) { return none(__builtin_convertvector(m, Vm)); }

// Grid k (a) converts the lanes of `inside` that lie in a finite cell: their
// results go to out, the cells they read to cells, and they leave `open`.
template <bool Cached>
[[gnu::always_inline]] inline void convert_lanes(const Grid& a, std::size_t k, Gather gather, Vd X, Vd Y, Vm inside,
                                                 Lanes& out, Cells& cells, Vm& open) {
    const Vd ONE = splat(1.0), SECS = splat(3600.0);
    const Vd GX = grid_coordinate(X, splat(a.ARXMIN), splat(a.ARDX), ONE);
    const Vd GY = grid_coordinate(Y, splat(a.ARYMIN), splat(a.ARDY), ONE);
    // The cell of each lane, pinned to the last one as in forward().
    const Vd LIMIT = splat(static_cast<double>(INT32_MAX));
    const Vd GXI = select(inside, GX, ONE), GYI = select(inside, GY, ONE);
    Vi KCOL = __builtin_convertvector(select(GXI < LIMIT, GXI, LIMIT), Vi);
    Vi KROW = __builtin_convertvector(select(GYI < LIMIT, GYI, LIMIT), Vi);
    KCOL = select(KCOL < splat_i(a.ARNCOL - 1), KCOL, splat_i(a.ARNCOL - 1));
    KROW = select(KROW < splat_i(a.nrow - 1), KROW, splat_i(a.nrow - 1));
    const Vi take = __builtin_convertvector(inside, Vi);
    const Vi K = splat_i(static_cast<std::int32_t>(k));
    const Vi hit = Cached ? take & (cells.area == K) & (cells.row == KROW) & (cells.col == KCOL) : Vi{};
    // The lanes whose cell must be read: cleared where it is not finite.
    Vi fetch = take & ~hit;
    if (!none(fetch)) {
        Nodes z;
        gather(a, KROW, KCOL, fetch, z);
        const Vm fresh = __builtin_convertvector(fetch, Vm);
        Vd C[4];
        coefficients_of(z.las[0], z.las[1], z.las[2], z.las[3], C[0], C[1], C[2], C[3]);
        for (int q = 0; q < 4; ++q) cells.lat[q] = Cached ? select(fresh, C[q], cells.lat[q]) : C[q];
        coefficients_of(z.los[0], z.los[1], z.los[2], z.los[3], C[0], C[1], C[2], C[3]);
        for (int q = 0; q < 4; ++q) cells.lon[q] = Cached ? select(fresh, C[q], cells.lon[q]) : C[q];
        if constexpr (Cached) {
            cells.area = select(fetch, K, cells.area);
            cells.row = select(fetch, KROW, cells.row);
            cells.col = select(fetch, KCOL, cells.col);
        }
    }
    inside = __builtin_convertvector(hit | fetch, Vm);
    if (none(inside)) return;
    const Vd KC = __builtin_convertvector(KCOL, Vd), KR = __builtin_convertvector(KROW, Vd);
    const Vd DLATS = value_of(GX, GY, cells.lat[0], cells.lat[1], cells.lat[2], cells.lat[3], KR, KC);
    const Vd DLONS = value_of(GX, GY, cells.lon[0], cells.lon[1], cells.lon[2], cells.lon[3], KR, KC);
    Vd XLON2, XLAT2;
    shifted(X, Y, DLONS, DLATS, SECS, XLON2, XLAT2);
    out.XLON2 = select(inside, XLON2, out.XLON2);
    out.XLAT2 = select(inside, XLAT2, out.XLAT2);
    out.DLATS = select(inside, DLATS, out.DLATS);
    out.DLONS = select(inside, DLONS, out.DLONS);
    out.area = select(__builtin_convertvector(inside, Vi), K, out.area);
    open &= ~inside;
}

// forward() for W points at once; a NaN lane is in no grid and costs no load.
// The grids are tried in order and a lane is done with the first that holds
// it, as forward() decides: strictly inside the edges (an undecidable
// comparison counts as outside), the cell pinned to the last one a hair
// inside the eastern or northern edge, a cell with a node not finite skipped.
// With Cached, the cells of `cells` are reused and the new ones kept there.
template <bool Cached>
[[gnu::always_inline]] inline void forward_lanes(Grids grids, Gather gather, Vd X, Vd Y, Lanes& out, Cells& cells) {
    out.XLON2 = out.XLAT2 = out.DLATS = out.DLONS = splat(NaN);
    out.area = splat_i(-1);
    Vm open = ~Vm{};
    for (std::size_t k = 0; k < grids.size(); ++k) {
        const Grid& a = *grids[k];
        if (a.ntv2) [[unlikely]] {
            // The subgrids of an NTv2 file answer together, as in forward():
            // each lane's selected subgrid, the lanes of one subgrid at once.
            const std::size_t end = ntv2_end(grids, k);
            std::int32_t pick[W];
            pick_subgrids(grids, k, end, X, Y, open, pick);
            for (int l = 0; l < W; ++l) {
                if (pick[l] < 0) continue;
                const std::int32_t s = pick[l];
                Vm inside{};
                for (int m = l; m < W; ++m) {
                    if (pick[m] != s) continue;
                    inside[m] = ~std::int64_t{0};
                    pick[m] = -1;
                }
                const auto k_s = static_cast<std::size_t>(s);
                convert_lanes<Cached>(*grids[k_s], k_s, gather, X, Y, inside, out, cells, open);
            }
            k = end - 1;
            if (none(open)) break;
            continue;
        }
        // Interpolation needs a 2 x 2 cell, as in forward().
        if (a.nrow < 2) continue;
        const Vm inside = open & (splat(a.ARXMIN) < X) & (X < splat(a.ARXMAX)) & (splat(a.ARYMIN) < Y) &
                          (Y < splat(a.ARYMAX));
        if (none(inside)) continue;
        convert_lanes<Cached>(a, k, gather, X, Y, inside, out, cells, open);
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
        Cells cells;
        forward_lanes<false>(grids, gather, X, Y, r, cells);
        std::memcpy(XLON2 + i, &r.XLON2, sizeof r.XLON2);
        std::memcpy(XLAT2 + i, &r.XLAT2, sizeof r.XLAT2);
        std::memcpy(area + i, &r.area, sizeof r.area);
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
        Cells cells;
        forward_lanes<false>(grids, gather, X, Y, r, cells);
        for (int l = 0; l < m; ++l) {
            XLON2[i + l] = r.XLON2[l];
            XLAT2[i + l] = r.XLAT2[l];
            area[i + l] = r.area[l];
            if (DLATS != nullptr) DLATS[i + l] = r.DLATS[l];
            if (DLONS != nullptr) DLONS[i + l] = r.DLONS[l];
        }
    }
}

// The groups of W points that iterate at once: while the pass of one group
// waits on its divisions, the passes of the others can run.
constexpr int G = 3;

// G groups of W points iterate until the last of them is done. Their
// trial points mostly stay in the cells of their first pass, so after that
// pass the lanes seldom read a node again. A lane that is done, or idle,
// holds NaN, which no grid holds.
struct Group {
    Vd TX, TY, PX, PY, RX, RY;
    Vm busy, converted, outside;
    // What the last pass that found a grid left: its forward image, shifts and grid.
    Vd LX2, LY2, LDLATS, LDLONS;
    Vi LAREA;
    // Kept across points too: a lane's next point may fall in its last cell.
    Cells cells;
};

// Pass NPASS of every group; false once none is busy. The first pass is its
// own copy: later passes then drop the first pass's choices, and with them
// a division whose quotient they never use. Without Details (nobody asks
// what the last pass left) a group keeps of it only the first pass's
// longitude shift, which the retry of the second pass needs.
template <bool First, bool Details>
[[gnu::always_inline]] inline bool inverse_passes(Grids grids, Gather gather, Group (&grp)[G], int NPASS) {
    const Vd TOL = splat(TOLER), SECS = splat(3600.0);
    const Vm FIRST = First ? ~Vm{} : Vm{};
    bool live = false;
    for (Group& q : grp) {
        Lanes r;
        forward_lanes<true>(grids, gather, q.PX, q.PY, r, q.cells);
        Vi area = r.area;
        Vm out = q.busy & __builtin_convertvector(area < 0, Vm);
        // inverse()'s retry of the second pass, for the lanes whose
        // first pass moved the longitude away from the target.
        if (!First && NPASS == 2 && !none(out & (q.PX != q.TX))) {
            const Vm retry = out & (q.PX != q.TX);
            q.PX = select(retry, retried_longitude(q.TX, q.LDLONS, SECS), q.PX);
            Lanes again;
            forward_lanes<true>(grids, gather, select(retry, q.PX, splat(NaN)), q.PY, again, q.cells);
            r.XLON2 = select(retry, again.XLON2, r.XLON2);
            r.XLAT2 = select(retry, again.XLAT2, r.XLAT2);
            r.DLATS = select(retry, again.DLATS, r.DLATS);
            r.DLONS = select(retry, again.DLONS, r.DLONS);
            area = select(__builtin_convertvector(retry, Vi), again.area, area);
            out = q.busy & __builtin_convertvector(area < 0, Vm);
        }
        const Vm found = q.busy & ~out;
        if (Details || First) q.LDLONS = select(found, r.DLONS, q.LDLONS);
        if (Details) {
            q.LX2 = select(found, r.XLON2, q.LX2);
            q.LY2 = select(found, r.XLAT2, q.LY2);
            q.LDLATS = select(found, r.DLATS, q.LDLATS);
            q.LAREA = select(__builtin_convertvector(found, Vi), area, q.LAREA);
        }
        const Vm done =
            q.busy & ~out & inverse_pass(FIRST, q.TX, q.TY, r.XLON2, r.XLAT2, r.DLATS, TOL, SECS, q.PX, q.PY);
        q.RX = select(done, q.PX, q.RX);
        q.RY = select(done, q.PY, q.RY);
        q.converted |= done;
        q.outside |= out;
        q.busy &= ~(out | done);
        q.PX = select(q.busy, q.PX, splat(NaN));
        q.PY = select(q.busy, q.PY, splat(NaN));
        live = live || !none(q.busy);
    }
    return live;
}

template <bool Details>
[[gnu::always_inline]] inline void inverse_points(Grids grids, Gather gather, std::size_t n, const double* XLON,
                                                  const double* XLAT, double* XT, double* YT, Settled* settled,
                                                  Inverse* last) {
    Group grp[G];
    for (std::size_t i = 0; i < n; i += G * W) {
        const std::size_t m = std::min<std::size_t>(G * W, n - i);
        for (int g = 0; g < G; ++g) {
            Group& q = grp[g];
            q.RX = q.RY = splat(NaN);
            q.converted = q.outside = Vm{};
            q.LX2 = q.LY2 = q.LDLATS = q.LDLONS = splat(NaN);
            q.LAREA = splat_i(-1);
            const std::size_t at = static_cast<std::size_t>(g * W);
            if (at + W <= m) {
                // A whole group as plain vector loads into registers, stored
                // whole: a vector stored in parts (lane by lane, or half by
                // half as a copy from memory to memory may be) is read back
                // only once every part's store is done.
                Vd X, Y;
                std::memcpy(&X, XLON + i + at, sizeof X);
                std::memcpy(&Y, XLAT + i + at, sizeof Y);
                q.TX = q.PX = X;
                q.TY = q.PY = Y;
                q.busy = ~Vm{};
            } else {
                q.TX = q.TY = splat(NaN);
                q.busy = Vm{};
                for (std::size_t j = at; j < m; ++j) {
                    const int l = static_cast<int>(j - at);
                    q.TX[l] = XLON[i + j];
                    q.TY[l] = XLAT[i + j];
                    q.busy[l] = ~std::int64_t{0};
                }
                q.PX = q.TX;
                q.PY = q.TY;
            }
        }
        // inverse() gives up at its last pass before the lookup.
        if (inverse_passes<true, Details>(grids, gather, grp, 1))
            for (int NPASS = 2; NPASS < MAXPAS; ++NPASS)
                if (!inverse_passes<false, Details>(grids, gather, grp, NPASS)) break;
        for (std::size_t j = 0; j < m; ++j) {
            const Group& q = grp[j / W];
            const int l = static_cast<int>(j % W);
            XT[i + j] = q.RX[l];
            YT[i + j] = q.RY[l];
            const Settled how = q.converted[l] ? Settled::converted
                                : q.outside[l] ? Settled::out_of_bounds
                                               : Settled::not_settled;
            settled[i + j] = how;
            if (!Details) continue;
            Inverse& r = last[i + j];
            if (how == Settled::converted) {
                r.XT = q.RX[l];
                r.YT = q.RY[l];
            } else if (how == Settled::not_settled) {
                // Still busy: its trial point as the last pass moved it.
                r.XT = q.PX[l];
                r.YT = q.PY[l];
            }
            if (q.LAREA[l] < 0) continue;
            r.XLON2 = q.LX2[l];
            r.XLAT2 = q.LY2[l];
            r.DLATS = q.LDLATS[l];
            r.DLONS = q.LDLONS[l];
            r.area = q.LAREA[l];
        }
    }
}

[[gnu::always_inline]] inline void inverse_body(Grids grids, Gather gather, std::size_t n, const double* XLON,
                                                const double* XLAT, double* XT, double* YT, Settled* settled,
                                                Inverse* last) {
    if (last != nullptr) return inverse_points<true>(grids, gather, n, XLON, XLAT, XT, YT, settled, last);
    inverse_points<false>(grids, gather, n, XLON, XLAT, XT, YT, settled, nullptr);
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
                                                  const double* XLAT, double* XT, double* YT, Settled* settled,
                                                  Inverse* last) {
    inverse_body(grids, gather_avx2, n, XLON, XLAT, XT, YT, settled, last);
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
                           double* YT, Settled* settled, Inverse* last) {
    inverse_body(grids, gather_lanes, n, XLON, XLAT, XT, YT, settled, last);
}

void forward_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                  double* XLAT2, std::int32_t* area, double* DLATS, double* DLONS) {
#if defined(__x86_64__)
    if (has_avx2()) return forward_avx2(grids, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
#endif
    forward_many_portable(grids, n, XLON, XLAT, XLON2, XLAT2, area, DLATS, DLONS);
}

void inverse_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT, double* YT,
                  Settled* settled, Inverse* last) {
#if defined(__x86_64__)
    if (has_avx2()) return inverse_avx2(grids, n, XLON, XLAT, XT, YT, settled, last);
#endif
    inverse_many_portable(grids, n, XLON, XLAT, XT, YT, settled, last);
}

}  // namespace travok::core
