#pragma once
// Point conversion in the direction of the run.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "core/lookup.hpp"

namespace travok {

// A station's point converted beforehand, together with the other stations
// of its block, in the run's direction. For IDIR = -1, r is what the
// iteration left when started from the station's own values; for IDIR = 1,
// r.XLON2, r.XLAT2, r.DLATS, r.DLONS and r.area are the forward conversion's
// (area -1: no area holds the point, the rest not set).
struct Converted {
    core::Inverse r;
    core::Settled settled = core::Settled::out_of_bounds;
    // The metres of a converted point, where they were worked out with its
    // batch (SHFMTR's bits): DLATM and DLONM then.
    bool metres = false;
    double DLATM = 0.0, DLONM = 0.0;
};

// Converts st.XLON/st.XLAT (east-positive) in direction IDIR; sets BADPT, AREA,
// XLON2, XLAT2, the four shifts and, for IDIR = -1, XLON/XLAT to NAD 27.
// With done, the conversion is that result: the messages, the fields and
// their bits are those of converting the point here.
void CNVPNT(Shared& sh, Station& st, std::int32_t IDIR, std::int32_t ISRC, const Converted* done = nullptr);

}  // namespace travok
