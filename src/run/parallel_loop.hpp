#pragma once
// The conversion loop of a station file on several threads. A reader thread
// reads the file in blocks of whole lines (and takes the run's signals);
// worker threads read, convert and format the stations of a block, each on a
// record layer that captures what it writes; the run's own thread then
// writes every block in input order, adding what depends on the stations
// before (the count, the pages, the list of areas, the statistics, the tally)
// one station at a time, and a thread of the record layer writes the output
// file. The output file, the screen and the exit status are those of the
// loop on one thread.

#include <string>

#include "common/run_data.hpp"
#include "common/shared.hpp"

namespace travok {

// The threads that convert a station file: TRAVOK_THREADS when it holds a
// whole number from 1 to 32, 32 for a larger one, otherwise the processors
// this process may run on (at most 32). A value that is set and cannot be
// used as it is has a note: one line that names it and says what is used
// instead, for standard error.
struct ThreadSetting {
    int threads = 1;
    std::string note;  // empty for a usable value or none
};
ThreadSetting thread_setting();
int conversion_threads();

// CNVLOP for a station file (ISRC 1 to 3) when more than one thread converts:
// returns true after the loop has run, false (having done nothing) when the
// one-thread loop is to run instead.
bool convert_in_parallel(Shared& sh, RunState& rs, Accumulators& acc, Station& st);

}  // namespace travok
