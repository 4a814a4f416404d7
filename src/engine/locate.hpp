#pragma once
// One forward conversion of one point: find the first open area that holds
// it, interpolate both shifts bilinearly in its cell, apply them and express
// them in metres. A point outside every area is reported on the screen.
//
// Positions are decimal degrees, longitudes east-positive. DLATS is the
// latitude shift in arc-seconds, positive north; DLONS the longitude shift,
// positive west; DLATM/DLONM the same in metres.

#include <cstdint>

#include "engine/shared.hpp"
#include "common/text.hpp"

namespace travok {

// Converts the NAD 27 point (XLON, XLAT) to NAD 83 (XLON2, XLAT2). BADPT true
// when no area holds the point; AREA and the outputs are then left as they
// were. ISRC decides the form of the out-of-bounds message (0: keyboard).
// METRES false leaves DLATM/DLONM alone: the inverse iteration wants the
// metres of its last pass only and forms them itself (SHFMTR is pure).
void LOCPNT(Shared& sh, bool& BADPT, Text<15>& AREA, double XLON, double XLAT, double& XLON2,
            double& XLAT2, double& DLATM, double& DLONM, double& DLATS, double& DLONS,
            std::int32_t ISRC, bool METRES = true);
// The rest of LOCPNT once the forward conversion found area k (its index in
// the area table, -1 for none) and set XLON2, XLAT2 and the arc-seconds.
void located(Shared& sh, std::int32_t k, bool& BADPT, Text<15>& AREA, double XLON, double XLAT, double XLON2,
             double XLAT2, double& DLATM, double& DLONM, std::int32_t ISRC, bool METRES = true);

// The out-of-bounds message of a point that no area holds (ISRC decides its
// form, 0: keyboard), with its end unless a worker leaves that to the writer.
void out_of_bounds(Shared& sh, std::int32_t ISRC);

// The end of the out-of-bounds message: the list of areas, every time in a
// keyboard run (ISRC 0) and the first time in a file run, then a blank record.
void out_of_bounds_tail(Shared& sh, std::int32_t ISRC);

}  // namespace travok
