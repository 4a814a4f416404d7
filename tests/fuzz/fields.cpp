// The field readers and the coordinate parser on arbitrary text: the token
// readers taking a text apart, PRSDMS on one coordinate, SPLTLL on a record
// of either free format followed by PRSDMS on both halves, as the readers do.
// Every number DCARD and RCARD read must be the one the C library reads from
// the same token, a token longer than a reader's field must be refused, and
// every number DCARD read must come out of Fw.d as printf writes it, in
// fields narrow and wide.
//
// Input: one control byte (bits 0-5 cut the counted length of the coordinate
// text, bit 6 picks the longitude limit: "(" is a latitude of up to 40
// columns, "h" a longitude), then the text itself.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "formats/angles.hpp"
#include "system/fields.hpp"
#include "system/record_buffer.hpp"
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

// The first token of the counted part of a text.
std::string_view first_token(std::span<const char> text, std::int32_t L) {
    const std::string_view t(text.data(), static_cast<std::size_t>(std::max(L, 0)));
    const std::size_t first = t.find_first_not_of(" ,");
    if (first == std::string_view::npos) return {};
    return t.substr(first, t.find_first_of(" ,", first) - first);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number token in the form strtod reads: a sign, digits with at most one
// point, then an exponent written E or D with an optionally signed integer,
// or a sign and an integer. Empty for a token of another form.
std::optional<std::string> as_c_number(std::string_view t) {
    std::string out;
    std::size_t k = 0;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) out += t[k++];
    bool point = false, digits = false;
    for (; k < t.size() && (digit(t[k]) || (t[k] == '.' && !point)); ++k) {
        point = point || t[k] == '.';
        digits = digits || t[k] != '.';
        out += t[k];
    }
    if (!digits) return std::nullopt;
    if (k == t.size()) return out;
    out += 'e';
    if (t[k] == 'E' || t[k] == 'e' || t[k] == 'D' || t[k] == 'd') ++k;
    else if (t[k] != '+' && t[k] != '-') return std::nullopt;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) out += t[k++];
    if (k == t.size()) return std::nullopt;
    for (; k < t.size(); ++k) {
        if (!digit(t[k])) return std::nullopt;
        out += t[k];
    }
    return out;
}

// What the C library makes of a token: nullopt when it is no number or
// beyond the type's range (the reader must refuse it), nothing to compare
// (no value, read true) when the number is too small to be a normal one.
template <typename Real>
struct Reference {
    bool refused = false;
    bool compare = false;
    Real value = 0;
};

template <typename Real>
Reference<Real> reference(std::string_view token) {
    Reference<Real> r;
    const auto c = as_c_number(token);
    if (!c) {
        r.refused = true;
        return r;
    }
    errno = 0;
    char* end = nullptr;
    const Real v = std::is_same_v<Real, float> ? static_cast<Real>(std::strtof(c->c_str(), &end))
                                               : static_cast<Real>(std::strtod(c->c_str(), &end));
    if (std::isinf(v)) {
        r.refused = true;
    } else if (errno == 0 && (v == 0 || std::isnormal(v))) {
        r.compare = true;
        r.value = v;
    }
    return r;
}

template <typename Real>
void same_as_reference(std::string_view token, std::size_t longest, CardError e, Real v) {
    const Reference<Real> want = reference<Real>(token);
    if (token.size() > longest) {
        check(e != CardError::none, "a token longer than its field is refused");
    } else if (want.refused) {
        check(e != CardError::none, "a token the C library reads as no number, or beyond range, is refused");
    } else if (want.compare) {
        check(e == CardError::none, "a number token reads");
        check(std::memcmp(&v, &want.value, sizeof v) == 0, "a number reads as the C library reads it");
    }
}

// Fw.d as printf writes it, the zero before the point giving way first,
// asterisks when even that does not fit.
std::string printf_f(double v, int w, int d) {
    const auto width = static_cast<std::size_t>(w);
    if (!std::isfinite(v)) return std::string(width, '*');
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    std::string s(buf);
    if (d == 0) s += '.';
    const std::size_t zero = s[0] == '-' ? 1 : 0;
    if (s.size() > width && s.size() - 1 <= width && s.compare(zero, 2, "0.") == 0) s.erase(zero, 1);
    if (s.size() > width) return std::string(width, '*');
    return std::string(width - s.size(), ' ') + s;
}

void formats_as_printf(double v, int k) {
    const int d = k % 10;
    for (const int w : {1 + (k * 7) % 14, 30}) {
        std::string got(static_cast<std::size_t>(w), '?');
        format_f(got.data(), v, w, d);
        check(got == printf_f(v, w, d), "Fw.d writes a number as printf does");
    }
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

void run(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::uint8_t control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const double limit = (control & 0x40) ? 360.0 : 90.0;

    Text<40> answer(text);
    std::int32_t L = std::min<std::int32_t>(static_cast<std::int32_t>(text.size()), 40);
    L = std::min<std::int32_t>(L, control & 0x3F);
    coordinate(std::span<char>(answer.c), L, limit);

    const Text<80> record(text);
    for (std::int32_t first_col : {1, 41}) {
        Text<40> lat, lon;
        std::int32_t latL = 0, lonL = 0;
        SplitOutcome split{};
        SPLTLL(record, first_col, lat, latL, lon, lonL, split);
        if (split == SplitOutcome::no_decimal_point) continue;
        check(latL >= 0 && latL <= 40 && lonL >= 0 && lonL <= 40, "SPLTLL lengths stay within the texts");
        coordinate(std::span<char>(lat.c), latL, 90.0);
        coordinate(std::span<char>(lon.c), lonL, 360.0);
    }

    int k = 0;
    tokens(record, [&k](std::span<char> t, std::int32_t& n, CardError& e) {
        const std::string token(first_token(t, n));
        const double v = DCARD(t, n, e);
        if (token.empty()) return;
        same_as_reference(token, 20, e, v);
        if (e == CardError::none) formats_as_printf(v, k++);
    });
    tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const std::string token(first_token(t, n));
        (void)ICARD(t, n, e);
        if (token.size() > 13) check(e != CardError::none, "a token longer than its field is refused");
    });
    tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const std::string token(first_token(t, n));
        const float v = RCARD(t, n, e);
        if (!token.empty()) same_as_reference(token, 15, e, v);
    });
    tokens(record, [](std::span<char> t, std::int32_t& n, CardError& e) {
        const std::int32_t before = n;
        const Text<80> token = CCARD(t, n, e);
        // CCARD leaves an empty remainder as it is: end the loop there.
        if (token.blank()) n = 0;
        else check(n < before, "CCARD takes its token off the text");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run(data, size);
    return 0;
}
