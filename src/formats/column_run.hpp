#pragma once
// A run of coordinate columns or CSV rows from the input file of the run to
// its output file. A reader thread reads the input in blocks of whole records
// (and takes the run's signals), workers convert the blocks, and the run's
// thread writes them in input order with their messages, adding the converted
// points to the statistics one at a time; a thread of the record layer
// writes the output file. On one thread or on many the output, the messages
// and the statistics are the same.

#include <cstdint>
#include <string>
#include <vector>

#include "formats/columns.hpp"
#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok::columns {

struct RunOptions {
    Settings settings;       // csv: the layout is found from the header
    char separator = 0;      // csv: 0 to find it from the header
    std::string lat_name;    // csv: the columns' names; empty for the common names
    std::string lon_name;
    // The input units, converted one after another into the output; empty:
    // sh.ch.IUIN alone. With more than one, each message names the file.
    std::vector<int> units;
};

// What the run met, for the end of the run.
struct RunCount {
    std::uint64_t records = 0;  // records read that are not blank, header and comments included
    std::uint64_t stations = 0; // records that held a point to convert, or should have
    std::uint64_t bytes = 0;    // bytes read
};

// Converts the input units to the output unit sh.ch.IUOUT, whose old
// contents go only once the first CSV header is read and found good. Each
// converted point counts in rs.NDONE and acc; a record not converted counts
// in sh.tally (refused, or dropped when its point was read) and is named on
// the screen unit with its line. A failure of the input or the output, a
// record longer than MAX_RECORD and a signal stop the run (Stop) after every
// record before them is written. A CSV file after the first has the same
// header, which is not written again.
RunCount convert_column_file(Shared& sh, RunState& rs, Accumulators& acc, const RunOptions& options);

}  // namespace travok::columns
