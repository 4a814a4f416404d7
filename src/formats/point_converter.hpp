#pragma once
// One point converted over the areas of the run, with the outcome and the
// shifts of the conversion core's interface (degrees, longitude east-positive;
// shifts north and east). The formats of coordinate columns convert through
// this one door only, so that the areas behind it can be the core's own set
// without a change to the readers and writers.

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/run_data.hpp"
#include "engine/area_table.hpp"
#include "travok/travok.hpp"

namespace travok::columns {

class PointConverter {
public:
    // The areas of the run, through the core's interface over the same grids.
    explicit PointConverter(const AreaTable& areas) : areas_(areas.api()) {}

    // lat, lon: degrees in the datum the direction starts from, longitude
    // east-positive. Read-only: any number of threads convert through one.
    Conversion convert(Direction direction, double lat, double lon) const {
        return areas_.convert(direction, lat, lon);
    }
    // Arrays of points, on the calling thread, each as convert() gives it.
    void convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                 std::span<Conversion> out) const {
        areas_.convert(direction, lat, lon, out, 1);
    }
    // The same with the positions only (NaN where a point is not
    // converted), through the core's batch kernel.
    void convert(Direction direction, std::span<const double> lat, std::span<const double> lon,
                 std::span<double> lat_out, std::span<double> lon_out, std::span<Outcome> outcomes) const {
        areas_.convert(direction, lat, lon, lat_out, lon_out, outcomes, 1);
    }
    // The name of area k of a Conversion, trailing blanks left off.
    std::string_view area_name(std::int32_t k) const;

private:
    Areas areas_;
};

// The fields of a converted point that the run's statistics take, in the
// program's conventions: the shifts with the longitude shift positive west,
// and the NAD 27 position as the station loop leaves it (the latitude, and
// the longitude east-positive from NAD 27, positive west from NAD 83), the
// longitude within -180 to 180 degrees: the summary shows signed corners.
struct PointStatistics {
    double DLATM, DLONM, DLATS, DLONS, XLON, XLAT;
};
PointStatistics statistics_fields(const Conversion& c, Direction direction, double lat, double lon);
// The station the statistics take them from.
void put_statistics(const PointStatistics& p, Station& st);

}  // namespace travok::columns
