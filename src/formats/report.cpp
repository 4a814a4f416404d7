/*
 * Builds a station's report entry record by record: each line is put together in the record buffer
 * of sh.io, then sent to the given unit. The head takes its page breaks and numbering from the
 * run's counters, while the body needs just the station and the direction. The counters must
 * therefore be up to date before the head is written, and the head must precede the body.
 */
#include "formats/report.hpp"

#include <cmath>

#include "formats/position.hpp"

namespace travok {

namespace {

// H1 and H2: the page line and the empty record under it.
void page_line(Shared& sh, std::int32_t unit, std::int32_t NPAGE) {
    sh.io.rec().blanks(70).text("Page ").i(NPAGE, 4);
    sh.io.write(unit);
    sh.io.write(unit, "");
}

// B7 and B8: one datum's latitude and longitude.
void datum_line(Shared& sh, std::int32_t unit, std::string_view label, const Position& p) {
    sh.io.rec().blanks(2).text(label).blanks(2)
        .i(p.lat.D, 2).blanks(1).i0(p.lat.M, 2).f(p.lat.S, 9, 5).blanks(10)
        .i(p.lon.D, 3).blanks(1).i0(p.lon.M, 2).f(p.lon.S, 9, 5);
    sh.io.write(unit);
}

}  // namespace

void WRPRTY(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    report_head(sh, unit, rs, st);
    report_body(sh, unit, rs, st);
}

void report_head(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    const bool forward = rs.IDIR == 1;

    if (rs.NDONE == 1) {
        page_line(sh, unit, rs.NPAGE);
        sh.io.rec().blanks(20).text("  TRAVOK");
        sh.io.write(unit);
        sh.io.rec().blanks(20).text(forward ? "         NAD 27 to NAD 83" : "         NAD 83 to NAD 27");
        sh.io.write(unit);
        sh.io.rec().blanks(20).text("    TRAVOK Program Version ").f(rs.PGMVER, 4, 2);
        sh.io.write(unit);
        sh.io.rec().blanks(46);
        sh.io.write(unit);
        sh.io.rec().blanks(1).text(std::string(79, '='));
        sh.io.write(unit);
    }
    // The first page has no break of its own: it starts with the header above.
    if (rs.NEWPAG && rs.NPAGE > 1) {
        // NEWPAG is also set for station 1, where NPAGE is 1, so the second test keeps the break
        // out. At station 5 NPAGE has become 2 and the break is written.
        sh.io.rec().ff();
        sh.io.write(unit);
        page_line(sh, unit, rs.NPAGE);
    }

    sh.io.write(unit, "");
    sh.io.rec().blanks(27).text("Transformation #: ").i(rs.NDONE, 4).blanks(8)
        .text("Region: ").a(st.AREA, 15);
    sh.io.write(unit);
}

void report_body(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    const bool forward = rs.IDIR == 1;

    sh.io.write(unit, "");
    // A blank name drops both the name line and the empty record after it, so such an entry is two
    // records shorter.
    if (!st.STNAME.blank()) {
        sh.io.rec().blanks(2).text("Station name:  ").a(st.STNAME);
        sh.io.write(unit);
        sh.io.write(unit, "");
    }
    sh.io.rec().blanks(36).text("Latitude").blanks(17).text("Longitude");
    sh.io.write(unit);
    // The order is the same in both directions, because convert_read moves the input of a reverse
    // run to the NAD 83 fields and puts the result in the NAD 27 ones.
    datum_line(sh, unit, "NAD 27 datum values:         ", nad27_of(st));
    datum_line(sh, unit, "NAD 83 datum values:         ", nad83_of(st));

    // The shifts are held as NAD 83 minus NAD 27; the reverse run shows them
    // the way its user converts.
    auto shown = [forward](double shift) { return forward ? shift : -shift; };
    // A held shift of 0.5 seconds prints as 0.5 when IDIR is 1 and as -0.5 otherwise; the label
    // turns with the sign.
    sh.io.rec().blanks(2)
        .text(forward ? "NAD 83 - NAD 27 shift values: " : "NAD 27 - NAD 83 shift values: ")
        .blanks(6).f(shown(st.DLATS), 9, 5).blanks(16).f(shown(st.DLONS), 9, 5).text("(secs.)");
    sh.io.write(unit);
    sh.io.rec().blanks(37).f(shown(st.DLATM), 8, 3).blanks(17).f(shown(st.DLONM), 8, 3)
        .text("  (meters)");
    sh.io.write(unit);

    // Squaring removes the signs, so the magnitude needs no turning for direction: shifts of 3 and
    // -4 meters give 5 either way.
    const double magnitude = std::sqrt(st.DLATM * st.DLATM + st.DLONM * st.DLONM);
    sh.io.rec().blanks(2).text("Magnitude of total shift: ").blanks(19).f(magnitude, 8, 3)
        .text("(meters)");
    sh.io.write(unit);
    sh.io.write(unit, "");
}

}  // namespace travok
