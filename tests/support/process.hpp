#pragma once
// A built program run as a user runs it, in a test folder: its arguments
// passed as they are (no shell between), its output and its exit status.

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok::test {

struct ProcessResult {
    int status = -1;  // the exit status; -1 when the program did not exit
    std::string out;  // standard output
    std::string err;  // standard error
    long max_rss_kib = 0;  // the most memory the program held at once, KiB
};

// Where a program's standard output goes: kept in a file of the folder while
// it runs (and then in ProcessResult::out), written into an existing file of
// the folder (a device node the test made, say), or nowhere: closed.
struct Output {
    enum Kind { kept, into, closed } kind = kept;
    std::string name;  // for into
};

// Runs argv[0] with the arguments argv[1...] in the folder, standard input
// holding `typed`. Standard output and error are kept in files of the folder
// while the program runs and removed afterwards.
ProcessResult run_process(const TempDir& dir, const std::vector<std::string>& argv, const std::string& typed = "",
                          const Output& output = {});

// The state of a process: 'R' running, 'S' waiting in a system call, 'Z'
// ended; '?' when there is no such process.
char state_of(pid_t pid);

// Waits (a while at most) until the program has taken everything of a pipe
// and waits in a system call, or has ended.
void wait_until_drained(int pipe_end, pid_t pid);

}  // namespace travok::test
