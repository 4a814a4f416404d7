#pragma once
// Pieces the set-up dialogue, the format help and the start-up screens share:
// reading one-character answers, the pause, the page break and fixed screens.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "engine/shared.hpp"
#include "common/text.hpp"

namespace travok {

// Whether the answer is the letter, upper or lower case (letter given upper case).
bool answered(const Text<1>& ANS, char letter);

// Reads a one-character answer as a one-digit integer: IOS 0 and VALUE set,
// or IOS 1 (the character is not a digit) and VALUE unchanged.
void read_digit(const Text<1>& ANS, std::int32_t& VALUE, std::int32_t& IOS);

// The refusal of a format answer: not a digit, or a digit that names no format.
void refuse_format(Shared& sh, bool not_a_digit);

// List-directed records to the screen, one text each.
void list_each(Shared& sh, std::initializer_list<std::string_view> texts);

// Formatted records to the screen, each given exactly, first character included.
void write_screen(Shared& sh, std::initializer_list<std::string_view> records);

// The page-break record: the form-feed character alone.
void page_break(Shared& sh);

// The pause record, indented by the given blanks; then one keyboard line,
// whatever it holds, lets the run go on.
void pause(Shared& sh, int indent);

}  // namespace travok
