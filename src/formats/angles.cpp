#include "formats/angles.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <string_view>

#include "system/fields.hpp"
#include "system/field_reads.hpp"

namespace travok {

namespace {

// The angle of degrees, minutes and seconds of which count were given. A
// number not given is +0.0, and so is its quotient: only the divisions of
// numbers given are made.
double dms_angle(double D, double M, double S, std::int32_t count) {
    const double minutes = count >= 2 ? M / 60.0 : 0.0;
    const double seconds = count >= 3 ? S / 3600.0 : 0.0;
    return (minutes + seconds) + D;
}

// The longest number DCARD reads.
constexpr std::size_t LONGEST_NUMBER = 20;

}  // namespace

void DEGDMS(double angle, std::int32_t& degrees, std::int32_t& minutes, double& seconds) {
    // A damaged grid can shift a point by more degrees than a 32-bit integer
    // holds (and truncating such a value is undefined): its degrees are pinned
    // to the largest integer, which every report field shows as asterisks.
    // The bound leaves room for the carry below.
    if (!(std::fabs(angle) < 2147483647.0)) {
        degrees = angle < 0.0 ? -2147483647 : 2147483647;
        minutes = 0;
        seconds = 0.0;
        return;
    }
    degrees = static_cast<std::int32_t>(angle);
    // Minutes and seconds both come from this one double, so that they agree.
    const double R = (angle - degrees) * 60.0;
    minutes = static_cast<std::int32_t>(R);
    seconds = (R - minutes) * 60.0;
    // Seconds that would show as 0.00000 or 60.00000 at five decimals.
    if (seconds < 0.00001) seconds = 0.0;
    if (seconds > 59.99999) {
        seconds = 0.0;
        minutes = minutes + 1;
    }
    if (minutes == 60) {
        minutes = 0;
        degrees = degrees + 1;
    }
}

void PRSDMS(std::span<char> text, std::int32_t& L, double limit, double& angle, double& D, double& M, double& S,
            std::int32_t& count, DmsOutcome& outcome) {
    angle = D = M = S = 0.0;
    count = 1;
    CardError error = CardError::none;
    D = DCARD(text, L, error);
    if (error != CardError::none) {
        outcome = DmsOutcome::unreadable;
        return;
    }
    if (L > 0) {
        M = DCARD(text, L, error);
        if (error != CardError::none) {
            outcome = DmsOutcome::unreadable;
            return;
        }
        count = 2;
        if (L > 0) {
            S = DCARD(text, L, error);
            if (error != CardError::none) {
                outcome = DmsOutcome::unreadable;
                return;
            }
            count = 3;
        }
    }
    // Each number is held to its own limit, not the angle as a whole; only the
    // degrees can make the coordinate negative.
    if (D < 0.0) {
        outcome = DmsOutcome::negative;
    } else if (D > limit || M < 0.0 || M > 60.0 || S < 0.0 || S > 60.0) {
        outcome = DmsOutcome::out_of_range;
    } else {
        outcome = DmsOutcome::accepted;
        angle = dms_angle(D, M, S, count);
    }
}

namespace {

// The numbers of both coordinates when each is a plain number that a blank or
// the end of the field closes, read in the pass that finds them; false where
// anything else comes (a comma, an exponent, a number too long), which the
// token scan below decides as it always has.
bool plain_numbers(const char* text, std::size_t n, double (&numbers)[6], std::int32_t (&count)[2]) {
    const char* p = text;
    const char* const end = text + n;
    int part = 0;
    for (;;) {
        p = text + first_non_blank(text, static_cast<std::size_t>(p - text), n);
        if (p == end) return true;
        if (count[part] == 3) return false;
        bool point = false;
        const char* const after = read_plain_number(p, end, 0, numbers[3 * part + count[part]], point);
        if (after == nullptr || (after != end && *after != ' ') || (part == 0 && point && after == end)) return false;
        ++count[part];
        if (part == 0 && point) part = 1;
        p = after;
    }
}

// The tokens of the field as SPLTLL and PRSDMS would take them; false where
// they would not read it as two coordinates of up to three numbers.
bool scanned_numbers(const char* text, std::size_t n, double (&numbers)[6], std::int32_t (&count)[2]) {
    int part = 0;  // 0 while the latitude is read
    for (std::size_t k = 0;;) {
        k = first_non_blank(text, k, n);
        if (k == n) return true;
        // Numbers apart by blanks alone: a comma parts them too, in places of its own.
        const std::size_t first = k;
        k = first_separator(text, k + 1, n);
        if (text[first] == ',' || (k < n && text[k] == ',')) return false;
        const std::string_view number(text + first, k - first);
        // SPLTLL ends the latitude at the blank after its point; a fourth
        // number of either is one PRSDMS would pass over.
        const bool point = number.find('.') != std::string_view::npos;
        if ((part == 0 && point && k == n) || count[part] == 3 || number.size() > LONGEST_NUMBER) return false;
        if (!read_real_field(number, 0, false, numbers[3 * part + count[part]])) return false;
        ++count[part];
        if (part == 0 && point) part = 1;
    }
}

}  // namespace

bool read_plain_coordinates(std::string_view field, double& XLAT, double& XLON, std::int32_t& lat_count) {
    // numbers[0, 3) of the latitude, [3, 6) of the longitude, as PRSDMS reads them.
    double numbers[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::int32_t count[2] = {0, 0};
    if (!plain_numbers(field.data(), field.size(), numbers, count)) {
        std::fill(std::begin(numbers), std::end(numbers), 0.0);
        count[0] = count[1] = 0;
        if (!scanned_numbers(field.data(), field.size(), numbers, count)) return false;
    }
    // The longitude begins after the latitude's point: none, or none of its numbers, is no pair.
    if (count[1] == 0) return false;
    // PRSDMS's limits, which a reading of its own would refuse.
    const double* lat = numbers;
    const double* lon = numbers + 3;
    if (!(lat[0] >= 0.0 && lat[0] <= 90.0 && lon[0] >= 0.0 && lon[0] <= 360.0)) return false;
    for (const double* minutes_seconds : {lat + 1, lat + 2, lon + 1, lon + 2})
        if (!(*minutes_seconds >= 0.0 && *minutes_seconds <= 60.0)) return false;
    XLAT = dms_angle(lat[0], lat[1], lat[2], count[0]);
    XLON = dms_angle(lon[0], lon[1], lon[2], count[1]);
    lat_count = count[0];
    return true;
}

void SPLTLL(const Text<80>& record, std::int32_t first_col, Text<40>& lat, std::int32_t& latL, Text<40>& lon,
            std::int32_t& lonL, SplitOutcome& outcome) {
    latL = lonL = 0;
    const std::size_t F = static_cast<std::size_t>(first_col);
    const std::size_t E = F + 39;
    const std::string_view field = record.cols(F, E);
    // The decimal point of the latitude's last number marks where the latitude ends.
    // Short scans in place of library searches: the point is a few columns in.
    std::size_t p = 0;
    while (p < field.size() && field[p] != '.') ++p;
    if (p == field.size()) {
        // A split fills both texts whole; only a refused field leaves them blank.
        lat.fill_blanks();
        lon.fill_blanks();
        outcome = SplitOutcome::no_decimal_point;
        return;
    }
    std::size_t b = p + 1;
    while (b < field.size() && field[b] != ' ') ++b;
    if (b == field.size()) b = p;
    lat.assign(field.substr(0, b + 1));
    latL = static_cast<std::int32_t>(b);
    lon.assign(field.substr(b + 1));
    NBPOS(lon.view(), 2, lonL);
    outcome = SplitOutcome::split;
}

}  // namespace travok
