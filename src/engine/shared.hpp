#pragma once
// The data shared outside argument lists: the record layer with its units, the
// channel table, the input record buffer CARD, the area table, what the
// lookup keeps between points and the tally of stations not converted. One
// Shared exists per run.

#include "engine/run_data.hpp"
#include "common/text.hpp"
#include "engine/area_table.hpp"
#include "system/records.hpp"
#include "engine/lookup_state.hpp"

namespace travok {

struct Shared {
    Shared(std::istream& keyboard, std::ostream& screen, int dirfd = AT_FDCWD)
        : io(keyboard, screen, dirfd), areas(own_areas_) {}
    // A worker's, for a parallel file run: its own records, CARD and lookup
    // state over the area table of the run, which no one changes meanwhile.
    Shared(std::istream& keyboard, std::ostream& screen, AreaTable& run_areas)
        : io(keyboard, screen), areas(run_areas) {}

private:
    AreaTable own_areas_;

public:
    Records io;
    Channels ch;
    Text<80> CARD;  // the record most recently read from the input data file
    AreaTable& areas;
    LookupState lookup;
    Tally tally;
    // A worker of a parallel file run. A signal does not end its stations
    // (the reader of the run stops at it, and every station read before is
    // written), and what only the stations before decide (the end of an
    // out-of-bounds message) is left to the thread that writes them in order.
    bool worker = false;
};

}  // namespace travok
