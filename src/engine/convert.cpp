#include "engine/convert.hpp"

#include <string>

#include "core/lookup.hpp"
#include "engine/locate.hpp"
#include "core/metres.hpp"
#include "system/record_buffer.hpp"

namespace travok {

namespace {

std::string degrees_text(double v) {
    char out[22];
    format_f(out, v, 22, 12);
    return std::string(out, sizeof out);
}

}  // namespace

void CNVPNT(Shared& sh, Station& st, std::int32_t IDIR, std::int32_t ISRC, const Converted* done) {
    if (IDIR == 1) {
        if (done == nullptr) {
            LOCPNT(sh, st.BADPT, st.AREA, st.XLON, st.XLAT, st.XLON2, st.XLAT2, st.DLATM, st.DLONM,
                   st.DLATS, st.DLONS, ISRC);
            return;
        }
        const core::Inverse& f = done->r;
        if (f.area >= 0) {
            st.XLON2 = f.XLON2;
            st.XLAT2 = f.XLAT2;
            st.DLATS = f.DLATS;
            st.DLONS = f.DLONS;
        }
        located(sh, f.area, st.BADPT, st.AREA, st.XLON, st.XLAT, st.XLON2, st.XLAT2, st.DLATM, st.DLONM, ISRC,
                !done->metres);
        if (done->metres && !st.BADPT) {
            st.DLATM = done->DLATM;
            st.DLONM = done->DLONM;
        }
        return;
    }
    if (IDIR != -1) return;

    // NAD 83 to NAD 27 by the core's iteration; the station keeps what its
    // passes found, as the forward lookups left it.
    core::Inverse r{0.0, 0.0, st.XLON2, st.XLAT2, st.DLATS, st.DLONS, -1};
    core::Settled settled;
    if (done == nullptr) {
        settled = core::inverse(sh.areas.grids(), sh.lookup.cell, st.XLON, st.XLAT, r);
    } else {
        // What no pass set keeps the station's values, as above.
        settled = done->settled;
        if (settled != core::Settled::out_of_bounds) {
            r.XT = done->r.XT;
            r.YT = done->r.YT;
        }
        if (done->r.area >= 0) {
            r.XLON2 = done->r.XLON2;
            r.XLAT2 = done->r.XLAT2;
            r.DLATS = done->r.DLATS;
            r.DLONS = done->r.DLONS;
            r.area = done->r.area;
        }
    }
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
        if (done != nullptr && done->metres) {
            st.DLATM = done->DLATM;
            st.DLONM = done->DLONM;
        } else {
            core::SHFMTR(YT, XT, st.XLAT2, st.XLON2, st.DLATM, st.DLONM);
        }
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
