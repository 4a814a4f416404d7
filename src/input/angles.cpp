#include "input/angles.hpp"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "input/fields.hpp"

namespace travok {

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
        // A number not given is +0.0, and so is its quotient: only the
        // divisions of numbers given are made.
        const double minutes = count >= 2 ? M / 60.0 : 0.0;
        const double seconds = count >= 3 ? S / 3600.0 : 0.0;
        angle = (minutes + seconds) + D;
    }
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
