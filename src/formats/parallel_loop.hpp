#pragma once
// The conversion loop of a station file on several threads, through the
// engine's block pipeline. Its block reader reads the file in blocks of whole
// lines (and takes the run's signals); worker threads read, convert and format the stations of a block, each on a
// record layer that captures what it writes. A converted block is then
// counted in input order by one worker at a time (the count, the pages, the
// statistics, the tally: what depends on the stations before), and that
// worker puts the block's headings in. The run's own thread writes the
// blocks in input order, with the list of areas where a point is out of
// bounds, and a thread of the record layer writes the output file. The
// output file, the screen and the exit status are those of the loop on one
// thread.

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "engine/block_pipeline.hpp"

namespace travok {

// CNVLOP for a station file (ISRC 1 to 3) when more than one thread converts:
// returns true after the loop has run, false (having done nothing) when the
// one-thread loop is to run instead.
bool convert_in_parallel(Shared& sh, RunState& rs, Accumulators& acc, Station& st);

}  // namespace travok
