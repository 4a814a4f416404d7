#pragma once
// The messages of the station readers. Each is one formatted write to the
// screen: a heading record, the offending answer or record quoted between
// apostrophes after nine blanks, the explanation records, an empty record.

#include <initializer_list>
#include <string_view>

#include "engine/shared.hpp"

namespace travok {

// quoted is shown from its first to its last non-blank character.
void write_message(Shared& sh, std::string_view heading, std::string_view quoted,
                   std::initializer_list<std::string_view> explanation);

// Message P of the file readers: a direction or degrees value that is negative.
void write_message_P(Shared& sh, std::string_view record);

}  // namespace travok
