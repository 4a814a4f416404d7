#pragma once
// Result writers: the dispatch per station and the run summary.

#include "common/run_data.hpp"
#include "common/shared.hpp"

namespace travok {

// Keeps the page count (NPAGE, NEWPAG) and writes one converted station to
// IUOUT in the form of the input, and to the screen when ECHO is set. May
// replace STNAME for control-point input.
void WRRSLT(Shared& sh, RunState& rs, Station& st);

// The end-of-run summary: statistics page, conversion count and region
// diagram, on the screen and, for a paged report, in the output file.
// Advances NPAGE; fills the means and variances of acc. SCREEN false leaves
// the screen's copy out (a quiet run); the output file is the same either way.
void SUMRUN(Shared& sh, RunState& rs, Accumulators& acc, bool SCREEN = true);

}  // namespace travok
