#pragma once
// Angle conversions and coordinate text parsing shared by the station readers.

#include <cstdint>
#include <span>
#include <string_view>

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

// The common coordinate field in one pass, without moving its text about: up
// to three numbers of the latitude, the last of them holding the field's first
// decimal point and a blank after it, then one to three of the longitude;
// every number only digits with at most one point, blanks alone around them,
// and every number within its limit. XLAT, XLON and lat_count (the numbers of
// the latitude) are then exactly what SPLTLL and PRSDMS make of the field.
// False, with nothing set, for any other field: SPLTLL and PRSDMS read it.
bool read_plain_coordinates(std::string_view field, double& XLAT, double& XLON, std::int32_t& lat_count);

enum class SplitOutcome { split, no_decimal_point };

// Splits the 40 coordinate columns of a free-format record that start at
// first_col into the latitude text and the longitude text.
void SPLTLL(const Text<80>& record, std::int32_t first_col, Text<40>& lat, std::int32_t& latL,
            Text<40>& lon, std::int32_t& lonL, SplitOutcome& outcome);

// A longitude positive west, east of Greenwich counted on to 360: a point a
// hair east is 359.99..., never a negative angle that shows as 0.
inline double west_of_greenwich(double lon) { return lon < 0.0 ? lon + 360.0 : lon; }

}  // namespace travok
