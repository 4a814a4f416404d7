// Writing fields: Fw.d and Iw.m into the fixed columns of a record, rounded
// as printf rounds, asterisks where the number does not fit.

#include "system/record_buffer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace travok {

namespace {

void fill_stars(char* out, int w) { std::fill_n(out, w, '*'); }

void right_justify(char* out, int w, const char* s, int n) {
    std::fill_n(out, w - n, ' ');
    std::copy_n(s, n, out + (w - n));
}

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t POW10[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL,
                                   1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL};

// The eight decimal digits of v (below 10^8), leading zeros included, as one
// word in the order a little-endian store puts them (the first digit in the
// lowest byte): the halves split in one multiplication each, all lanes at once.
[[gnu::always_inline]] inline std::uint64_t eight_digits_word(std::uint32_t v) {
    std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);  // 4 + 4 digits
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007FULL;        // x / 100 per lane
    x = hundreds | ((x - hundreds * 100) << 16);                                       // 2 + 2 + 2 + 2
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000FULL;              // x / 10 per lane
    x = tens | ((x - tens * 10) << 8);                                                 // eight digits
    return x + 0x3030303030303030ULL;
}

[[gnu::always_inline]] inline void eight_digits(char* p, std::uint32_t v) {
    const std::uint64_t x = eight_digits_word(v);
    std::memcpy(p, &x, 8);
}

// Exactly n decimal digits of v, leading zeros included: the last eight in one
// word where the machine stores words little-endian, the rest two at a time.
template <typename Unsigned>
void write_digits(char* p, Unsigned v, int n) {
    if (std::endian::native == std::endian::little && n >= 8) {
        eight_digits(p + n - 8, static_cast<std::uint32_t>(v % 100000000));
        v /= 100000000;
        n -= 8;
    }
    static constexpr char PAIRS[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    for (; n >= 2; n -= 2) {
        const auto pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        p[n - 1] = PAIRS[pair + 1];
        p[n - 2] = PAIRS[pair];
    }
    if (n == 1) p[0] = static_cast<char>('0' + v % 10);
}

// v with d decimals, rounded as std::to_chars rounds, as a whole part and d
// decimal digits, for the values the records hold (2^-11 up to 2^53, or zero,
// at most 9 decimals). v is m / 2^s exactly: its whole part and its fraction
// f / 2^s are split off in integer arithmetic, and f * 10^d / 2^s is rounded to
// the nearest integer, ties to even, so no decimal is ever rounded twice.
// False for other values, which to_chars writes.
bool fixed_parts(double v, int d, std::uint64_t& whole, std::uint32_t& decimals) {
    if (d > 9 || !(std::fabs(v) < 0x1p53)) return false;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t m = (bits & ((1ULL << 52) - 1)) | (biased != 0 ? 1ULL << 52 : 0);
    const int e = biased - 1075;
    const std::uint64_t P = POW10[d];
    std::uint64_t frac = 0;
    whole = 0;
    if (m == 0) {
        // zero, either sign
    } else if (e >= 0) {
        whole = m << e;  // an integer below 2^53: nothing to round
    } else if (e > -64) {
        const int s = -e;
        whole = m >> s;
        const std::uint64_t f = m & ((1ULL << s) - 1);  // the fraction is f / 2^s
        const Wide scaled = static_cast<Wide>(f) * P;   // below 2^83
        const auto lo = static_cast<std::uint64_t>(scaled);
        const auto hi = static_cast<std::uint64_t>(scaled >> 64);
        frac = (hi << (64 - s)) | (lo >> s);
        const std::uint64_t rem = lo & ((1ULL << s) - 1);
        const std::uint64_t half = 1ULL << (s - 1);
        // The last digit written is frac's, or whole's when there are no decimals.
        const bool odd = ((d > 0 ? frac : whole) & 1) != 0;
        if (rem > half || (rem == half && odd)) ++frac;
        if (frac == P) {
            frac = 0;
            ++whole;
        }
    } else {
        return false;
    }
    decimals = static_cast<std::uint32_t>(frac);
    return true;
}

// Blanks over w characters of out, 8 <= w <= 32, in two overlapping stores:
// the field widths of the records, without a call for each field.
[[gnu::always_inline]] inline void blank_field(char* out, int w) {
    static constexpr char BLANKS[] = "                ";
    const auto n = static_cast<std::size_t>(w);
    if (n <= 16) {
        std::memcpy(out, BLANKS, 8);
        std::memcpy(out + n - 8, BLANKS, 8);
    } else {
        std::memcpy(out, BLANKS, 16);
        std::memcpy(out + n - 16, BLANKS, 16);
    }
}

// Fw.d for a whole part below 1000 (every angle, minute and second of the
// records) and 8 <= w <= 32, written in place with stores only (a load of
// characters just stored one by one would wait for them): blanks, the last
// eight places of the decimals as one word, then the point, the whole part
// and the sign. False when the number does not fit.
bool short_fixed(char* out, std::uint64_t whole, std::uint32_t decimals, bool negative, int w, int d) {
    const int places = 1 + (whole >= 10 ? 1 : 0) + (whole >= 100 ? 1 : 0);
    if (d + 1 + places + (negative ? 1 : 0) > w) return false;
    blank_field(out, w);
    char* const end = out + w;
    // The decimals (below 10^9): eight places at once, their leading zeros
    // turned to blanks where there are fewer than eight; the ninth on its own.
    std::uint64_t word = eight_digits_word(decimals % 100000000);
    if (d < 8) {
        const std::uint64_t lead = ~0ULL >> (8 * d);  // the 8 - d places before the decimals
        word = (word & ~lead) | (0x2020202020202020ULL & lead);
    }
    std::memcpy(end - 8, &word, 8);
    if (d == 9) end[-9] = static_cast<char>('0' + decimals / 100000000);
    char* p = end - d;
    *--p = '.';
    const auto units = static_cast<std::uint32_t>(whole);
    *--p = static_cast<char>('0' + units % 10);
    if (places >= 2) *--p = static_cast<char>('0' + units / 10 % 10);
    if (places >= 3) *--p = static_cast<char>('0' + units / 100);
    if (negative) *--p = '-';
    return true;
}

// Writes Fw.d right-aligned into out, from its last column to its first, when
// the number fits with its zero before the point; false when it does not fit
// (nothing of out is then defined) or fixed_parts cannot take v.
bool format_f_in_place(char* out, double v, int w, int d) {
    std::uint64_t whole = 0;
    std::uint32_t decimals = 0;
    if (!fixed_parts(v, d, whole, decimals)) return false;
    const bool negative = std::signbit(v);
    const int fixed = d + 1 + (negative ? 1 : 0);  // decimals, point, sign
    if (fixed + 1 > w) return false;
    if (std::endian::native == std::endian::little && whole < 1000 && w >= 8 && w <= 32)
        return short_fixed(out, whole, decimals, negative, w, d);
    char* p = out + w;
    p -= d;
    write_digits(p, decimals, d);
    *--p = '.';
    do {
        if (p == out) return false;
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative) {
        if (p == out) return false;
        *--p = '-';
    }
    std::fill(out, p, ' ');
    return true;
}

// Iw.m for |v| below 100 (degrees, minutes, page and station counts mostly),
// w at most 8 and m at most 2, built in a blank word and moved to out.
void short_integer(char* out, long long v, int w, int m) {
    const auto mag = static_cast<unsigned>(v < 0 ? -v : v);
    const int body = std::max(mag < 10 ? 1 : 2, m);
    if (body + (v < 0 ? 1 : 0) > w) {
        fill_stars(out, w);
        return;
    }
    char field[8];
    std::memcpy(field, "        ", 8);
    field[7] = static_cast<char>('0' + mag % 10);
    if (body == 2) field[6] = static_cast<char>('0' + mag / 10);  // a leading zero too
    if (v < 0) field[7 - body] = '-';
    const char* src = field + 8 - w;
    const auto n = static_cast<std::size_t>(w);
    if (n >= 4) {
        std::memcpy(out, src, 4);
        std::memcpy(out + n - 4, src + n - 4, 4);
    } else {
        out[0] = src[0];
        out[n / 2] = src[n / 2];
        out[n - 1] = src[n - 1];
    }
}

}  // namespace

