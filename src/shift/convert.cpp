#include "shift/convert.hpp"

#include <cmath>
#include <string>

#include "shift/lookup.hpp"
#include "shift/metres.hpp"

namespace travok {

namespace {

// How close, in degrees, the forward image of the trial NAD 27 position must
// come to the given NAD 83 position, in each coordinate.
constexpr double TOLER = 1.0e-9;
// The pass at which the iteration gives up: at most this minus one lookups.
constexpr int MAXPAS = 10;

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

    // NAD 83 to NAD 27: find the NAD 27 position whose forward image is the
    // given point, moving a trial position by the miss of its image.
    int NPASS = 0;
    double XT = st.XLON, YT = st.XLAT;
    for (;;) {
        ++NPASS;
        if (NPASS >= MAXPAS) break;
        LOCPNT(sh, st.BADPT, st.AREA, XT, YT, st.XLON2, st.XLAT2, st.DLATM, st.DLONM, st.DLATS,
               st.DLONS, ISRC, false);
        if (st.BADPT) return;
        const double DX = st.XLON - st.XLON2;
        const double DY = st.XLAT - st.XLAT2;
        // On the first pass the lookup's own XLON2 is XLON - DLONS / 3600
        // (the trial point is the target), the very value wanted here.
        if (std::fabs(DX) > TOLER)
            XT = NPASS == 1 ? st.XLON2 : XT - (st.XLON2 - st.XLON);
        if (std::fabs(DY) > TOLER)
            YT = NPASS == 1 ? st.XLAT - st.DLATS / 3600.0 : YT - (st.XLAT2 - st.XLAT);
        if (std::fabs(DY) > TOLER || std::fabs(DX) > TOLER) continue;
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
