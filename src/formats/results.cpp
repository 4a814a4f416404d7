/*
 * Routes each converted station to the output file and the screen in the form that ISRC calls for,
 * and closes the run with its summary. The caller raises NDONE first, since page numbers and
 * one-time headings are derived from it.
 */
#include "formats/results.hpp"

#include "formats/control_point_out.hpp"
#include "formats/free_format_out.hpp"
#include "formats/report.hpp"
#include "formats/summary.hpp"

namespace travok {

void WRRSLT(Shared& sh, RunState& rs, Station& st) {
    // Runs once per station, before either head: both units then show the same page number.
    count_pages(rs);
    result_head(sh, sh.ch.IUOUT, rs, st);
    result_body(sh, sh.ch.IUOUT, rs, st);
    // The echo comes after the file's records, so the station name that result_body takes from a
    // control-point record is set once PRINT3 has run.
    if (rs.ECHO) {
        result_head(sh, sh.ch.IUSCR, rs, st);
        result_body(sh, sh.ch.IUSCR, rs, st);
    }
}

void count_pages(RunState& rs) {
    // Pages are counted for every output form, so the statistics page number
    // is the same whichever form the file holds.
    if (rs.NDONE == 1 || rs.NDONE % 5 == 0) {
        // Stations 1, 5 and 10 open pages 1, 2 and 3. The flag is not cleared here; CNVLOP resets
        // it before each station.
        rs.NEWPAG = true;
        rs.NPAGE += 1;
    }
}

bool result_head_due(const Shared& sh, std::int32_t unit, const RunState& rs) {
    return unit == sh.ch.IUSCR || rs.ISRC == 0 || rs.ISRC == 1 || (rs.ISRC == 2 && rs.NDONE == 1);
}

void result_head(Shared& sh, std::int32_t unit, const RunState& rs, const Station& st) {
    if (!result_head_due(sh, unit, rs)) return;
    // Past the check above, the else branch is left with the first station of a Type 2 file.
    if (unit == sh.ch.IUSCR || rs.ISRC != 2) report_head(sh, unit, rs, st);
    else free_format_heading(sh, unit, rs);
}

void result_body(Shared& sh, std::int32_t unit, const RunState& rs, Station& st) {
    if (unit == sh.ch.IUSCR) {
        // A control-point record carries its station name in columns 15-44.
        if (rs.ISRC == 3) st.STNAME.assign(st.CHEAD.cols(15, 44));
        report_body(sh, unit, rs, st);
        return;
    }
    switch (rs.ISRC) {
    case 0:
    case 1:
        report_body(sh, unit, rs, st);
        break;
    case 2:
        free_format_record(sh, unit, rs, st);
        break;
    case 3:
        PRINT3(sh, unit, rs.IDIR, st);
        break;
    default:
        break;
    }
}

void SUMRUN(Shared& sh, RunState& rs, Accumulators& acc, bool SCREEN, bool signed_corners) {
    rs.NPAGE += 1;

    const std::int32_t N = rs.NDONE;
    Deviations sdv;
    SHFSTA(N, acc.SUMLAM, acc.SQLAM, acc.AVGLAM, acc.VARLAM, sdv.SDVLAM);
    SHFSTA(N, acc.SUMLOM, acc.SQLOM, acc.AVGLOM, acc.VARLOM, sdv.SDVLOM);
    SHFSTA(N, acc.SUMLAS, acc.SQLAS, acc.AVGLAS, acc.VARLAS, sdv.SDVLAS);
    SHFSTA(N, acc.SUMLOS, acc.SQLOS, acc.AVGLOS, acc.VARLOS, sdv.SDVLOS);
    // With no station converted, the extremes still hold their starting values of plus and minus
    // 1.0E10, so nothing is printed, though NPAGE has advanced.
    if (N == 0) return;

    if (SCREEN) {
        STATRP(sh, sh.ch.IUSCR, acc, sdv, rs.NPAGE, rs.IDIR);
        REGBOX(sh, sh.ch.IUSCR, N, acc, rs.IDIR, signed_corners);
    }
    // The data files of Type 2 and control-point runs take no report pages.
    if (rs.ISRC == 0 || rs.ISRC == 1) {
        STATRP(sh, sh.ch.IUOUT, acc, sdv, rs.NPAGE, rs.IDIR);
        REGBOX(sh, sh.ch.IUOUT, N, acc, rs.IDIR, signed_corners);
    }
}

}  // namespace travok
