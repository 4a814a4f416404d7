#pragma once
// One point converted over the areas of the run, with the outcome and the
// shifts of the conversion core's interface (degrees, longitude east-positive;
// shifts north and east). The formats of coordinate columns convert through
// this one door only, so that the areas behind it can be the core's own set
// without a change to the readers and writers.

#include <istream>
#include <sstream>

#include "common/run_data.hpp"
#include "common/shared.hpp"
#include "travok/travok.hpp"

namespace travok::columns {

class PointConverter {
public:
    // The areas of the run, read only; the converter keeps a lookup cache of
    // its own, so that each thread of a run has one.
    explicit PointConverter(AreaTable& areas);
    PointConverter(const PointConverter&) = delete;
    PointConverter& operator=(const PointConverter&) = delete;

    // lat, lon: degrees in the datum the direction starts from, longitude
    // east-positive. The same bits as the station loop gives for the point.
    Conversion convert(Direction direction, double lat, double lon);
    // The name of area k of the Conversion, trailing blanks left off.
    std::string_view area_name(std::int32_t k) const;

private:
    std::istringstream keyboard_;  // never read
    std::ostringstream screen_;    // never written: the lookup's own words are captured
    Capture dropped_words_;        // what the lookup says about a point: the caller words it
    Shared sh_;
    Station st_;
};

// The fields of a converted point that the run's statistics take, in the
// program's conventions: the shifts with the longitude shift positive west,
// and the NAD 27 position as the station loop leaves it (the latitude, and
// the longitude east-positive from NAD 27, positive west from NAD 83).
struct PointStatistics {
    double DLATM, DLONM, DLATS, DLONS, XLON, XLAT;
};
PointStatistics statistics_fields(const Conversion& c, Direction direction, double lat, double lon);
// The station the statistics take them from.
void put_statistics(const PointStatistics& p, Station& st);

}  // namespace travok::columns
