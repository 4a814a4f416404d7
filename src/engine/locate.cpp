/*
 * Turns the result of a grid lookup into a station's area name and shifts in metres, or into an
 * out-of-bounds message on the screen. LOCPNT runs the lookup and hands the area index to located,
 * which a caller with a finished lookup can enter directly. A negative index leads to
 * out_of_bounds, whose closing part may be put off through a flag in sh.lookup.
 */
#include "engine/locate.hpp"

#include <climits>
#include <cmath>
#include <cstddef>

#include "system/fields.hpp"
#include "core/metres.hpp"

namespace travok {

namespace {

// An edge rounded to a whole degree for the list of areas; too wide for its
// column (or not a number) it becomes asterisks there.
long long rounded_degrees(double v) {
    const double r = std::round(v);
    // The bound is tested before the cast because converting a double beyond the range of long
    // long is undefined. A NaN fails the comparison too, and the 19 digits of LLONG_MAX cannot fit
    // 7 columns.
    return std::fabs(r) < 1.0e15 ? static_cast<long long>(r) : LLONG_MAX;
}

void list_areas(Shared& sh) {
    const int IUSCR = sh.ch.IUSCR;
    sh.io.list(IUSCR, {" It must be within one of the following grid", " areas;"});
    sh.io.rec().blanks(25).text("Latitude").blanks(7).text("Longitude");
    sh.io.write(IUSCR);
    // Each MIN and MAX ends in the column of its number below.
    sh.io.rec().blanks(5).text("Area Name").blanks(5)
        .blanks(5).text("MIN").blanks(4).text("MAX").blanks(1)
        .blanks(5).text("MIN").blanks(4).text("MAX").blanks(1)
        .text("(degrees)");
    sh.io.write(IUSCR);
    for (std::int32_t k = 1; k <= sh.areas.ARCNT; ++k) {
        const Area& area = sh.areas.area[static_cast<std::size_t>(k - 1)];
        const core::Grid& a = *area.grid;
        // Longitudes are listed positive west, so the edges change sign and swap places: ARXMIN
        // -125 and ARXMAX -100 print as MIN 100 and MAX 125.
        sh.io.rec().blanks(1).text("'").a(area.ARNAME.view(), 15).text("'")
            .blanks(2).i(rounded_degrees(a.ARYMIN), 7).i(rounded_degrees(a.ARYMAX), 7)
            .blanks(2).i(rounded_degrees(-a.ARXMAX), 7).i(rounded_degrees(-a.ARXMIN), 7);
        sh.io.write(IUSCR);
    }
    // Set in keyboard runs as well, though out_of_bounds_tail consults it just when ISRC is not 0.
    sh.lookup.area_list_shown = true;
}

}  // namespace

void out_of_bounds(Shared& sh, std::int32_t ISRC) {
    const int IUSCR = sh.ch.IUSCR;
    if (ISRC != 0) {
        sh.io.rec().text(" *** THIS POINT IS OUT OF BOUNDS ***");
        sh.io.write(IUSCR);
        std::int32_t I = 0, J = 0;
        NBPOS(sh.CARD.view(), 1, I);
        NBPOS(sh.CARD.view(), 2, J);
        // Columns count from 1, so I = 0 means a blank card, quoted as ''.
        const std::string_view quoted =
            I == 0 ? std::string_view() : sh.CARD.cols(static_cast<std::size_t>(I), static_cast<std::size_t>(J));
        sh.io.rec().blanks(1).text("'").text(quoted).text("'");
        sh.io.write(IUSCR);
    } else {
        sh.io.rec().text(" *** THE POINT IS OUT OF BOUNDS ***");
        sh.io.write(IUSCR);
    }
    // Returning here keeps a worker from reading or setting area_list_shown.
    if (sh.worker) {
        sh.lookup.tail_due = true;
        return;
    }
    out_of_bounds_tail(sh, ISRC);
}

void out_of_bounds_tail(Shared& sh, std::int32_t ISRC) {
    if (ISRC == 0 || !sh.lookup.area_list_shown) list_areas(sh);
    sh.io.list(sh.ch.IUSCR, {" "});
}

void LOCPNT(Shared& sh, bool& BADPT, Text<15>& AREA, double XLON, double XLAT, double& XLON2,
            double& XLAT2, double& DLATM, double& DLONM, double& DLATS, double& DLONS,
            std::int32_t ISRC, bool METRES) {
    const std::int32_t k = core::forward(sh.areas.grids(), sh.lookup.cell, XLON, XLAT, XLON2, XLAT2, DLATS, DLONS);
    located(sh, k, BADPT, AREA, XLON, XLAT, XLON2, XLAT2, DLATM, DLONM, ISRC, METRES);
}

void located(Shared& sh, std::int32_t k, bool& BADPT, Text<15>& AREA, double XLON, double XLAT, double XLON2,
             double XLAT2, double& DLATM, double& DLONM, std::int32_t ISRC, bool METRES) {
    BADPT = k < 0;
    if (BADPT) {
        out_of_bounds(sh, ISRC);
        return;
    }
    // The return above keeps a negative k from becoming a huge index in this cast.
    AREA = sh.areas.area[static_cast<std::size_t>(k)].ARNAME;
    if (METRES) core::SHFMTR(XLAT, XLON, XLAT2, XLON2, DLATM, DLONM);
}

}  // namespace travok
