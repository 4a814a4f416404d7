#include "formats/summary.hpp"

#include <cmath>
#include <string>

#include "formats/angles.hpp"
#include "formats/position.hpp"
#include "system/record_buffer.hpp"

namespace travok {

void SHFSTA(std::int32_t N, double S, double Q, double& AVG, double& VAR, double& SDV) {
    if (N >= 2) {
        // N * (N - 1) overflows 32 bits from 46,342 stations on; in 64 bits it
        // is exact for every count.
        const auto pairs = static_cast<std::int64_t>(N) * (N - 1);
        AVG = S / N;
        VAR = Q / (N - 1) - S * S / static_cast<double>(pairs);
        // Rounding can leave a tiny or negative variance where all shifts are equal.
        if (VAR <= 1.0E-6) {
            VAR = 0.0;
            SDV = 0.0;
        } else {
            SDV = std::sqrt(VAR);
        }
    } else if (N == 1) {
        AVG = S;
        VAR = 0.0;
        SDV = 0.0;
    }
}

namespace {

void empty_records(Shared& sh, std::int32_t unit, int count) {
    for (int k = 0; k < count; ++k) sh.io.write(unit, "");
}

// S12 and S13: least and greatest of one shift in both coordinates.
void range_line(Shared& sh, std::int32_t unit, std::string_view label, double latmin,
                double latmax, double lonmin, double lonmax) {
    sh.io.rec().text(label).f(latmin, 9, 3).f(latmax, 9, 3).blanks(8)
        .f(lonmin, 9, 3).f(lonmax, 9, 3);
    sh.io.write(unit);
}

// S15 to S21: one figure of the latitude and the longitude shift.
void value_line(Shared& sh, std::int32_t unit, std::string_view label, double lat, double lon) {
    sh.io.rec().blanks(10).text(label).f(lat, 9, 3).blanks(17).f(lon, 9, 3);
    sh.io.write(unit);
}

}  // namespace

void STATRP(Shared& sh, std::int32_t unit, const Accumulators& acc, const Deviations& sdv,
            std::int32_t NPAGE, std::int32_t IDIR) {
    const bool forward = IDIR == 1;

    sh.io.rec().ff();
    sh.io.write(unit);
    sh.io.rec().blanks(70).text("Page ").i(NPAGE, 4);
    sh.io.write(unit);
    empty_records(sh, unit, 1);
    sh.io.rec().blanks(28)
        .text(forward ? "NAD 27 to NAD 83 Conversion" : "NAD 83 to NAD 27 Conversion");
    sh.io.write(unit);
    empty_records(sh, unit, 2);
    sh.io.rec().blanks(30).text("Statistics for Region");
    sh.io.write(unit);
    sh.io.rec().blanks(1).text(std::string(79, '='));
    sh.io.write(unit);
    empty_records(sh, unit, 1);
    sh.io.rec().blanks(36).text("Latitude").blanks(17).text("Longitude");
    sh.io.write(unit);
    sh.io.rec().text(forward ? "  NAD 83 - NAD 27 shifts" : "  NAD 27 - NAD 83 shifts")
        .blanks(8).text("MIN").blanks(6).text("MAX").blanks(14).text("MIN").blanks(6).text("MAX");
    sh.io.write(unit);

    // Reversed, the least NAD 27 minus NAD 83 shift is the negated greatest
    // NAD 83 minus NAD 27 one.
    if (forward) {
        range_line(sh, unit, "  Range of shift (meters)   ", acc.MINLAM, acc.MAXLAM, acc.MINLOM,
                   acc.MAXLOM);
        range_line(sh, unit, "  Range of shift (seconds)  ", acc.MINLAS, acc.MAXLAS, acc.MINLOS,
                   acc.MAXLOS);
    } else {
        range_line(sh, unit, "  Range of shift (meters)   ", -acc.MAXLAM, -acc.MINLAM,
                   -acc.MAXLOM, -acc.MINLOM);
        range_line(sh, unit, "  Range of shift (seconds)  ", -acc.MAXLAS, -acc.MINLAS,
                   -acc.MAXLOS, -acc.MINLOS);
    }
    auto shown = [forward](double mean) { return forward ? mean : -mean; };

    empty_records(sh, unit, 1);
    value_line(sh, unit, "Mean shift (meters)     ", shown(acc.AVGLAM), shown(acc.AVGLOM));
    value_line(sh, unit, "Variance of mean shift  ", acc.VARLAM, acc.VARLOM);
    value_line(sh, unit, "Std. Dev. of mean shift ", sdv.SDVLAM, sdv.SDVLOM);
    empty_records(sh, unit, 1);
    value_line(sh, unit, "Mean shift (seconds)    ", shown(acc.AVGLAS), shown(acc.AVGLOS));
    value_line(sh, unit, "Variance of mean shift  ", acc.VARLAS, acc.VARLOS);
    value_line(sh, unit, "Std. Dev. of mean shift ", sdv.SDVLAS, sdv.SDVLOS);
}

namespace {

// A corner of the region: the angle's size, and whether it is negative
// (east of Greenwich, or south of the equator).
struct Corner {
    Dms dms;
    bool negative = false;
};

Corner corner(double angle, bool signed_corners) {
    Corner c;
    c.negative = signed_corners && angle < 0.0;
    DEGDMS(c.negative ? -angle : angle, c.dms.D, c.dms.M, c.dms.S);
    return c;
}

Record& put(Record& rec, const Corner& corner) {
    const Dms& c = corner.dms;
    if (!corner.negative) rec.i(c.D, 4);
    else if (c.D < 1000) rec.blanks(c.D < 10 ? 2 : c.D < 100 ? 1 : 0).text("-").i(c.D, c.D < 10 ? 1 : c.D < 100 ? 2 : 3);
    else rec.text("****");
    return rec.blanks(1).i0(c.M, 2).blanks(1).f(c.S, 6, 3);
}

// R13 and R29: the west and east longitude.
void longitude_line(Shared& sh, std::int32_t unit, const Corner& W, const Corner& E) {
    put(put(sh.io.rec().blanks(3).text("Longitude:").blanks(8), W).blanks(13), E);
    sh.io.write(unit);
}

// R14 and R28: a latitude on both sides of the box's top or bottom edge.
void latitude_line(Shared& sh, std::int32_t unit, const Corner& lat) {
    put(put(sh.io.rec().blanks(3).text("Latitude:").blanks(9), lat).text(" ************"), lat);
    sh.io.write(unit);
}

void side_lines(Shared& sh, std::int32_t unit, int count) {
    for (int k = 0; k < count; ++k) {
        sh.io.rec().blanks(29).text("*").blanks(26).text("*");
        sh.io.write(unit);
    }
}

void middle_line(Shared& sh, std::int32_t unit, std::string_view words) {
    sh.io.rec().blanks(29).text("*").blanks(9).text(words).blanks(10).text("*");
    sh.io.write(unit);
}

}  // namespace

void REGBOX(Shared& sh, std::int32_t unit, std::int32_t NDONE, const Accumulators& acc,
            std::int32_t IDIR, bool signed_corners) {
    // The forward run keeps its longitudes positive east, the reverse run
    // positive west: either way the west corner is the greatest west longitude.
    const bool reverse = IDIR == -1;
    const Corner W = corner(reverse ? acc.MAXLON : -acc.MINLON, signed_corners);
    const Corner E = corner(reverse ? acc.MINLON : -acc.MAXLON, signed_corners);
    const Corner N = corner(acc.MAXLAT, signed_corners);
    const Corner S = corner(acc.MINLAT, signed_corners);

    empty_records(sh, unit, 2);
    sh.io.rec().text(" The total number of conversions: ").i(NDONE, 8);
    sh.io.write(unit);
    empty_records(sh, unit, 2);
    sh.io.rec().blanks(30).text("Region of Conversions");
    sh.io.write(unit);
    empty_records(sh, unit, 5);
    sh.io.rec().blanks(3).text("NAD 27");
    sh.io.write(unit);
    longitude_line(sh, unit, W, E);
    latitude_line(sh, unit, N);
    side_lines(sh, unit, 5);
    middle_line(sh, unit, " NAD 27");
    middle_line(sh, unit, "  data ");
    middle_line(sh, unit, " points");
    side_lines(sh, unit, 5);
    latitude_line(sh, unit, S);
    longitude_line(sh, unit, W, E);
    empty_records(sh, unit, 2);
}

}  // namespace travok
