#include "shift/convert.hpp"

#include <string>

#include "core/lookup.hpp"
#include "shift/lookup.hpp"
#include "shift/metres.hpp"

namespace travok {

namespace {

std::string degrees_text(double v) {
    char out[22];
    format_f(out, v, 22, 12);
    return std::string(out, sizeof out);
}

}  // namespace

void CNVPNT(Shared& sh, Station& st, std::int32_t IDIR, std::int32_t ISRC) {
    if (IDIR == 1) {
        LOCPNT(sh, st.BADPT, st.AREA, st.XLON, st.XLAT, st.XLON2, st.XLAT2, st.DLATM, st.DLONM,
               st.DLATS, st.DLONS, ISRC);
        return;
    }
    if (IDIR != -1) return;

    // NAD 83 to NAD 27 by the core's iteration; the station keeps what its
    // passes found, as the forward lookups left it.
    core::Inverse r{0.0, 0.0, st.XLON2, st.XLAT2, st.DLATS, st.DLONS, -1};
    const core::Settled settled = core::inverse(sh.areas.grids(), sh.lookup.cell, st.XLON, st.XLAT, r);
    st.XLON2 = r.XLON2;
    st.XLAT2 = r.XLAT2;
    st.DLATS = r.DLATS;
    st.DLONS = r.DLONS;
    if (r.area >= 0) st.AREA = sh.areas.area[static_cast<std::size_t>(r.area)].ARNAME;
    if (settled == core::Settled::out_of_bounds) {
        st.BADPT = true;
        out_of_bounds(sh, ISRC);
        return;
    }
    st.BADPT = false;
    const double XT = r.XT, YT = r.YT;
    if (settled == core::Settled::converted) {
        st.XLON = XT;
        st.XLAT = YT;
        // The metres of the last pass, from the very values its lookup had
        // (no move on this pass): the earlier passes' metres were never kept.
        SHFMTR(YT, XT, st.XLAT2, st.XLON2, st.DLATM, st.DLONM);
        return;
    }
    const int IUSCR = sh.ch.IUSCR;
    sh.io.list(IUSCR, {" *** MAXIMUM ITERATIONS EXCEEDED!! ***"});
    sh.io.list(IUSCR, {" *** CALL PROGRAMMER FOR HELP ***"});
    sh.io.list(IUSCR, {" LATITUDE =", degrees_text(YT), " LONGITUDE =", degrees_text(XT)});
    sh.io.list(IUSCR, {" GRID AREA =", st.AREA.view()});
    st.BADPT = true;
}

}  // namespace travok
