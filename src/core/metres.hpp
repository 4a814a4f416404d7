#pragma once
// The datum shift of one point as distances on the ground of the GRS 80
// ellipsoid, from the position before and after the shift.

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

}  // namespace travok::core
