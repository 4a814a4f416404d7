#include "output/results.hpp"

namespace travok {

// Placeholders until the writers are built: nothing is written.
void WRRSLT(Shared&, RunState&, Station&) {}
void SUMRUN(Shared&, RunState&, Accumulators&) {}

}  // namespace travok
