#pragma once
// travok-grid info BASE: the headers of a pair and TRAVOK's verdict on it.

#include <span>
#include <string_view>

namespace travok::tool {

int info(std::span<const std::string_view> args);

}  // namespace travok::tool
