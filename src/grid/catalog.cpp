#include "grid/catalog.hpp"

namespace travok {

// Placeholder until the catalog is built: no area opens.
void LOADGR(Shared&, bool& NOGRID) { NOGRID = true; }

}  // namespace travok
