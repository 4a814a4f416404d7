#pragma once
// The area catalog: opens every grid area of the run at start-up.

#include "common/shared.hpp"

namespace travok {

// Opens the areas of AREA.PAR, then default areas while the table has room;
// NOGRID true when none opened.
void LOADGR(Shared& sh, bool& NOGRID);

}  // namespace travok
