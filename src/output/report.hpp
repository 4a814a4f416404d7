#pragma once
// The paged report: one station's entry, with the page header before the
// first station and a page break before every fifth.

#include <cstdint>

#include "common/run_data.hpp"
#include "common/shared.hpp"

namespace travok {

// Writes the report entry of station st to unit (the output file or the
// screen). Reads rs.NDONE, rs.PGMVER, rs.NPAGE, rs.NEWPAG, rs.IDIR and the name,
// both datums' degrees/minutes/seconds (longitudes positive west), the four
// shifts (NAD 83 minus NAD 27) and AREA of st. Shown as NAD 27 minus NAD 83
// when IDIR is not 1. Changes nothing.
void WRPRTY(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);

}  // namespace travok
