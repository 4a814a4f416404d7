#include "core/metres.hpp"

// Vectors cross no call by value (the helpers are inlined), so the note that
// passing them would change the ABI does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <cmath>
#include <cstring>

namespace travok::core {

namespace {

// a*b as p + err exactly (Dekker's product: no fused multiply-add needed),
// for values far from overflow and underflow.
[[gnu::always_inline]] inline double exact_product(double a, double b, double& err) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = SPLIT * a, cb = SPLIT * b;
    const double ah = ca - (ca - a), bh = cb - (cb - b);
    const double al = a - ah, bl = b - bh;
    err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return p;
}

[[gnu::always_inline]] inline double cubed(double W) {
    double e1 = 0.0, e2 = 0.0;
    const double p = exact_product(W, W, e1);  // W^2 = p + e1
    const double q = exact_product(p, W, e2);  // p W = q + e2
    // W^3 - q to within 2^-105 of W^3 (e1 W rounded is all that is lost).
    const double t = e2 + e1 * W;
    const double r = q + t;
    const double u = (q - r) + t;  // W^3 - r, as closely
    // Below 1 a unit in the last place is 2^-53 on both sides of r.
    constexpr double NEAR = 0.45 * 0x1p-53;
    if (r >= 0.5 && r < 1.0 && std::fabs(u) < NEAR) return r;
    return std::pow(W, 3.0);
}

// W and its cube, and the cosine, at the mean latitude PHIM: the library's
// own sine, cosine and root, and its power's bits, one point at a time.
[[gnu::always_inline]] inline void radii_terms(double PHIM, double& W, double& W3, double& C) {
    constexpr double ONE = 1.0;
    const double S = std::sin(PHIM);
    C = std::cos(PHIM);
    W = std::sqrt(ONE - (S * S) * E2);
    W3 = cubed(W);
}

// Points side by side: four doubles, one AVX register or two SSE2 ones.
constexpr std::size_t L = 4;
typedef double Vd __attribute__((vector_size(L * sizeof(double))));

// The points a block at a time: the angles of the whole block side by side,
// then the library's functions point by point, then the metres side by side.
// A block of many points keeps each vector's lanes written long before they
// are read back whole.
constexpr std::size_t BLOCK = 64;
static_assert(BLOCK % L == 0);

[[gnu::always_inline]] inline Vd load(const double* p) {
    Vd v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store(double* p, Vd v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline void many_body(std::size_t n, const double* XLAT, const double* XLON,
                                             const double* XLAT2, const double* XLON2, double* DLATM,
                                             double* DLONM) {
    std::size_t i = 0;
    for (; i + BLOCK <= n; i += BLOCK) {
        alignas(32) double DPHI[BLOCK], DLAM[BLOCK], PHIM[BLOCK], W[BLOCK], W3[BLOCK], C[BLOCK];
        for (std::size_t j = 0; j < BLOCK; j += L) {
            Vd dphi, dlam, phim;
            shift_angles(load(XLAT + i + j), load(XLON + i + j), load(XLAT2 + i + j), load(XLON2 + i + j), dphi,
                         dlam, phim);
            store(DPHI + j, dphi);
            store(DLAM + j, dlam);
            store(PHIM + j, phim);
        }
        for (std::size_t j = 0; j < BLOCK; ++j) radii_terms(PHIM[j], W[j], W3[j], C[j]);
        for (std::size_t j = 0; j < BLOCK; j += L) {
            Vd dlatm, dlonm;
            shift_metres(load(DPHI + j), load(DLAM + j), load(W + j), load(W3 + j), load(C + j), dlatm, dlonm);
            store(DLATM + i + j, dlatm);
            store(DLONM + i + j, dlonm);
        }
    }
    for (; i < n; ++i) SHFMTR(XLAT[i], XLON[i], XLAT2[i], XLON2[i], DLATM[i], DLONM[i]);
}

#if defined(__x86_64__)
// With AVX2 (whose code has no fused multiply-add) where the processor has it.
__attribute__((target("avx2"))) void many_avx2(std::size_t n, const double* XLAT, const double* XLON,
                                               const double* XLAT2, const double* XLON2, double* DLATM,
                                               double* DLONM) {
    many_body(n, XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
}
#endif

}  // namespace

double pow_cubed(double W) { return cubed(W); }

void SHFMTR(double XLAT, double XLON, double XLAT2, double XLON2, double& DLATM, double& DLONM) {
    double DPHI = 0.0, DLAM = 0.0, PHIM = 0.0, W = 0.0, W3 = 0.0, C = 0.0;
    shift_angles(XLAT, XLON, XLAT2, XLON2, DPHI, DLAM, PHIM);
    radii_terms(PHIM, W, W3, C);
    shift_metres(DPHI, DLAM, W, W3, C, DLATM, DLONM);
}

void SHFMTR_many_portable(std::size_t n, const double* XLAT, const double* XLON, const double* XLAT2,
                          const double* XLON2, double* DLATM, double* DLONM) {
    many_body(n, XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
}

void SHFMTR_many(std::size_t n, const double* XLAT, const double* XLON, const double* XLAT2, const double* XLON2,
                 double* DLATM, double* DLONM) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return many_avx2(n, XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
#endif
    SHFMTR_many_portable(n, XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
}

}  // namespace travok::core
