#pragma once
// The paged report: one station's entry, with the page header before the
// first station and a page break before every fifth.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Writes the report entry of station st to unit (the output file or the
// screen). Reads rs.NDONE, rs.PGMVER, rs.NPAGE, rs.NEWPAG, rs.IDIR and the name,
// both datums' degrees/minutes/seconds (longitudes positive west), the four
// shifts (NAD 83 minus NAD 27) and AREA of st. Shown as NAD 27 minus NAD 83
// when IDIR is not 1. Changes nothing.
void WRPRTY(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);

// The entry in its two parts, for a run that formats its stations apart from
// writing them in order. The head depends on the stations before: the page
// header or page break, then the empty record and the "Transformation #" line
// (B1, B2: NDONE and AREA). The body is the rest (B3 to B12).
void report_head(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);
void report_body(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);

}  // namespace travok
