#pragma once
// The datum shift of one point as distances on the ground of the GRS 80
// ellipsoid, from the position before and after the shift (the core's).

#include "core/metres.hpp"

namespace travok {

using core::AMUL;
using core::AXIS;
using core::E2;
using core::RHOSEC;
using core::SECPDG;

// Positions in decimal degrees, longitudes east-positive. DLATM is the shift
// in metres along the meridian, positive north; DLONM along the parallel,
// positive west (like the longitude shift in arc-seconds).
void SHFMTR(double XLAT, double XLON, double XLAT2, double XLON2, double& DLATM, double& DLONM);

}  // namespace travok
