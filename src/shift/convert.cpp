#include "shift/convert.hpp"

namespace travok {

// Placeholder until the shift computation is built: no point converts.
void CNVPNT(Shared&, Station& st, std::int32_t, std::int32_t) { st.BADPT = true; }

}  // namespace travok
