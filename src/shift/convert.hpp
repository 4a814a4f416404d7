#pragma once
// Point conversion in the direction of the run.

#include <cstdint>

#include "common/run_data.hpp"
#include "common/shared.hpp"

namespace travok {

// Converts st.XLON/st.XLAT (east-positive) in direction IDIR; sets BADPT, AREA,
// XLON2, XLAT2, the four shifts and, for IDIR = -1, XLON/XLAT to NAD 27.
void CNVPNT(Shared& sh, Station& st, std::int32_t IDIR, std::int32_t ISRC);

}  // namespace travok
