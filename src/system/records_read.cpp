// Reading fields: Iw and Fw.d from the columns of a record, with implied
// decimals, blanks ignored or read as zeros, and numbers rounded once as the
// C library rounds them.

#include "system/bytes.hpp"
#include "system/field_reads.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <type_traits>

namespace travok {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field with its blanks dealt with: ignored, or (blanks_zero) leading
// blanks skipped and every later blank a zero.
std::size_t clean_field(std::string_view field, bool blanks_zero, char* out, std::size_t cap) {
    std::size_t n = 0;
    bool started = false;
    for (char c : field) {
        if (c == ' ') {
            if (!(blanks_zero && started)) continue;
            c = '0';
        }
        started = true;
        if (n == cap) return cap + 1;
        out[n++] = c;
    }
    return n;
}

// A parsed number: sign, the digits of the mantissa without the point, how
// many of them follow the point (or -1 without a point), and the exponent.
struct Number {
    bool negative = false;
    std::string_view digits;
    int point_decimals = -1;
    long long exponent = 0;
};

// Text to the number form: sign, digits with at most one point, then an
// exponent as E or D (either case) with an optionally signed integer, or a
// sign followed by an integer. A lone sign or point fails.
bool parse_number(std::string_view s, char* digit_buf, Number& num) {
    std::size_t k = 0;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) num.negative = s[k++] == '-';
    std::size_t nd = 0;
    bool point = false;
    int after_point = 0;
    for (; k < s.size(); ++k) {
        const char c = s[k];
        if (is_digit(c)) {
            digit_buf[nd++] = c;
            if (point) ++after_point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (nd == 0) return false;
    num.digits = std::string_view(digit_buf, nd);
    num.point_decimals = point ? after_point : -1;
    if (k == s.size()) return true;
    char c = s[k];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
        ++k;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) c = s[k++];
        else c = '+';
    } else if (c == '+' || c == '-') {
        ++k;
    } else {
        return false;
    }
    const bool exp_negative = c == '-';
    if (k == s.size()) return false;
    long long e = 0;
    for (; k < s.size(); ++k) {
        if (!is_digit(s[k])) return false;
        // Beyond any double's range either way; keep the magnitude bounded.
        e = std::min(e * 10 + (s[k] - '0'), 1000000000LL);
    }
    num.exponent = exp_negative ? -e : e;
    return true;
}

// m x 10^e for a mantissa of at most 15 digits and |e| at most 22: both are
// exact doubles, so one multiplication or division rounds exactly as
// from_chars does. False for a power beyond that.
bool exact_decimal(std::uint64_t m, long long e, bool negative, double& value) {
    static constexpr double EXACT10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e < -22 || e > 22) return false;
    const auto mantissa = static_cast<double>(m);
    const double magnitude = e < 0 ? mantissa / EXACT10[-e] : mantissa * EXACT10[e];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Appends the run of digits at p (up to end) to m; returns the end of the run.
