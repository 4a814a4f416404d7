/*
 * Builds the heading and the station record in sh.io.rec() and sends each to unit with write;
 * WRFRE2 calls the two in that order so that the heading stands before the first station.
 */
#include "formats/free_format_out.hpp"

#include "formats/position.hpp"
#include "system/record_buffer.hpp"

namespace travok {

void WRFRE2(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    free_format_heading(sh, unit, rs);
    free_format_record(sh, unit, rs, st);
}

void free_format_heading(Shared& sh, std::int32_t unit, const RunState& rs) {
    // NDONE already counts the station being written, so the caller must raise it first.
    if (rs.NDONE != 1) return;
    // The heading starts in column 1: the file is data, not a report.
    sh.io.rec().text("TRAVOK Version").f(rs.PGMVER, 5, 2)
        .text(rs.IDIR == 1 ? " - NAD 83 datum values converted from NAD 27 datum values"
                           : " - NAD 27 datum values converted from NAD 83 datum values");
    sh.io.write(unit);
}

void free_format_record(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    const bool forward = rs.IDIR == 1;
    const auto [lat, lon] = forward ? nad83_of(st) : nad27_of(st);

    Record& rec = sh.io.rec();
    // Each form fills 32 columns (16 a coordinate: 4+3+9, 4+11+1 or 14+2), so with the 8 blanks
    // below the name starts in column 41, where RDFRE2 reads it.
    switch (st.KFORM) {
    case 1:
        rec.i(lat.D, 4).i(lat.M, 3).f(lat.S, 9, 5).i(lon.D, 4).i(lon.M, 3).f(lon.S, 9, 5);
        break;
    case 2:
        // 30 minutes 36 seconds become 30 + 36/60 = 30.6 minutes.
        rec.i(lat.D, 4).f(lat.M + lat.S / 60.0, 11, 7).blanks(1)
            .i(lon.D, 4).f(lon.M + lon.S / 60.0, 11, 7).blanks(1);
        break;
    case 3:
        rec.f((lat.M / 60.0 + lat.D) + lat.S / 3600.0, 14, 9).blanks(2)
            .f((lon.M / 60.0 + lon.D) + lon.S / 3600.0, 14, 9).blanks(2);
        break;
    default:
        return;
    }
    // The name columns come back exactly as they were read, trailing blanks included.
    rec.blanks(8).a(st.STNAME, 40);
    sh.io.write(unit);
}

}  // namespace travok
