#pragma once
// The station readers: keyboard entry and the three input file formats. Each
// fills the station record (longitude positive west), or sets EOD or SKIP.

#include <cstdint>

#include "common/run_data.hpp"
#include "common/shared.hpp"

namespace travok {

// One station from the keyboard: STNAME, the six triples fields, XLON, XLAT, EOD, SKIP.
void KEYSTA(Shared& sh, std::int32_t NDONE, std::int32_t IDIR, Station& st);
// One station from a Free Format Type 1 record of IUIN.
void RDFRE1(Shared& sh, Station& st);
// The same for Free Format Type 2; also sets KFORM.
void RDFRE2(Shared& sh, Station& st);
// One control-point record: sets the triples, XLON, XLAT, EOD, SKIP, CHEAD,
// CTAIL, IPREC; leaves STNAME unchanged; copies other records to IUOUT.
void RDCTRL(Shared& sh, Station& st);

}  // namespace travok
