#include "columns/point_converter.hpp"

#include "common/text.hpp"
#include "shift/convert.hpp"

namespace travok::columns {

PointConverter::PointConverter(AreaTable& areas) : sh_(keyboard_, screen_, areas) {
    // As on a worker of a station file: the lookup leaves the end of its
    // out-of-bounds words to others and writes only into the capture.
    sh_.worker = true;
    sh_.ch.IUSCR = Records::SCREEN;
    sh_.io.capture(&dropped_words_);
}

Conversion PointConverter::convert(Direction direction, double lat, double lon) {
    dropped_words_.screen.clear();
    dropped_words_.file.clear();
    st_.XLAT = lat;
    st_.XLON = lon;
    st_.BADPT = false;
    const std::int32_t IDIR = static_cast<std::int32_t>(direction);
    CNVPNT(sh_, st_, IDIR, 2);
    Conversion c;
    if (st_.BADPT) {
        // Out of bounds ends the iteration early; a pass count used up
        // leaves the iteration's last trial point and its words behind.
        const bool settled = dropped_words_.screen.view().find("MAXIMUM ITERATIONS") == std::string_view::npos;
        c.outcome = settled ? Outcome::out_of_bounds : Outcome::not_settled;
        if (!settled) {
            for (std::size_t k = 0; k < sh_.areas.area.size(); ++k)
                if (sh_.areas.area[k].ARNAME == st_.AREA) c.area = static_cast<std::int32_t>(k);
        }
        return c;
    }
    c.outcome = Outcome::converted;
    if (direction == Direction::to_nad83) {
        c.lat = st_.XLAT2;
        c.lon = st_.XLON2;
    } else {
        c.lat = st_.XLAT;
        c.lon = st_.XLON;
    }
    c.dlat_seconds = st_.DLATS;
    c.dlon_seconds = -st_.DLONS;
    c.dlat_metres = st_.DLATM;
    c.dlon_metres = -st_.DLONM;
    for (std::size_t k = 0; k < sh_.areas.area.size(); ++k) {
        if (sh_.areas.area[k].ARNAME == st_.AREA) {
            c.area = static_cast<std::int32_t>(k);
            break;
        }
    }
    return c;
}

std::string_view PointConverter::area_name(std::int32_t k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= sh_.areas.area.size()) return {};
    return right_trimmed(sh_.areas.area[static_cast<std::size_t>(k)].ARNAME.view());
}

PointStatistics statistics_fields(const Conversion& c, Direction direction, double lat, double lon) {
    PointStatistics p{c.dlat_metres, -c.dlon_metres, c.dlat_seconds, -c.dlon_seconds, lon, lat};
    if (direction == Direction::to_nad27) {
        // A longitude positive west, east of Greenwich counted on to 360.
        p.XLAT = c.lat;
        p.XLON = -c.lon < 0.0 ? -c.lon + 360.0 : -c.lon;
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
