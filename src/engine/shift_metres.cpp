/*
 * Holds no formula of its own: the core computes both distances.
 */
#include "engine/shift_metres.hpp"

namespace travok {

void SHFMTR(double XLAT, double XLON, double XLAT2, double XLON2, double& DLATM, double& DLONM) {
    core::shift_metres(XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
}

}  // namespace travok
