#pragma once
// Result writers: the dispatch per station and the run summary.

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Keeps the page count (NPAGE, NEWPAG) and writes one converted station to
// IUOUT in the form of the input, and to the screen when ECHO is set. May
// replace STNAME for control-point input.
void WRRSLT(Shared& sh, RunState& rs, Station& st);

// Its steps, for a run that formats its stations apart from writing them in
// order. count_pages: the page accounting (NPAGE, NEWPAG) from NDONE.
void count_pages(RunState& rs);
// What a station writes to one unit (IUOUT, or IUSCR for the echo) in two
// parts: the head, which depends on the stations before (NDONE, NPAGE,
// NEWPAG; the station's AREA), and the body, which does not.
void result_head(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st);
// Whether result_head writes anything for this station.
bool result_head_due(const Shared& sh, std::int32_t unit, const RunState& rs);
void result_body(Shared& sh, std::int32_t unit, const RunState& rs, Station& st);

// The end-of-run summary: statistics page, conversion count and region
// diagram, on the screen and, for a paged report, in the output file.
// Advances NPAGE; fills the means and variances of acc. SCREEN false leaves
// the screen's copy out (a quiet run); the output file is the same either way.
// signed_corners: the region's corners may lie east of Greenwich or south
// of the equator (coordinate columns), and are shown with their signs.
void SUMRUN(Shared& sh, RunState& rs, Accumulators& acc, bool SCREEN = true, bool signed_corners = false);

}  // namespace travok
