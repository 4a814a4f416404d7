/*
 * Writes one converted station as a data line, with the coordinates of the target datum in the
 * form that KFORM names. The heading goes out only while NDONE is 1, so the caller must count a
 * station before passing it here.
 */
#include "output/free_format_out.hpp"

namespace travok {

void WRFRE2(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    const bool forward = rs.IDIR == 1;
    if (rs.NDONE == 1) {
        // The heading starts in column 1: the file is data, not a report.
        sh.io.rec().text("TRAVOK Version").f(rs.PGMVER, 5, 2)
            .text(forward ? " - NAD 83 datum values converted from NAD 27 datum values"
                          : " - NAD 27 datum values converted from NAD 83 datum values");
        sh.io.write(unit);
    }

    // The fields ending in 2 hold the NAD 83 values, the result of a forward run; the others hold
    // NAD 27.
    const std::int32_t D = forward ? st.IDLAT2 : st.IDLAT;
    const std::int32_t M = forward ? st.IMLAT2 : st.IMLAT;
    const double S = forward ? st.SLAT2 : st.SLAT;
    const std::int32_t DL = forward ? st.IDLON2 : st.IDLON;
    const std::int32_t ML = forward ? st.IMLON2 : st.IMLON;
    const double SL = forward ? st.SLON2 : st.SLON;

    Record& rec = sh.io.rec();
    switch (st.KFORM) {
    case 1:
        rec.i(D, 4).i(M, 3).f(S, 9, 5).i(DL, 4).i(ML, 3).f(SL, 9, 5);
        break;
    case 2:
        // Seconds are folded into decimal minutes: 30 minutes 15 seconds becomes 30.25.
        rec.i(D, 4).f(M + S / 60.0, 11, 7).blanks(1)
            .i(DL, 4).f(ML + SL / 60.0, 11, 7).blanks(1);
        break;
    case 3:
        // Decimal degrees: 40 30 36 becomes 40.5 + 0.01 = 40.51.
        rec.f((M / 60.0 + D) + S / 3600.0, 14, 9).blanks(2)
            .f((ML / 60.0 + DL) + SL / 3600.0, 14, 9).blanks(2);
        break;
    default:
        // Any other KFORM writes no station line.
        return;
    }
    // The name columns come back exactly as they were read, trailing blanks included.
    rec.blanks(8).a(st.STNAME, 40);
    sh.io.write(unit);
}

}  // namespace travok
