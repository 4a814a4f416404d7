/*
 * Names the area of a conversion and reshapes its outcome for the run's statistics:
 * statistics_fields flips the longitude signs and put_statistics stores the fields in a Station.
 */
#include "columns/point_converter.hpp"

#include "input/angles.hpp"

namespace travok::columns {

std::string_view PointConverter::area_name(std::int32_t k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= areas_.size()) return {};
    return areas_.name(static_cast<std::size_t>(k));
}

PointStatistics statistics_fields(const Conversion& c, Direction direction, double lat, double lon) {
    PointStatistics p{c.dlat_metres, -c.dlon_metres, c.dlat_seconds, -c.dlon_seconds, lon, lat};
    // From NAD 83 the NAD 27 position is the result, not the input lat and lon.
    if (direction == Direction::to_nad27) {
        p.XLAT = c.lat;
        p.XLON = west_of_greenwich(-c.lon);
    }
    return p;
}

void put_statistics(const PointStatistics& p, Station& st) {
    st.DLATM = p.DLATM;
    st.DLONM = p.DLONM;
    st.DLATS = p.DLATS;
    st.DLONS = p.DLONS;
    st.XLON = p.XLON;
    st.XLAT = p.XLAT;
}

}  // namespace travok::columns
