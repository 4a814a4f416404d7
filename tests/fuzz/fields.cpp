// The field readers and the coordinate parser on arbitrary text: the token
// readers taking a text apart, PRSDMS on one coordinate, SPLTLL on a record
// of either free format followed by PRSDMS on both halves, as the readers do.
//
// Input: one control byte (bits 0-5 cut the counted length of the coordinate
// text, bit 6 picks the longitude limit: "(" is a latitude of up to 40
// columns, "h" a longitude), then the text itself.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "input/angles.hpp"
#include "input/fields.hpp"
#include "run/records.hpp"
#include "scratch.hpp"

namespace {

using namespace travok;
using fuzz::check;

// One coordinate, with what must hold of an accepted one and of its triple.
void coordinate(std::span<char> text, std::int32_t L, double limit) {
    const std::array<char, 40> before = [&] {
        std::array<char, 40> b{};
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 40), b.begin());
        return b;
    }();
    const std::int32_t L0 = L;
    double angle = 0.0, D = 0.0, M = 0.0, S = 0.0;
    std::int32_t count = 0;
    DmsOutcome outcome{};
    PRSDMS(text, L, limit, angle, D, M, S, count, outcome);
    check(count >= 1 && count <= 3, "PRSDMS counts 1 to 3 numbers");
    check(L >= 0 && L <= std::max(L0, 0), "PRSDMS only shortens L");
    // Positions beyond the counted length are never touched.
    for (std::size_t k = static_cast<std::size_t>(std::max(L0, 0)); k < text.size() && k < 40; ++k)
        check(text[k] == before[k], "PRSDMS leaves the columns beyond L alone");
    if (outcome != DmsOutcome::accepted) return;
    check(D >= 0.0 && D <= limit && M >= 0.0 && M <= 60.0 && S >= 0.0 && S <= 60.0,
          "an accepted coordinate keeps each number within its limit");
    check(angle == (M / 60.0 + S / 3600.0) + D, "the angle is formed in the stated order");
    std::int32_t IDEG = 0, IMIN = 0;
    double SEC = 0.0;
    DEGDMS(angle, IDEG, IMIN, SEC);
    check(IDEG >= 0 && IDEG <= limit + 2 && IMIN >= 0 && IMIN <= 59 && SEC >= 0.0 && SEC <= 59.99999,
          "DEGDMS gives a normalised triple");
}

// Takes every token off the front of a text with one reader, as callers do.
template <typename Reader>
void tokens(const Text<80>& record, Reader reader) {
    Text<80> t = record;
    std::int32_t L = 80;
    for (int k = 0; k < 80 && L > 0; ++k) {
        CardError error = CardError::none;
        const std::int32_t before = L;
        reader(std::span<char>(t.c), L, error);
        if (error != CardError::none) {
            check(L == before, "an unreadable token consumes nothing");
            return;
        }
        check(L < before || L == 0, "every token read shortens the text");
    }
}

// A token too long for its reader stops the run: the one stop these readers
// have. Each part of an input runs on its own, so a stop in one leaves the
// others tried.
template <typename F>
void guarded(F part) {
    try {
        part();
    } catch (const Stop& stop) {
        check(stop.message == "DCARD" || stop.message == "ICARD" || stop.message == "RCARD",
              "only the token-length stops end a field read");
    }
}

void run(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::uint8_t control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const double limit = (control & 0x40) ? 360.0 : 90.0;

    Text<40> answer(text);
    std::int32_t L = std::min<std::int32_t>(static_cast<std::int32_t>(text.size()), 40);
    L = std::min<std::int32_t>(L, control & 0x3F);
    guarded([&] { coordinate(std::span<char>(answer.c), L, limit); });

    const Text<80> record(text);
    for (std::int32_t first_col : {1, 41}) {
        Text<40> lat, lon;
        std::int32_t latL = 0, lonL = 0;
        SplitOutcome split{};
        SPLTLL(record, first_col, lat, latL, lon, lonL, split);
        if (split == SplitOutcome::no_decimal_point) continue;
        check(latL >= 0 && latL <= 40 && lonL >= 0 && lonL <= 40, "SPLTLL lengths stay within the texts");
        guarded([&] {
            coordinate(std::span<char>(lat.c), latL, 90.0);
            coordinate(std::span<char>(lon.c), lonL, 360.0);
        });
    }

    // A number that reads is a number: never an infinity or a NaN.
    guarded([&] { tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const double v = DCARD(t, n, e);
        check(e != CardError::none || std::isfinite(v), "DCARD reads finite numbers only");
    }); });
    guarded([&] { tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) { (void)ICARD(t, n, e); }); });
    guarded([&] { tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const float v = RCARD(t, n, e);
        check(e != CardError::none || std::isfinite(v), "RCARD reads finite numbers only");
    }); });
    guarded([&] { tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const std::int32_t before = n;
        const Text<80> token = CCARD(t, n, e);
        // CCARD leaves an empty remainder as it is: end the loop there.
        if (token.blank()) n = 0;
        else check(n < before, "CCARD takes its token off the text");
    }); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size);
    return 0;
}
