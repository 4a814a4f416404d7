#pragma once
// The area catalog: opens every grid area of the run at start-up, fills the
// area table and the grid-unit list, and tells the user which areas exist.
// All its output goes to the screen.

#include <cstdint>
#include <vector>

#include "common/shared.hpp"
#include "common/text.hpp"

namespace travok {

// Opens the areas of AREA.PAR, then default areas while the table has room;
// NOGRID true when none opened.
void LOADGR(Shared& sh, bool& NOGRID);

// Opens the areas named in AREA.PAR (or area.par), at most 8 entries.
void GRIDS(Shared& sh);

// Opens default areas while the table has room; missing ones are skipped silently.
void DEFARE(Shared& sh);

// Opens and checks the pair FNAME.las / FNAME.los as area KAREA (= ARCNT + 1)
// on units 2*KAREA+9 and 2*KAREA+10. REPORT shows the boxes about missing,
// unopenable and already-open files (the boxes about disagreeing headers and
// about a pair of more than GRID_MAX_NODES nodes are always shown); RECORD is the AREA.PAR record quoted in them. On acceptance
// (REFUSE false) both files stay open and the outputs are the future area
// entry: spacing, edges (degrees, longitude east-positive), row length, and
// the row count with both grids' values in memory.
void OPENF(Shared& sh, const Text<65>& FNAME, std::int32_t KAREA, bool REPORT, bool& REFUSE,
           double& DXO, double& DYO, double& XMAXO, double& XMINO, double& YMAXO, double& YMINO,
           std::int32_t& NCOLO, const Text<80>& RECORD, std::int32_t& NROWO,
           std::vector<float>& LASO, std::vector<float>& LOSO);

}  // namespace travok
