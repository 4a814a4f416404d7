#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/fields.hpp"
#include "formats/messages.hpp"
#include "formats/station_readers.hpp"
#include "system/field_reads.hpp"

namespace travok {

namespace {

void write_message_X(Shared& sh, std::string_view record) {
    write_message(sh,
                  " ERROR - Illogical values for latitude or longitude"
                  " in the following record:",
                  record, {"         This record will be skipped."});
}

// Seconds precision: the decimal places written in the latitude seconds
// (columns 49-55), trailing blanks not counting, at most 5.
std::int32_t seconds_precision(std::string_view seconds) {
    std::int32_t last = 0;
    const std::size_t k = seconds.find('.');
    if (k == std::string_view::npos) {
        NBPOS(seconds.substr(2), 2, last);
        return last;
    }
    NBPOS(seconds.substr(k + 1), 2, last);
    // A point in front of all seven columns leaves room for six digits.
    if (k == 0 && last == 6) last = 5;
    return last;
}

// The numeric columns of a control-point record: blanks after the first
// non-blank read as zeros, the seconds with five implied decimals.
bool take_apart(const Text<80>& card, Station& st) {
    return read_int_field(card.cols(45, 46), true, st.IDLAT) && read_int_field(card.cols(47, 48), true, st.IMLAT) &&
           read_real_field(card.cols(49, 55), 5, true, st.SLAT) &&
           read_int_field(card.cols(57, 59), true, st.IDLON) && read_int_field(card.cols(60, 61), true, st.IMLON) &&
           read_real_field(card.cols(62, 68), 5, true, st.SLON);
}

bool out_of_range(std::int32_t degrees, std::int32_t limit, std::int32_t minutes, double seconds) {
    return degrees > limit || minutes < 0 || minutes > 60 || seconds < 0.0 || seconds > 60.0;
}

}  // namespace

void RDCTRL(Shared& sh, Station& st) {
    if (sh.io.read(sh.ch.IUIN, sh.CARD) != ReadResult::record) {
        st.EOD = true;
        return;
    }
    // Every record but a control point goes to the output in its place, all 80 columns.
    if (sh.CARD.cols(8, 9) != "80") {
        sh.io.write(sh.ch.IUOUT, sh.CARD.view());
        ++sh.tally.passed;
        st.SKIP = true;
        return;
    }
    st.CHEAD.assign(sh.CARD.cols(1, 44));
    st.CTAIL.assign(sh.CARD.cols(70, 80));
    // A refused control point is reported, and neither converted nor copied to the output.
    const auto refuse = [&](void (*message)(Shared&, std::string_view)) {
        message(sh, sh.CARD);
        ++sh.tally.refused;
        st.SKIP = true;
    };
    if (!take_apart(sh.CARD, st)) return refuse(write_message_X);
    const char NS = sh.CARD.col(56);
    const char EW = sh.CARD.col(69);
    if ((NS != 'N' && NS != 'n') || st.IDLAT < 0) return refuse(write_message_P);
    if (out_of_range(st.IDLAT, 90, st.IMLAT, st.SLAT)) return refuse(write_message_X);
    if ((EW != 'W' && EW != 'w') || st.IDLON < 0) return refuse(write_message_P);
    if (out_of_range(st.IDLON, 360, st.IMLON, st.SLON)) return refuse(write_message_X);
    // The triples stay as read; only the decimal degrees are formed.
    st.XLAT = (st.IMLAT / 60.0 + st.IDLAT) + st.SLAT / 3600.0;
    st.XLON = (st.IMLON / 60.0 + st.IDLON) + st.SLON / 3600.0;
    st.IPREC = seconds_precision(sh.CARD.cols(49, 55));
}

}  // namespace travok
