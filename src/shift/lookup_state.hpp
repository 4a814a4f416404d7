#pragma once
// What the lookup keeps for the whole run: the cell of the last lookup with
// its coefficients, and whether the list of areas has been shown.

#include <cstdint>

namespace travok {

struct LookupState {
    std::int32_t cached_area = 0, cached_row = 0, cached_col = 0;
    double lat_ca = 0.0, lat_cb = 0.0, lat_cc = 0.0, lat_cd = 0.0;
    double lon_ca = 0.0, lon_cb = 0.0, lon_cc = 0.0, lon_cd = 0.0;
    bool area_list_shown = false;
    // On a worker of a parallel file run the end of an out-of-bounds message
    // (the list of areas, when it is due, and the closing record) is left to
    // the thread that writes the stations in order: only it knows whether the
    // list has been shown. tail_due marks the point that needs one.
    bool tail_due = false;
};

}  // namespace travok
