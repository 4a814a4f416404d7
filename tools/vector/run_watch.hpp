#pragma once
// One signal ends a run of travok-vector at once, even while the layer
// library is inside a call that takes minutes (a whole file written at its
// close, say): the run works in a thread of its own, the program's first
// thread waits for it or for a signal, and on a signal removes the run's
// staging folders and ends the process as the signal would. Only the
// renaming of a finished output over the old one is waited for.

#include <functional>
#include <string>

namespace travok::vector {

// Runs work() in a thread of its own while this thread waits; returns its
// status. When a signal comes first (catch_signals installed), the folders
// given to StagingGuard are removed and the process ends as the signal
// would, unless the run has begun placing its output: that is waited for.
// Without catch_signals, work() runs here.
int run_watched(const std::function<int()>& work);

// A staging folder that a signal removes; registered for the guard's life.
class StagingGuard {
public:
    explicit StagingGuard(std::string folder);
    ~StagingGuard();
    StagingGuard(const StagingGuard&) = delete;
    StagingGuard& operator=(const StagingGuard&) = delete;

private:
    std::string folder_;
};

// From here on a signal waits for the run: its output is being placed.
// False when a signal has ended the run already (the process is ending).
bool begin_placing();

}  // namespace travok::vector
