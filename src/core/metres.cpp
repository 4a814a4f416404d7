#include "core/metres.hpp"

#include <cmath>

namespace travok::core {

void SHFMTR(double XLAT, double XLON, double XLAT2, double XLON2, double& DLATM, double& DLONM) {
    constexpr double TWO = 2.0, ONE = 1.0, THREE = 3.0;
    const double PHI1 = (XLAT * SECPDG) / RHOSEC;
    const double XLAM1 = -((XLON * SECPDG) / RHOSEC);
    const double PHI2 = (XLAT2 * SECPDG) / RHOSEC;
    const double XLAM2 = -((XLON2 * SECPDG) / RHOSEC);
    // The shifts in arc-seconds, recomputed through radians: the metres are
    // built from these, not from the interpolated shifts.
    const double DPHI = (PHI2 - PHI1) * RHOSEC;
    const double DLAM = (XLAM2 - XLAM1) * RHOSEC;
    const double PHIM = (PHI1 + PHI2) / TWO;
    const double S = std::sin(PHIM);
    const double W = std::sqrt(ONE - (S * S) * E2);
    // Metres per arc-second along the meridian and along the parallel.
    const double RMS = AMUL / (std::pow(W, THREE) * RHOSEC);
    const double RNS = (std::cos(PHIM) * AXIS) / (W * RHOSEC);
    DLATM = RMS * DPHI;
    DLONM = RNS * DLAM;
}

}  // namespace travok::core
