#include "run/dialogue.hpp"

namespace travok {

// Placeholders until the dialogue is built.
void ASKRUN(Shared&, RunState& rs) { rs.IDIR = 1; }
void FMTHLP(Shared&) {}
void WELCOM(Shared&, double) {}

}  // namespace travok
