#pragma once
// The conversion loop of a station file on several threads. A reader thread
// reads the file in blocks of whole lines (and takes the run's signals);
// worker threads read, convert and format the stations of a block, each on a
// record layer that captures what it writes. A converted block is then
// counted in input order by one worker at a time (the count, the pages, the
// statistics, the tally: what depends on the stations before), and that
// worker puts the block's headings in. The run's own thread writes the
// blocks in input order, with the list of areas where a point is out of
// bounds, and a thread of the record layer writes the output file. The
// output file, the screen and the exit status are those of the loop on one
// thread.

#include <string>
#include <system_error>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// The output file of a station file run written by a thread of its own while
// the loop runs: the thread of the loop only fills its buffers.
class WrittenBehind {
public:
    WrittenBehind(Records& io, int unit) : io_(io), unit_(unit) {
        try {
            io.write_behind(unit, true);
        } catch (const std::system_error&) {
            // Without a thread of its own the file is written as the buffers fill.
        }
    }
    ~WrittenBehind() { io_.write_behind(unit_, false); }
    WrittenBehind(const WrittenBehind&) = delete;
    WrittenBehind& operator=(const WrittenBehind&) = delete;

private:
    Records& io_;
    int unit_;
};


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
