#include "run/records.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace travok {

// ---------------------------------------------------------------- stops

void stop_normal() { throw Stop{"Stop - Program terminated.", 0}; }
void stop_with_message(std::string_view message) { throw Stop{std::string(message), 0}; }
void stop_end_of_keyboard() { throw Stop{"Stop - Program terminated.", 1}; }
void stop_failure(std::string message) { throw Stop{std::move(message), 1}; }

// ---------------------------------------------------------------- writing fields

namespace {

void fill_stars(char* out, int w) { std::fill_n(out, w, '*'); }

void right_justify(char* out, int w, const char* s, int n) {
    std::fill_n(out, w - n, ' ');
    std::copy_n(s, n, out + (w - n));
}

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t POW10[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL,
                                   1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL};

// Exactly n decimal digits of v, leading zeros included, two at a time.
template <typename Unsigned>
void write_digits(char* p, Unsigned v, int n) {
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

// Writes Fw.d right-aligned into out, from its last column to its first, when
// the number fits with its zero before the point; false when it does not fit
// (nothing of out is then defined) or fixed_parts cannot take v.
bool format_f_in_place(char* out, double v, int w, int d) {
    std::uint64_t whole = 0;
    std::uint32_t decimals = 0;
    if (!fixed_parts(v, d, whole, decimals)) return false;
    const bool negative = std::signbit(v);
    char* p = out + w;
    const int fixed = d + 1 + (negative ? 1 : 0);  // decimals, point, sign
    if (fixed + 1 > w) return false;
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
    if (pos > len_) {
        const std::size_t n = pos - len_;
        std::fill_n(grow(n), n, ' ');
    }
    len_ = pos;
    return *this;
}

Record& Record::i(long long v, int w) { return i(v, w, 1); }

Record& Record::i(long long v, int w, int m) {
    if (w <= 0) return *this;
    format_i(grow(static_cast<std::size_t>(w)), v, w, m);
    return *this;
}

Record& Record::f(double v, int w, int d) {
    if (w <= 0) return *this;
    format_f(grow(static_cast<std::size_t>(w)), v, w, d);
    return *this;
}

// ---------------------------------------------------------------- reading fields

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
    while (std::endian::native == std::endian::little && end - p >= 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, p, 8);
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

// The common field in one pass: an optional sign, digits and at most one
// point, nothing else (no blank, no exponent), at most 15 digits. False for
// anything else, which the general reading handles.
bool read_plain_decimal(std::string_view field, int d, double& value) {
    const char* p = field.data();
    const char* const end = p + field.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint64_t m = 0;  // wraps harmlessly for long fields, which are refused below
    const char* const whole = p;
    p = take_digits(p, end, m);
    const auto whole_digits = p - whole;
    long long decimals = d;
    decltype(p - whole) fraction_digits = 0;
    if (p != end && *p == '.') {
        const char* const fraction = ++p;
        p = take_digits(p, end, m);
        fraction_digits = p - fraction;
        decimals = fraction_digits;
    }
    const auto digits = whole_digits + fraction_digits;
    if (p != end || digits == 0 || digits > 15) return false;
    return exact_decimal(m, -decimals, negative, value);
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

// ---------------------------------------------------------------- units

struct Records::File {
    enum Kind { text_in, text_out, binary } kind = text_in;
    int fd = -1;
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    // Text input: buf[pos, len) not yet consumed. Text output: buf[0, len) to write.
    std::vector<char> buf;
    std::size_t pos = 0, len = 0;
    bool at_end = false;

    ~File() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// Text file buffers: large writes cost the system less per byte than 64 KiB
// ones (a paged report of a million stations is some 650 MB).
constexpr std::size_t buffer_size = 1 << 18;

std::string reason(int err) { return std::strerror(err); }

// Writes all of data, retrying after interruptions; 0 or the system's error number.
int write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

// A name holding a NUL names no file: it would be cut short by the system.
bool unusable_name(std::string_view name) { return name.find('\0') != std::string_view::npos; }

}  // namespace

Records::Records(std::istream& keyboard, std::ostream& screen, int dirfd)
    : keyboard_(keyboard), screen_(screen), dirfd_(dirfd) {}

Records::~Records() { close_all_quietly(); }

Records::File* Records::file(int unit) const {
    if (last_file_ && unit == last_unit_) return last_file_;
    const auto it = files_.find(unit);
    if (it == files_.end()) return nullptr;
    last_unit_ = unit;
    last_file_ = it->second.get();
    return last_file_;
}

bool Records::is_open(int unit) const { return file(unit) != nullptr; }

std::string_view Records::name_of(int unit) const {
    const File* f = file(unit);
    return f ? std::string_view(f->name) : std::string_view();
}

void Records::flush_screen() { screen_.flush(); }

void Records::write_screen(std::string_view record) {
    if (!record.empty()) {
        if (record[0] == '0') screen_.put('\n');
        else if (record[0] == '1') screen_.put('\f');
        record.remove_prefix(1);
    }
    screen_.write(record.data(), static_cast<std::streamsize>(record.size()));
    screen_.put('\n');
}

void Records::write(int unit, std::string_view record) {
    if (unit == SCREEN || unit == KEYBOARD) {
        write_screen(record);
        return;
    }
    File* f = file(unit);
    if (!f || f->kind != File::text_out) stop_failure("Unit " + std::to_string(unit) + " is not open for writing.");
    if (f->len + record.size() + 2 > f->buf.size()) {
        if (const int err = write_all(f->fd, f->buf.data(), f->len)) {
            f->len = 0;
            stop_failure("The file '" + f->name + "' could not be written: " + reason(err));
        }
        f->len = 0;
        if (record.size() + 2 > f->buf.size()) f->buf.resize(record.size() + 2);
    }
    char* p = f->buf.data() + f->len;
    std::memcpy(p, record.data(), record.size());
    p[record.size()] = '\r';
    p[record.size() + 1] = '\n';
    f->len += record.size() + 2;
}

void Records::list(int unit, std::initializer_list<std::string_view> pieces) {
    Record& r = rec();
    r.text(" ");
    for (std::string_view p : pieces) r.text(p);
    write(unit);
}

ReadResult Records::read_line(int unit, char* dst, std::size_t n, bool stop_on_error) {
    std::size_t got = 0;    // characters of the line kept in dst
    std::size_t total = 0;  // characters of the line seen
    char last = 0;
    bool any = false;
    if (unit == KEYBOARD || unit == SCREEN) {
        flush_screen();
        std::streambuf* sb = keyboard_.rdbuf();
        bool ended = true;
        if (sb) {
            for (;;) {
                const auto c = sb->sbumpc();
                if (c == std::char_traits<char>::eof()) break;
                any = true;
                if (c == '\n') {
                    ended = false;
                    break;
                }
                last = static_cast<char>(c);
                if (got < n) dst[got++] = last;
                ++total;
            }
        }
        if (!any) {
            keyboard_.setstate(std::ios::eofbit);
            std::fill_n(dst, n, ' ');
            return ReadResult::end;
        }
        (void)ended;
    } else {
        File* f = file(unit);
        if (!f || f->kind != File::text_in) stop_failure("Unit " + std::to_string(unit) + " is not open for reading.");
        for (;;) {
            if (f->pos == f->len) {
                if (f->at_end) break;
                ssize_t r;
                do r = ::read(f->fd, f->buf.data(), f->buf.size());
                while (r < 0 && errno == EINTR);
                if (r < 0) {
                    if (stop_on_error) stop_failure("The file '" + f->name + "' could not be read: " + reason(errno));
                    std::fill_n(dst, n, ' ');
                    return ReadResult::error;
                }
                f->pos = 0;
                f->len = static_cast<std::size_t>(r);
                if (r == 0) {
                    f->at_end = true;
                    break;
                }
            }
            const char* start = f->buf.data() + f->pos;
            const std::size_t avail = f->len - f->pos;
            const void* nl = std::memchr(start, '\n', avail);
            const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
            any = true;
            if (take > 0) {
                if (got < n) {
                    const std::size_t c = std::min(take, n - got);
                    std::memcpy(dst + got, start, c);
                    got += c;
                }
                total += take;
                last = start[take - 1];
            }
            f->pos += take;
            if (nl) {
                ++f->pos;
                break;
            }
        }
        if (!any) {
            std::fill_n(dst, n, ' ');
            return ReadResult::end;
        }
    }
    // A carriage return just before the line feed belongs to the line end.
    if (total > 0 && last == '\r' && total <= n) --got;
    std::fill(dst + got, dst + n, ' ');
    return ReadResult::record;
}

void Records::answer(char* dst, std::size_t n) {
    if (read(KEYBOARD, dst, n) != ReadResult::record) stop_end_of_keyboard();
}

bool Records::exists(std::string_view name) const {
    if (unusable_name(name)) return false;
    struct stat st {};
    return ::fstatat(dirfd_, std::string(name).c_str(), &st, 0) == 0;
}

bool Records::is_open_name(std::string_view name) const {
    return std::any_of(files_.begin(), files_.end(), [&](const auto& kv) { return kv.second->name == name; });
}

bool Records::is_open_file(std::string_view name) const {
    if (unusable_name(name)) return false;
    struct stat st {};
    if (::fstatat(dirfd_, std::string(name).c_str(), &st, 0) != 0) return false;
    return std::any_of(files_.begin(), files_.end(), [&](const auto& kv) {
        return kv.second->dev == st.st_dev && kv.second->ino == st.st_ino;
    });
}

namespace {

// Opens without waiting on a FIFO that has no other end, then reads and writes
// block as usual. 0 or the system's error number; a directory is refused.
int open_file(int dirfd, const std::string& name, int flags, int& fd, struct stat& st) {
    do fd = ::openat(dirfd, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        fd = -1;
        return err;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return 0;
}

}  // namespace

int Records::open_unit(int unit, std::string_view name, int flags, int kind) {
    if (unusable_name(name)) return EINVAL;
    // Never empty or reread a file the run holds open: a grid, the area list,
    // the input, the output.
    if (kind != File::binary && is_open_file(name)) return EBUSY;
    close(unit);
    auto f = std::make_unique<File>();
    struct stat st {};
    f->name = std::string(name);
    if (const int err = open_file(dirfd_, f->name, flags, f->fd, st)) return err;
    f->kind = static_cast<File::Kind>(kind);
    f->dev = st.st_dev;
    f->ino = st.st_ino;
    if (kind != File::binary) f->buf.resize(buffer_size);
    last_file_ = nullptr;
    files_[unit] = std::move(f);
    return 0;
}

int Records::open_input(int unit, std::string_view name) { return open_unit(unit, name, O_RDONLY, File::text_in); }

int Records::open_output(int unit, std::string_view name) {
    return open_unit(unit, name, O_WRONLY | O_CREAT | O_TRUNC, File::text_out);
}

int Records::open_binary(int unit, std::string_view name) { return open_unit(unit, name, O_RDONLY, File::binary); }

int Records::read_binary(int unit, std::vector<unsigned char>& contents) {
    contents.clear();
    File* f = file(unit);
    if (!f || f->kind != File::binary) return EBADF;
    struct stat st {};
    if (::fstat(f->fd, &st) == 0 && st.st_size > 0) contents.reserve(static_cast<std::size_t>(st.st_size));
    off_t at = 0;
    unsigned char chunk[1 << 16];
    for (;;) {
        const ssize_t r = ::pread(f->fd, chunk, sizeof chunk, at);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return 0;
        contents.insert(contents.end(), chunk, chunk + r);
        at += r;
    }
}

void Records::close(int unit) {
    const auto it = files_.find(unit);
    if (it == files_.end()) return;
    std::unique_ptr<File> f = std::move(it->second);
    files_.erase(it);
    last_file_ = nullptr;
    int err = 0;
    if (f->kind == File::text_out) err = write_all(f->fd, f->buf.data(), f->len);
    f->len = 0;
    const int fd = f->fd;
    f->fd = -1;
    if (::close(fd) != 0 && err == 0 && f->kind == File::text_out) err = errno;
    if (err) stop_failure("The file '" + f->name + "' could not be written: " + reason(err));
}

void Records::close_all_quietly() noexcept {
    while (!files_.empty()) {
        try {
            close(files_.begin()->first);
        } catch (const Stop&) {
        }
    }
    screen_.flush();
}

}  // namespace travok
