#pragma once
// Control-point record output: the converted *80* record, every column but
// the latitude and longitude as it was read.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Writes one 80-character *80* record of st to unit: CHEAD, the NAD 83
// position when IDIR is not -1 (else the NAD 27 one) with the seconds
// truncated to st.IPREC decimals and the decimal point implied, the letters
// "N" and "W", the first 11 characters of CTAIL. An IPREC outside 0 to 5
// writes a message to the screen and nothing to unit. Changes nothing.
void PRINT3(Shared& sh, std::int32_t unit, std::int32_t IDIR, const Station& st);

}  // namespace travok
