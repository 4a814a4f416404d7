#include "formats/point_converter.hpp"


namespace travok::columns {

std::string_view PointConverter::area_name(std::int32_t k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= areas_.size()) return {};
    return areas_.name(static_cast<std::size_t>(k));
}

namespace {

// The same meridian within -180 to 180 degrees: the region of coordinate
// columns spans Greenwich and the equator with signed corners.
double within_180(double lon) {
    if (lon > 180.0) return lon - 360.0;
    if (lon < -180.0) return lon + 360.0;
    return lon;
}

}  // namespace

PointStatistics statistics_fields(const Conversion& c, Direction direction, double lat, double lon) {
    PointStatistics p{c.dlat_metres, -c.dlon_metres, c.dlat_seconds, -c.dlon_seconds, within_180(lon), lat};
    if (direction == Direction::to_nad27) {
        p.XLAT = c.lat;
        p.XLON = -within_180(c.lon);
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
