#pragma once
// The run: its constants, conversion loop and stop, for the dialogue and the command line alike.

#include <cstdint>
#include <fcntl.h>
#include <iosfwd>
#include <string_view>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"
#include "engine/convert.hpp"
#include "system/stops.hpp"

namespace travok {

// The end of every run, of the dialogue and of the command line alike: shows
// the message of the stop that ended it (after prefix, when there is one),
// closes every unit keeping what was written, and returns the stop's status,
// 1 when a file cannot be completed.
int end_run(Shared& sh, const Stop& stop, std::string_view prefix = {});
// Closes the units of a run in the order of its end, keeping the files; a
// unit that is not open is passed over.
void close_units(Shared& sh);

// Channel table, CARD, run state defaults and the accumulators' start values.
void SETCON(Shared& sh, RunState& rs, Accumulators& acc);
// Converts stations until there are no more.
void CNVLOP(Shared& sh, RunState& rs, Accumulators& acc, Station& st);
// Obtains the next station (EOD, SKIP, or a station with XLON positive east).
void NXTSTA(Shared& sh, RunState& rs, Station& st);

// What became of the station that convert_next took.
enum class StationOutcome : unsigned char {
    converted,  // its fields are final: XLON2 positive west, both datums' triples
    skipped,    // the reader gave none (refused, or a record passed through)
    dropped,    // outside the grids, or the iteration did not settle
    ended,      // there are no more stations
};
// One station of the loop: obtained (NXTSTA), converted (CNVPNT) and, when
// converted, its longitudes and triples put into their final form. Counting,
// statistics and results are the caller's.
StationOutcome convert_next(Shared& sh, RunState& rs, Station& st);
// The same for a station already obtained (neither SKIP nor EOD), its point
// converted beforehand when done is given.
StationOutcome convert_read(Shared& sh, RunState& rs, Station& st, const Converted* done = nullptr);
// Adds a converted station to the statistics, in the order of the sums.
void accumulate(Accumulators& acc, const Station& st);

}  // namespace travok
