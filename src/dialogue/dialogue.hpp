#pragma once
// The conversion set-up dialogue, the format help and the start-up screens.

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Asks direction, output file, input file, format and screen output; opens
// IUOUT (and IUIN); sets rs.IDIR, rs.ISRC, rs.ECHO.
void ASKRUN(Shared& sh, RunState& rs);
// The help screens of the three input formats.
void FMTHLP(Shared& sh);
// The welcome and disclaimer screens with their pauses.
void WELCOM(Shared& sh, double PGMVER);

}  // namespace travok
