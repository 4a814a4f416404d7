#pragma once
// travok-grid areas [FILE]: how TRAVOK reads an area list, line by line.

#include <span>
#include <string_view>

namespace travok::tool {

int areas(std::span<const std::string_view> args);

}  // namespace travok::tool
