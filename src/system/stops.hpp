#pragma once
// The stops of the run: how it ends early, with a message and a status.

#include <string>
#include <string_view>

namespace travok {

// A stop of the run. Thrown where the run ends early; the run's top writes the
// message (when there is one) to the screen and ends with the status.
struct Stop {
    std::string message;
    int status = 0;
};

// "Stop - Program terminated.", exit status 0.
[[noreturn]] void stop_normal();
// The message alone as one line, exit status 0 (the consistency stops).
[[noreturn]] void stop_with_message(std::string_view message);
// The keyboard ended before the stations: "Stop - Program terminated.", status 1.
[[noreturn]] void stop_end_of_keyboard();
// A file could not be read or written: a one-line report, status 1.
[[noreturn]] void stop_failure(std::string message);

}  // namespace travok
