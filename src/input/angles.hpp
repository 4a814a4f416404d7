#pragma once
// Angle conversions and coordinate text parsing shared by the station readers.

#include <cstdint>
#include <span>

#include "common/text.hpp"

namespace travok {

// Decimal degrees (>= 0) to whole degrees, whole minutes and decimal seconds,
// with seconds below 0.00001 made 0 and above 59.99999 carried into the minutes.
void DEGDMS(double angle, std::int32_t& degrees, std::int32_t& minutes, double& seconds);

enum class DmsOutcome { accepted, unreadable, negative, out_of_range };

// Reads one coordinate (1 to 3 numbers) from the first L characters of text;
// limit 90 for a latitude, 360 for a longitude.
void PRSDMS(std::span<char> text, std::int32_t& L, double limit, double& angle, double& D,
            double& M, double& S, std::int32_t& count, DmsOutcome& outcome);

enum class SplitOutcome { split, no_decimal_point };

// Splits the 40 coordinate columns of a free-format record that start at
// first_col into the latitude text and the longitude text.
void SPLTLL(const Text<80>& record, std::int32_t first_col, Text<40>& lat, std::int32_t& latL,
            Text<40>& lon, std::int32_t& lonL, SplitOutcome& outcome);

}  // namespace travok
