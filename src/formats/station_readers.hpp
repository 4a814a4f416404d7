#pragma once
// The station readers: keyboard entry (keyboard.cpp), the two free formats
// (free_format.cpp) and control-point records (control_point.cpp). Each fills
// the station record (longitude positive west, decimal degrees in XLAT and
// XLON), or sets EOD, or sets SKIP after its own message (or after copying a
// record other than a control point to IUOUT). Each only ever sets the flags;
// clearing them is the caller's task. The file readers read into CARD.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// One station from the keyboard: STNAME, the two triples, XLON, XLAT, EOD,
// SKIP. A blank or all-zero answer, or the end of the keyboard input, is EOD.
void KEYSTA(Shared& sh, std::int32_t NDONE, std::int32_t IDIR, Station& st);
// One station from a Free Format Type 1 record of IUIN (name in columns 1-40,
// coordinates in 41-80); blank records are passed over, the end of the file is EOD.
void RDFRE1(Shared& sh, Station& st);
// The same for Free Format Type 2 (coordinates first); also sets KFORM, the
// form of the latitude: 1 degrees-minutes-seconds, 2 decimal minutes, 3 decimal degrees.
void RDFRE2(Shared& sh, Station& st);
// One control-point record: sets the triples, XLON, XLAT, EOD, SKIP, CHEAD,
// CTAIL, IPREC; leaves STNAME unchanged; copies other records to IUOUT.
void RDCTRL(Shared& sh, Station& st);

}  // namespace travok
