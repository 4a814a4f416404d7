#pragma once
// The datum shift of one point as distances on the ground of the GRS 80
// ellipsoid, from the position before and after the shift.

#include <cstddef>

namespace travok::core {

// Arc-seconds per degree.
constexpr double SECPDG = 3600.0;
// Arc-seconds per radian, kept at six decimals on purpose: published results
// were computed with this value, not with 180*3600/pi (206264.80624709636).
constexpr double RHOSEC = 206264.806247;
// Semi-major axis of GRS 80, metres.
constexpr double AXIS = 6378137.0;
// First eccentricity squared of GRS 80.
constexpr double E2 = 0.0066943800229;
// a*(1 - e^2), the double product of the two values above, held as its own
// constant so that the meridian radius takes exactly this value.
constexpr double AMUL = 6335439.327083881;

// Positions in decimal degrees, longitudes east-positive. DLATM is the shift
// in metres along the meridian, positive north; DLONM along the parallel,
// positive west (like the longitude shift in arc-seconds).
void SHFMTR(double XLAT, double XLON, double XLAT2, double XLON2, double& DLATM, double& DLONM);

// SHFMTR for points 0 .. n-1, several side by side where the processor
// allows: each point gets SHFMTR's bits.
void SHFMTR_many(std::size_t n, const double* XLAT, const double* XLON, const double* XLAT2, const double* XLON2,
                 double* DLATM, double* DLONM);
// The same on any processor: the code that runs where AVX2 is missing.
void SHFMTR_many_portable(std::size_t n, const double* XLAT, const double* XLON, const double* XLAT2,
                          const double* XLON2, double* DLATM, double* DLONM);

// W cubed as std::pow(W, 3.0) gives it, for the W of SHFMTR (between 0.99
// and 1), mostly without the call: W*W*W is formed exactly, as a sum of
// doubles, and where the double nearest to it is nearer than 0.45 of a unit
// in its last place, it is the double that pow returns too (pow is within
// 0.52 of a unit of the true power, and no other double is); otherwise, one
// W in ten or so, pow itself is called.
double pow_cubed(double W);

// SHFMTR's arithmetic around its sine, cosine, root and power, written once
// for one point (T = double) and for several side by side: the same IEEE
// operations in the same order either way.
//
// The shifts in arc-seconds, recomputed through radians (the metres are
// built from these, not from the interpolated shifts), and the mean latitude
// in radians.
template <typename T>
[[gnu::always_inline]] inline void shift_angles(T XLAT, T XLON, T XLAT2, T XLON2, T& DPHI, T& DLAM, T& PHIM) {
    constexpr double TWO = 2.0;
    const T PHI1 = (XLAT * SECPDG) / RHOSEC;
    const T XLAM1 = -((XLON * SECPDG) / RHOSEC);
    const T PHI2 = (XLAT2 * SECPDG) / RHOSEC;
    const T XLAM2 = -((XLON2 * SECPDG) / RHOSEC);
    DPHI = (PHI2 - PHI1) * RHOSEC;
    DLAM = (XLAM2 - XLAM1) * RHOSEC;
    PHIM = (PHI1 + PHI2) / TWO;
}

// The metres from the shifts in arc-seconds, with W = sqrt(1 - e^2 sin^2 PHIM),
// W3 = W cubed (as pow gives it) and C = cos PHIM: metres per arc-second along
// the meridian and along the parallel, times the shifts.
template <typename T>
[[gnu::always_inline]] inline void shift_metres(T DPHI, T DLAM, T W, T W3, T C, T& DLATM, T& DLONM) {
    const T RMS = AMUL / (W3 * RHOSEC);
    const T RNS = (C * AXIS) / (W * RHOSEC);
    DLATM = RMS * DPHI;
    DLONM = RNS * DLAM;
}

}  // namespace travok::core
