// The stops of a run: each is thrown where the run ends early and caught at the
// run's top, which writes the message and ends with the status, so a stop
// never skips the closing of the files.

#include "system/stops.hpp"

namespace travok {

void stop_normal() { throw Stop{"Stop - Program terminated.", 0}; }
void stop_with_message(std::string_view message) { throw Stop{std::string(message), 0}; }
void stop_end_of_keyboard() { throw Stop{"Stop - Program terminated.", 1}; }
void stop_failure(std::string message) { throw Stop{std::move(message), 1}; }

}  // namespace travok
