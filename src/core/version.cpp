/*
 * Gives C++ and C callers the same VERSION constant; the C side needs it NUL-terminated.
 */
#include "common/version.hpp"
#include "travok/travok.h"
#include "travok/travok.hpp"

namespace travok {

std::string_view version() noexcept { return VERSION; }

}  // namespace travok

extern "C" const char* travok_version(void) { return travok::VERSION.data(); }
