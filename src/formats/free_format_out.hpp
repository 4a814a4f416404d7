#pragma once
// Free Format Type 2 result records: the converted station in the layout of
// its input record, coordinates in the form its latitude was given in.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Writes the heading before the first station (rs.NDONE 1), then the station
// record of st: the NAD 83 position when rs.IDIR is 1, else the NAD 27 one,
// in form st.KFORM (1 degrees minutes seconds, 2 degrees and decimal minutes,
// 3 decimal degrees; any other value writes no station record), longitude
// positive west, then the first 40 characters of STNAME. Changes nothing.
void WRFRE2(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);

// Its two parts: the heading, which depends on the stations before (NDONE),
// and the station record, which does not.
void free_format_heading(Shared& sh, std::int32_t unit, const RunState& rs);
void free_format_record(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);

}  // namespace travok
