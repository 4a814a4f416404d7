#pragma once
// A station's position in one datum, as the result writers print it.

#include <cstdint>

#include "engine/run_data.hpp"

namespace travok {

struct Dms {
    std::int32_t D = 0, M = 0;  // whole degrees, whole minutes
    double S = 0.0;             // decimal seconds
};

// Latitude, and longitude positive west.
struct Position {
    Dms lat, lon;
};

inline Position nad27_of(const Station& st) {
    return {{st.IDLAT, st.IMLAT, st.SLAT}, {st.IDLON, st.IMLON, st.SLON}};
}

inline Position nad83_of(const Station& st) {
    return {{st.IDLAT2, st.IMLAT2, st.SLAT2}, {st.IDLON2, st.IMLON2, st.SLON2}};
}

}  // namespace travok
