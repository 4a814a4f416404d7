#pragma once
// The dialogue's run: start-up, grid catalog, set-up dialogue, conversion loop, summary, stop.

#include <fcntl.h>
#include <iosfwd>

namespace travok {

// One whole run on the given keyboard and screen, with relative file names
// resolved against dirfd. keyboard_fd and screen_fd are the descriptors behind
// them when there are any: a regular file there is in use for the run. Returns
// the exit status.
int DTMAIN(std::istream& keyboard, std::ostream& screen, int dirfd = AT_FDCWD, int keyboard_fd = -1,
           int screen_fd = -1);

}  // namespace travok
