#include "input/station_readers.hpp"

namespace travok {

// Placeholders until the readers are built: there are no stations.
void KEYSTA(Shared&, std::int32_t, std::int32_t, Station& st) { st.EOD = true; }
void RDFRE1(Shared&, Station& st) { st.EOD = true; }
void RDFRE2(Shared&, Station& st) { st.EOD = true; }
void RDCTRL(Shared&, Station& st) { st.EOD = true; }

}  // namespace travok
