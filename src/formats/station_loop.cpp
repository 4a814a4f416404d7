#include "formats/station_loop.hpp"

#include <algorithm>
#include <optional>

#include "engine/catalog.hpp"
#include "formats/angles.hpp"
#include "formats/station_readers.hpp"
#include "formats/results.hpp"
#include "formats/parallel_loop.hpp"
#include "system/signals.hpp"
#include "engine/convert.hpp"
#include "system/stops.hpp"

namespace travok {

void close_units(Shared& sh) {
    // Only the pairs of the first areas have units; other areas hold no file open.
    const std::size_t units = std::min(2 * sh.areas.area.size(), sh.ch.IUGRID.size());
    for (std::size_t k = 0; k < units; ++k) sh.io.close(sh.ch.IUGRID[k]);
    sh.io.close(sh.ch.IUIN);
    sh.io.close(sh.ch.IUOUT);
    sh.io.close(sh.ch.IUAPR);
}

namespace {

void show_stop_line(Shared& sh, std::string_view prefix, const std::string& message) {
    if (message.empty()) return;
    sh.io.rec().text(" ").text(prefix).text(message);
    sh.io.write(Records::SCREEN);
}

}  // namespace

int end_run(Shared& sh, const Stop& stop, std::string_view prefix) {
    // Whatever ended the run, the files keep what was written to them; a
    // file that cannot be completed is a failure of its own.
    show_stop_line(sh, prefix, stop.message);
    int status = stop.status;
    for (;;) {
        try {
            close_units(sh);
            sh.io.close_all_quietly();
            break;
        } catch (const Stop& failed) {
            show_stop_line(sh, prefix, failed.message);
            status = 1;
        }
    }
    sh.io.flush_screen();
    // A screen that failed lost messages: never a plain success.
    if (status == 0 && sh.io.screen_failed()) status = 1;
    return status;
}

void SETCON(Shared& sh, RunState& rs, Accumulators& acc) {
    sh.CARD.fill_blanks();
    sh.ch.IUKEY = 5;
    sh.ch.IUSCR = 6;
    sh.ch.IUOUT = 101;
    sh.ch.IUIN = 102;
    sh.ch.IUAPR = 103;
    rs.ECHO = true;
    rs.NEWPAG = false;
    rs.NPAGE = 0;
    rs.ISRC = 0;
    acc.MINLAM = acc.MINLOM = acc.MINLAS = acc.MINLOS = 1.0E10;
    acc.MAXLAM = acc.MAXLOM = acc.MAXLAS = acc.MAXLOS = -1.0E10;
    acc.AVGLAM = acc.VARLAM = acc.SUMLAM = acc.SQLAM = 0.0;
    acc.AVGLOM = acc.VARLOM = acc.SUMLOM = acc.SQLOM = 0.0;
    acc.AVGLAS = acc.VARLAS = acc.SUMLAS = acc.SQLAS = 0.0;
    acc.AVGLOS = acc.VARLOS = acc.SUMLOS = acc.SQLOS = 0.0;
    acc.MINLON = 1.0E10;
    acc.MAXLON = -1.0E10;
    acc.MINLAT = 1.0E10;
    acc.MAXLAT = -1.0E10;
}

void CNVLOP(Shared& sh, RunState& rs, Accumulators& acc, Station& st) {
    // A station file is converted on every core the run may use.
    if (convert_in_parallel(sh, rs, acc, st)) return;
    // The stations of a file are read and converted while the records before
    // them are written; keyboard stations are written as they come.
    std::optional<WrittenBehind> behind;
    if (rs.ISRC >= 1 && rs.ISRC <= 3) behind.emplace(sh.io, sh.ch.IUOUT);
    rs.NDONE = 0;
    for (;;) {
        rs.NEWPAG = false;
        const StationOutcome got = convert_next(sh, rs, st);
        if (got == StationOutcome::ended) break;
        if (got != StationOutcome::converted) continue;
        rs.NDONE = rs.NDONE + 1;
        accumulate(acc, st);
        WRRSLT(sh, rs, st);
    }
    // A write that failed at the end is reported before the summary.
    if (behind) sh.io.settle();
}

StationOutcome convert_next(Shared& sh, RunState& rs, Station& st) {
    NXTSTA(sh, rs, st);
    // A signal ends the run between two stations, every record written so
    // far whole.
    if (!sh.worker) stop_if_signalled();
    if (st.SKIP) return StationOutcome::skipped;
    if (st.EOD) return StationOutcome::ended;
    return convert_read(sh, rs, st);
}

StationOutcome convert_read(Shared& sh, RunState& rs, Station& st, const Converted* done) {
    st.BADPT = false;
    CNVPNT(sh, st, rs.IDIR, rs.ISRC, done);
    // A point that could not be converted is not counted, added up or written.
    if (st.BADPT) {
        ++sh.tally.dropped;
        return StationOutcome::dropped;
    }
    st.XLON2 = west_of_greenwich(-st.XLON2);
    if (rs.IDIR == 1) {
        DEGDMS(st.XLAT2, st.IDLAT2, st.IMLAT2, st.SLAT2);
        DEGDMS(st.XLON2, st.IDLON2, st.IMLON2, st.SLON2);
    } else if (rs.IDIR == -1) {
        st.XLON = west_of_greenwich(-st.XLON);
        st.IDLAT2 = st.IDLAT;
        st.IMLAT2 = st.IMLAT;
        st.SLAT2 = st.SLAT;
        st.IDLON2 = st.IDLON;
        st.IMLON2 = st.IMLON;
        st.SLON2 = st.SLON;
        DEGDMS(st.XLAT, st.IDLAT, st.IMLAT, st.SLAT);
        DEGDMS(st.XLON, st.IDLON, st.IMLON, st.SLON);
    }
    return StationOutcome::converted;
}

void accumulate(Accumulators& acc, const Station& st) {
    // Each sum stored before the next is formed.
    acc.SQLAM = acc.SQLAM + st.DLATM * st.DLATM;
    acc.SUMLAM = acc.SUMLAM + st.DLATM;
    acc.SQLOM = acc.SQLOM + st.DLONM * st.DLONM;
    acc.SUMLOM = acc.SUMLOM + st.DLONM;
    acc.SQLAS = acc.SQLAS + st.DLATS * st.DLATS;
    acc.SUMLAS = acc.SUMLAS + st.DLATS;
    acc.SQLOS = acc.SQLOS + st.DLONS * st.DLONS;
    acc.SUMLOS = acc.SUMLOS + st.DLONS;
    acc.MINLON = std::min(acc.MINLON, st.XLON);
    acc.MAXLON = std::max(acc.MAXLON, st.XLON);
    acc.MINLAT = std::min(acc.MINLAT, st.XLAT);
    acc.MAXLAT = std::max(acc.MAXLAT, st.XLAT);
    acc.MINLAM = std::min(acc.MINLAM, st.DLATM);
    acc.MAXLAM = std::max(acc.MAXLAM, st.DLATM);
    acc.MINLOM = std::min(acc.MINLOM, st.DLONM);
    acc.MAXLOM = std::max(acc.MAXLOM, st.DLONM);
    acc.MINLAS = std::min(acc.MINLAS, st.DLATS);
    acc.MAXLAS = std::max(acc.MAXLAS, st.DLATS);
    acc.MINLOS = std::min(acc.MINLOS, st.DLONS);
    acc.MAXLOS = std::max(acc.MAXLOS, st.DLONS);
}

void NXTSTA(Shared& sh, RunState& rs, Station& st) {
    st.EOD = false;
    st.SKIP = false;
    if (rs.ISRC == 0) {
        if (rs.NDONE >= 1) {
            sh.io.list(sh.ch.IUSCR, {" Do you want to do another datum", " transformation (Y/N)?"});
            sh.io.list(sh.ch.IUSCR, {" (Default is Y)"});
            Text<1> ANS;
            // The end of the keyboard input is the end of the stations.
            if (sh.io.read(sh.ch.IUKEY, ANS) != ReadResult::record || ANS.col(1) == 'N' || ANS.col(1) == 'n') {
                st.EOD = true;
                return;
            }
        }
        KEYSTA(sh, rs.NDONE, rs.IDIR, st);
        if (st.SKIP) return;
        st.XLON = -st.XLON;
        return;
    }
    if (rs.ISRC == 1) RDFRE1(sh, st);
    else if (rs.ISRC == 2) RDFRE2(sh, st);
    else if (rs.ISRC == 3) RDCTRL(sh, st);
    st.XLON = -st.XLON;
}

}  // namespace travok
