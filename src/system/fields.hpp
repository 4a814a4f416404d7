#pragma once
// The card field readers and the non-blank position utility. A reader takes
// the next blank- or comma-separated token off the front of a text of fixed
// length, of which the first L characters still count, and moves the unread
// rest to the front, blank-filling behind it up to L. A token that does not
// read sets error to unreadable and leaves the text and L as they were; a
// token that is only a sign or a point, an exponent without digits, or one
// longer than the reader's field does not read.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/text.hpp"

namespace travok {

enum class CardError : std::int32_t { none = 0, unreadable = 1 };

// Next token as text (80 characters, blank-padded). Empty remainder: blanks,
// text and L unchanged.
Text<80> CCARD(std::span<char> text, std::int32_t& L, CardError& error);
// Next token as a double (at most 20 characters).
double DCARD(std::span<char> text, std::int32_t& L, CardError& error);
// Next token as a 32-bit integer (at most 13 characters).
std::int32_t ICARD(std::span<char> text, std::int32_t& L, CardError& error);
// Next token as a single-precision number (at most 15 characters).
float RCARD(std::span<char> text, std::int32_t& L, CardError& error);

// The position of the first separator (a blank or a comma) in text[j, n),
// or n: eight characters at a time, as a coordinate's digits run long
// between two blanks.
std::size_t first_separator(const char* text, std::size_t j, std::size_t n);
// The position of the first character in text[j, n) that is not a blank, or n.
std::size_t first_non_blank(const char* text, std::size_t j, std::size_t n);

// Position, from 1, of the first (mode 1) or last (mode 2) non-blank character
// of the text; 0 when there is none or the mode is neither.
void NBPOS(std::string_view text, std::int32_t mode, std::int32_t& position);

}  // namespace travok
