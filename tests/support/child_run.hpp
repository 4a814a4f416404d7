#pragma once
// Runs in a child process with a time bound: a whole run in-process, or the
// built program. A run that does not end in time is killed, so a test can say
// "it hangs" instead of hanging itself.

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok::test {

struct ChildRun {
    bool ended = false;  // false: killed at the time bound
    int status = -1;     // the exit status when it ended
    std::string output;  // what it wrote to its standard output (the screen)
    long peak_kb = 0;    // its peak resident memory, kilobytes
};

// body runs in the child with its standard output going to a pipe read here;
// its return value is the child's exit status.
ChildRun run_in_child(const std::function<int()>& body, int seconds);

// The whole program in-process in a child, in the folder, the keyboard giving
// these lines (each ended by a line feed) and then the end of input.
ChildRun run_bounded(const TempDir& dir, const std::vector<std::string>& keyboard_lines, int seconds = 5);

// A built program started in the folder with its standard input read from
// the text (end of input after it).
ChildRun start_bounded(const char* program, const TempDir& dir, const std::string& typed, int seconds = 5);
// The same with standard input read from a file of the folder.
ChildRun start_bounded_from(const char* program, const TempDir& dir, const std::string& input, int seconds = 5);

}  // namespace travok::test
