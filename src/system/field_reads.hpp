#pragma once
// The reading of numeric fields of a record (Iw and Fw.d), and of a number
// of the common form found where it starts.

#include <cstdint>
#include <string_view>

namespace travok {

// Reading numeric fields of a record (Iw and Fw.d). blanks_zero: blanks after
// the first non-blank read as the digit 0 (leading blanks are skipped); else
// every blank is ignored. An all-blank field is 0. False when the field does
// not read (a bad character, a lone sign or point, an exponent without digits,
// a value beyond the range of the type).
bool read_int_field(std::string_view field, bool blanks_zero, std::int32_t& value);
// Without a decimal point the last d digits are decimals.
bool read_real_field(std::string_view field, int d, bool blanks_zero, double& value);
bool read_real_field(std::string_view field, int d, bool blanks_zero, float& value);
// The number of the common form (an optional sign, at most 15 digits with at
// most one point among them) that starts at p, read as read_real_field reads
// it, in the same pass that finds where it ends: the end, or nullptr when
// what starts at p is no such number. point: whether it has one.
const char* read_plain_number(const char* p, const char* end, int d, double& value, bool& point);

}  // namespace travok