// Eight digits at a time where eight characters are left (the decimals of a
// coordinate), then one at a time.
[[gnu::always_inline]] inline const char* take_digits(const char* p, const char* end, std::uint64_t& m) {
    while (EIGHT_BYTE_SCAN && end - p >= 8) {
        std::uint64_t chunk = eight_bytes(p);
        // All eight are '0'..'9': high nibbles 3, and no low nibble above 9.
        if ((chunk & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
            ((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL)
            break;
        chunk -= 0x3030303030303030ULL;  // little-endian: the first digit in the lowest byte
        chunk = chunk * 10 + (chunk >> 8);
        chunk = (((chunk & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
                 (((chunk >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >> 32;
        m = m * 100000000ULL + chunk;
        p += 8;
    }
    while (p != end && static_cast<unsigned char>(*p - '0') < 10) m = m * 10 + static_cast<unsigned char>(*p++ - '0');
    return p;
}

}  // namespace

const char* read_plain_number(const char* p, const char* end, int d, double& value, bool& point) {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint64_t m = 0;  // wraps harmlessly for long numbers, which are refused below
    const char* const whole = p;
    p = take_digits(p, end, m);
    const auto whole_digits = p - whole;
    long long decimals = d;
    decltype(p - whole) fraction_digits = 0;
    point = p != end && *p == '.';
    if (point) {
        const char* const fraction = ++p;
        p = take_digits(p, end, m);
        fraction_digits = p - fraction;
        decimals = fraction_digits;
    }
    const auto digits = whole_digits + fraction_digits;
    if (digits == 0 || digits > 15 || !exact_decimal(m, -decimals, negative, value)) return nullptr;
    return p;
}

namespace {

// The common field in one pass: an optional sign, digits and at most one
// point, nothing else (no blank, no exponent), at most 15 digits. False for
// anything else, which the general reading handles.
bool read_plain_decimal(std::string_view field, int d, double& value) {
    const char* const end = field.data() + field.size();
    double v = 0.0;
    bool point = false;
    if (read_plain_number(field.data(), end, d, v, point) != end) return false;
    value = v;
    return true;
}

template <typename Real>
bool read_real(std::string_view field, int d, bool blanks_zero, Real& value) {
    char cleaned[256];
    const std::size_t n = clean_field(field, blanks_zero, cleaned, sizeof cleaned);
    if (n > sizeof cleaned) return false;
    if (n == 0) {
        value = 0;
        return true;
    }
    char digit_buf[256];
    Number num;
    if (!parse_number(std::string_view(cleaned, n), digit_buf, num)) return false;
    const long long decimals = num.point_decimals >= 0 ? num.point_decimals : d;
    if constexpr (std::is_same_v<Real, double>) {
        std::string_view digits = num.digits;
        while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
        std::uint64_t m = 0;
        for (const char c : digits.substr(0, 16)) m = m * 10 + static_cast<std::uint64_t>(c - '0');
        if (digits.size() <= 15 && exact_decimal(m, num.exponent - decimals, num.negative, value)) return true;
    }
    // digits x 10^(exponent - decimals), rounded once, correctly, by from_chars.
    char text[300];
    char* p = text;
    if (num.negative) *p++ = '-';
    p = std::copy(num.digits.begin(), num.digits.end(), p);
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, num.exponent - decimals).ptr;
    Real v{};
    const auto res = std::from_chars(text, p, v, std::chars_format::scientific);
    if (res.ec != std::errc{} || res.ptr != p) {
        // A mantissa of zeros underflows to nothing: that is a plain zero.
        if (std::all_of(num.digits.begin(), num.digits.end(), [](char c) { return c == '0'; })) {
            value = num.negative ? -Real(0) : Real(0);
            return true;
        }
        return false;
    }
    value = v;
    return true;
}

}  // namespace

bool read_int_field(std::string_view field, bool blanks_zero, std::int32_t& value) {
    // Digits alone, too few to leave the range (the columns of a control point), in one pass.
    if (!field.empty() && field.size() <= 9) {
        std::int32_t v = 0;
        std::size_t k = 0;
        for (; k < field.size() && is_digit(field[k]); ++k) v = v * 10 + (field[k] - '0');
        if (k == field.size()) {
            value = v;
            return true;
        }
    }
    char cleaned[256];
    std::size_t n = clean_field(field, blanks_zero, cleaned, sizeof cleaned);
    if (n > sizeof cleaned) return false;
    if (n == 0) {
        value = 0;
        return true;
    }
    std::size_t k = 0;
    bool negative = false;
    if (cleaned[0] == '+' || cleaned[0] == '-') {
        negative = cleaned[0] == '-';
        k = 1;
    }
    if (k == n) return false;
    long long v = 0;
    for (; k < n; ++k) {
        if (!is_digit(cleaned[k])) return false;
        v = v * 10 + (cleaned[k] - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

bool read_real_field(std::string_view field, int d, bool blanks_zero, double& value) {
    // The common field first, before the general reading sets up its buffers.
    return read_plain_decimal(field, d, value) || read_real(field, d, blanks_zero, value);
}

bool read_real_field(std::string_view field, int d, bool blanks_zero, float& value) {
    return read_real(field, d, blanks_zero, value);
}

}  // namespace travok
