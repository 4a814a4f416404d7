#pragma once
// What the lookup keeps for the whole run: the cell of the last lookup with
// its coefficients, and whether the list of areas has been shown.

#include "core/lookup.hpp"

namespace travok {

struct LookupState {
    core::Lookup cell;
    bool area_list_shown = false;
    // On a worker of a parallel file run the end of an out-of-bounds message
    // (the list of areas, when it is due, and the closing record) is left to
    // the thread that writes the stations in order: only it knows whether the
    // list has been shown. tail_due marks the point that needs one.
    bool tail_due = false;
};

}  // namespace travok