void format_f(char* out, double v, int w, int d) {
    if (w <= 0) return;
    if (!std::isfinite(v) || d < 0) {
        fill_stars(out, w);
        return;
    }
    if (format_f_in_place(out, v, w, d)) return;
    // 309 integer digits at most, the point, the decimals and the sign.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, d);
    if (res.ec != std::errc{}) {
        fill_stars(out, w);
        return;
    }
    int n = static_cast<int>(res.ptr - buf);
    if (d == 0) buf[n++] = '.';  // Fw.0 still shows its decimal point
    if (n <= w) {
        right_justify(out, w, buf, n);
        return;
    }
    // The zero before the decimal point is the first thing to give way.
    const bool neg = buf[0] == '-';
    const int zero = neg ? 1 : 0;
    if (n - 1 <= w && n > zero + 1 && buf[zero] == '0' && buf[zero + 1] == '.') {
        std::memmove(buf + zero, buf + zero + 1, static_cast<std::size_t>(n - zero - 1));
        right_justify(out, w, buf, n - 1);
        return;
    }
    fill_stars(out, w);
}

void format_i(char* out, long long v, int w, int m) {
    if (w <= 0) return;
    // Iw.w of a number that fills it (the seconds of a control point): its w digits alone.
    if (m == w && w <= 9 && v >= 0 && v < static_cast<long long>(POW10[w])) {
        write_digits(out, static_cast<std::uint32_t>(v), w);
        return;
    }
    if (w <= 8 && m <= 2 && v > -100 && v < 100) {
        short_integer(out, v, w, m);
        return;
    }
    char digits[32];
    const unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                         : static_cast<unsigned long long>(v);
    int nd = 0;
    if (mag < 100) {  // degrees, minutes, page and station counts mostly
        nd = mag < 10 ? 1 : 2;
        write_digits(digits, static_cast<std::uint32_t>(mag), nd);
    } else {
        nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, mag).ptr - digits);
    }
    const int body = std::max(nd, m);
    const int n = body + (v < 0 ? 1 : 0);
    if (n > w) {
        fill_stars(out, w);
        return;
    }
    char* p = out;
    p = std::fill_n(p, w - n, ' ');
    if (v < 0) *p++ = '-';
    p = std::fill_n(p, body - nd, '0');
    std::copy_n(digits, nd, p);
}

Record& Record::tab(int column) {
    const auto pos = static_cast<std::size_t>(std::max(column - 1, 0));
    // Going back (never done by the program's layouts) lets later fields
    // replace the columns from there on.
    if (pos > buf_.size()) {
        const std::size_t n = pos - buf_.size();
        std::fill_n(grow(n), n, ' ');
    }
    buf_.cut(pos);
    return *this;
}

}  // namespace travok
