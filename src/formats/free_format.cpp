/*
 * Reads the next station of a free-format file into st, passing over blank records.
 * read_free_format serves both layouts: read_plain_coordinates is tried first, and what it does
 * not take is split by SPLTLL and parsed half by half by PRSDMS. A call ends with the name and
 * coordinates filled in, with EOD set when no record could be read, or with SKIP set after a
 * refused record was reported and counted. These flags are only set here, not cleared, so they
 * must be clear on entry.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/angles.hpp"
#include "formats/messages.hpp"
#include "formats/station_readers.hpp"

namespace travok {

namespace {

void write_message_N(Shared& sh, std::string_view record) {
    write_message(sh,
                  " ERROR - The following record does not have a decimal"
                  " point in the latitude.",
                  record,
                  {"         In the free format a decimal point is used"
                   " to determine what is",
                   "         the last number in the latitude.  Please"
                   " correct this record",
                   "         and check all of the data in this file to"
                   " ensure that it follows",
                   "         the correct format."});
}

// Serves both for a latitude that PRSDMS could not read and for one out of range, so the text
// states the limits.
void write_message_T(Shared& sh, std::string_view record) {
    write_message(sh,
                  " ERROR - Illogical values for latitude"
                  " in the following record:",
                  record,
                  {"         Latitude must be between 0 and 90 degrees.",
                   "         Minutes and seconds must be between 0"
                   " and 60."});
}

void write_message_G(Shared& sh, std::string_view record) {
    write_message(sh,
                  " ERROR - Illogical values for longitude"
                  " in the following record:",
                  record,
                  {"         Longitude must be between 0 and 360 degrees.",
                   "         Minutes and seconds must be between 0"
                   " and 60."});
}

// The triples are derived from the decimal degrees, whatever form the record used; RDCTRL, by
// contrast, keeps them as read.
void take_coordinates(Station& st, double XLAT, double XLON) {
    st.XLAT = XLAT;
    st.XLON = XLON;
    DEGDMS(st.XLAT, st.IDLAT, st.IMLAT, st.SLAT);
    DEGDMS(st.XLON, st.IDLON, st.IMLON, st.SLON);
}

// Both free formats: the name in the 40 columns from name_col, the
// coordinates in the 40 from coord_col. KFORM, when given, receives the form
// of the latitude.
void read_free_format(Shared& sh, Station& st, std::size_t name_col, std::int32_t coord_col, std::int32_t* KFORM) {
    for (;;) {
        if (sh.io.read(sh.ch.IUIN, sh.CARD) != ReadResult::record) {
            st.EOD = true;
            return;
        }
        st.STNAME.assign(sh.CARD.cols(name_col, name_col + 39));
        // Blank records are left out without a word.
        if (!sh.CARD.blank()) break;
    }
    // A refused record is reported on the screen only and goes to no output.
    const auto refuse = [&](void (*message)(Shared&, std::string_view)) {
        message(sh, sh.CARD);
        ++sh.tally.refused;
        st.SKIP = true;
    };
    double XLAT = 0.0, XLON = 0.0;
    std::int32_t count = 0;
    if (read_plain_coordinates(sh.CARD.cols(static_cast<std::size_t>(coord_col), static_cast<std::size_t>(coord_col) + 39),
                               XLAT, XLON, count)) {
        // One number (decimal degrees) gives form 3, two numbers give form 2.
        if (KFORM) *KFORM = 4 - count;
        return take_coordinates(st, XLAT, XLON);
    }
    // PRSDMS consumes its text, so it works on these copies and the messages can still quote the
    // whole CARD.
    Text<40> lat, lon;
    std::int32_t latL = 0, lonL = 0;
    SplitOutcome split{};
    SPLTLL(sh.CARD, coord_col, lat, latL, lon, lonL, split);
    if (split == SplitOutcome::no_decimal_point) return refuse(write_message_N);

    double D = 0.0, M = 0.0, S = 0.0;
    DmsOutcome outcome{};
    PRSDMS(lat.c, latL, 90.0, XLAT, D, M, S, count, outcome);
    // Taken now, because parsing the longitude overwrites count.
    if (KFORM && outcome != DmsOutcome::unreadable) *KFORM = 4 - count;  // 3 numbers are form 1
    if (outcome == DmsOutcome::negative) return refuse(write_message_P);
    if (outcome != DmsOutcome::accepted) return refuse(write_message_T);

    PRSDMS(lon.c, lonL, 360.0, XLON, D, M, S, count, outcome);
    if (outcome == DmsOutcome::negative) return refuse(write_message_P);
    if (outcome != DmsOutcome::accepted) return refuse(write_message_G);

    // Reached only with both halves accepted, so a refused record leaves the coordinates in st as
    // they were.
    take_coordinates(st, XLAT, XLON);
}

}  // namespace

// Name in columns 1 to 40, coordinates in 41 to 80; the null pointer leaves st.KFORM alone.
void RDFRE1(Shared& sh, Station& st) { read_free_format(sh, st, 1, 41, nullptr); }

void RDFRE2(Shared& sh, Station& st) { read_free_format(sh, st, 41, 1, &st.KFORM); }

}  // namespace travok
