#include "formats/columns.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>

#include "formats/point_converter.hpp"
#include "common/text.hpp"
#include "system/bytes.hpp"
#include "system/record_buffer.hpp"

namespace travok::columns {

namespace {

// Decimals of the appended shift columns: millimetres, and the seconds as
// the program's reports give them.
constexpr int METRE_DECIMALS = 3;
constexpr int SECOND_DECIMALS = 5;
// Room for one formatted number: a coordinate of MAX_DECIMALS decimals, or
// a shift, with its sign.
constexpr std::size_t NUMBER_ROOM = 64;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view strip_blanks(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The next of a byte in text[k, n), or n.
std::size_t next_of(std::string_view text, std::size_t k, std::size_t n, char c) {
    const void* p = k < n ? std::memchr(text.data() + k, c, n - k) : nullptr;
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : n;
}

void put(ByteBuffer& out, std::string_view s) {
    if (!s.empty()) std::memcpy(out.grow(s.size()), s.data(), s.size());
}

// A record's own text and its line end: "\n", "\r\n" or none (the last line).
struct Line {
    std::string_view body, end;
};

Line split_end(std::string_view rec) {
    if (rec.empty() || rec.back() != '\n') return {rec, {}};
    std::size_t n = rec.size() - 1;
    if (n > 0 && rec[n - 1] == '\r') --n;
    return {rec.substr(0, n), rec.substr(n)};
}

// One number written with d decimals, a decimal comma when asked: by the
// record layer's Fw.d, the very digits of the station records, wide enough
// that the number never gives way and then without its leading blanks.
struct Number {
    std::array<char, NUMBER_ROOM> c;
    std::size_t from = 0, n = 0;
    Number(double v, int d, bool comma) {
        // The sign, three digits before the point and the point; a wider
        // number (a shift in metres, say) takes the whole room.
        const int w = std::fabs(v) < 1000.0 ? d + 5 : static_cast<int>(NUMBER_ROOM);
        format_f(c.data(), v, w, d);
        n = static_cast<std::size_t>(w);
        while (from < n && c[from] == ' ') ++from;
        // Without decimals a number ends without its point, as other tools write it.
        if (d == 0 && n > from && c[n - 1] == '.') --n;
        if (comma) std::replace(c.data() + from, c.data() + n, '.', ',');
    }
    std::string_view view() const { return {c.data() + from, n - from}; }
};

std::string shown(std::string_view s) {
    if (s.size() <= MAX_NUMBER) return single_quoted(s);
    return single_quoted(std::string(s.substr(0, MAX_NUMBER)) + "...");
}

// Reads a signed decimal number, as the columns hold coordinates: digits
// with a point and an exponent where wanted, nothing else (no "nan", no
// "inf"). An empty optional when it reads; else the reason.
std::optional<std::string> read_number(std::string_view s, std::string_view what, double& v) {
    if (s.empty()) return "the " + std::string(what) + " is missing";
    if (s.size() > MAX_NUMBER)
        return "the " + std::string(what) + " " + shown(s) + " is longer than " + std::to_string(MAX_NUMBER) +
               " characters";
    std::string_view t = s;
    // One sign at most: a plus, or a minus.
    const bool plus = t.front() == '+';
    if (plus) t.remove_prefix(1);
    const std::size_t lead = !plus && !t.empty() && t.front() == '-' ? 1 : 0;
    const bool starts_number =
        t.size() > lead && (std::isdigit(static_cast<unsigned char>(t[lead])) || t[lead] == '.');
    if (starts_number) {
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec == std::errc() && end == t.data() + t.size() && std::isfinite(v)) return std::nullopt;
        if (ec == std::errc::result_out_of_range) return "the " + std::string(what) + " " + shown(s) + " is out of range";
    }
    return "the " + std::string(what) + " " + shown(s) + " is not a number";
}

// A position on the globe, its texts for the reason when it is not. Where
// the numbers would fit the other way round, the reason says so.
std::optional<std::string> check_range(double lat, double lon, std::string_view lat_text, std::string_view lon_text,
                                       Layout layout) {
    if (!(std::fabs(lat) <= 90.0)) {
        std::string hint;
        if (std::fabs(lon) <= 90.0 && layout == Layout::lonlat) hint = " (-f latlon reads the latitude first)";
        if (std::fabs(lon) <= 90.0 && layout == Layout::latlon) hint = " (-f lonlat reads the longitude first)";
        return "the latitude " + shown(lat_text) + " is not between -90 and 90 degrees" + hint;
    }
    if (!(std::fabs(lon) <= 360.0)) return "the longitude " + shown(lon_text) + " is not between -360 and 360 degrees";
    return std::nullopt;
}

std::string not_converted(const Conversion& c) {
    if (c.outcome == Outcome::not_a_number) return "the point is not a number";
    return c.outcome == Outcome::not_settled ? "the iteration to NAD 27 did not settle" : "no open area holds the point";
}

void note(Converted& into, std::uint64_t line, std::uint64_t row, bool dropped, std::string reason) {
    into.notes.push_back(Note{line, row, dropped, std::move(reason)});
}

// A record that should hold a point: refused with its reason, or its point
// put into the block's arrays.
void take_point(Parsed& p, Scratch& sc, std::optional<std::string> reason, double lat, double lon) {
    if (reason) {
        p.kind = Parsed::Kind::refused;
        p.reason = std::move(*reason);
        return;
    }
    p.kind = Parsed::Kind::point;
    sc.lat.push_back(lat);
    sc.lon.push_back(lon);
}

// The record with texts put in place of the bytes [a0, a1) and [b0, b1)
// (a range of NONE is left as it is).
void put_replaced(ByteBuffer& out, std::string_view body, std::size_t a0, std::size_t a1, std::string_view ta,
                  std::size_t b0, std::size_t b1, std::string_view tb) {
    if (a0 > b0) {
        std::swap(a0, b0);
        std::swap(a1, b1);
        std::swap(ta, tb);
    }
    std::size_t pos = 0;
    for (const auto& [from, to, text] : {std::tuple{a0, a1, ta}, std::tuple{b0, b1, tb}}) {
        if (from == Parsed::NONE) continue;
        put(out, body.substr(pos, from - pos));
        put(out, text);
        pos = to;
    }
    put(out, body.substr(pos));
}

// ---------------------------------------------------------------- columns

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hemisphere(char c) {
    return c == 'N' || c == 'S' || c == 'E' || c == 'W' || c == 'n' || c == 's' || c == 'e' || c == 'w';
}

// Reads an angle as the peer's cs2cs writes it: degrees, minutes and seconds
// marked d, ' and " (45d30'15.5"N, 98d30'W, -98d30') or apart by blanks (98
// 30 15.5 W), with a hemisphere letter or a sign; only the last part has
// decimals, minutes and seconds are below 60. An empty optional when it
// reads; else the reason. Only a text that is no plain number comes here.
std::optional<std::string> read_angle(std::string_view s, std::string_view what, bool latitude, double& v) {
    const auto wrong = [&](std::string_view why) {
        return "the " + std::string(what) + " " + shown(s) + " " + std::string(why);
    };
    std::size_t k = 0;
    const std::size_t n = s.size();
    double sign = 1.0;
    if (k < n && (s[k] == '-' || s[k] == '+')) sign = s[k++] == '-' ? -1.0 : 1.0;
    constexpr char MARKS[] = {'d', '\'', '"'};
    std::array<double, 3> part{};
    std::size_t parts = 0;
    char hemisphere = 0;
    bool marked = false, decimals = false;
    while (k < n) {
        while (k < n && is_blank(s[k])) ++k;
        if (k == n) break;
        if (is_hemisphere(s[k])) {
            hemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(s[k++])));
            while (k < n && is_blank(s[k])) ++k;
            if (k != n) return wrong("is not a number");
            break;
        }
        std::size_t e = k;
        while (e < n && (is_digit(s[e]) || s[e] == '.')) ++e;
        if (e == k || parts == part.size() || decimals) return wrong("is not a number");
        const auto [end, ec] = std::from_chars(s.data() + k, s.data() + e, part[parts]);
        if (ec != std::errc() || end != s.data() + e) return wrong("is not a number");
        decimals = std::find(s.data() + k, s.data() + e, '.') != s.data() + e;
        k = e;
        if (k < n && s[k] == MARKS[parts]) {
            ++k;
            marked = true;
        } else if (k < n && !is_blank(s[k]) && !is_hemisphere(s[k])) {
            return wrong("is not a number");
        }
        ++parts;
    }
    if (parts == 0 || (!marked && hemisphere == 0)) return wrong("is not a number");
    if (hemisphere != 0 && sign < 0.0) return wrong("has both a sign and a hemisphere");
    if ((parts > 1 && part[1] >= 60.0) || (parts > 2 && part[2] >= 60.0))
        return wrong("has minutes or seconds of 60 or more");
    if (hemisphere != 0 && (hemisphere == 'N' || hemisphere == 'S') != latitude)
        return wrong(latitude ? "is east or west, not north or south" : "is north or south, not east or west");
    if (hemisphere == 'S' || hemisphere == 'W') sign = -1.0;
    v = sign * (part[0] + part[1] / 60.0 + part[2] / 3600.0);
    return std::nullopt;
}

// A text that is no plain number read as an angle where it is one: reason
// then empty, or the angle's when the text has digits.
[[gnu::noinline]] void read_as_angle(std::string_view s, std::string_view what, bool latitude, double& v,
                                     std::optional<std::string>& reason) {
    if (s.empty() || s.size() > MAX_NUMBER) return;
    if (s.find_first_of("d'\" \t") == std::string_view::npos && !is_hemisphere(s.back())) return;
    if (auto angle = read_angle(s, what, latitude, v); !angle) reason.reset();
    else if (s.find_first_of("0123456789") != std::string_view::npos) reason = std::move(angle);
}

// A coordinate of a line of columns: a signed decimal number, or an angle.
std::optional<std::string> read_coordinate(std::string_view s, std::string_view what, bool latitude, double& v) {
    std::optional<std::string> reason = read_number(s, what, v);
    if (reason) [[unlikely]] read_as_angle(s, what, latitude, v, reason);
    return reason;
}

// The columns of a line: apart by blanks, tabs or one comma among them.
struct ColumnScan {
    std::string_view body;
    std::size_t n;

    std::size_t token_end(std::size_t k) const {
        while (k < n && !is_blank(body[k]) && body[k] != ',') ++k;
        return k;
    }
    // Where the column after one that ends at k starts.
    std::size_t next_start(std::size_t k) const {
        while (k < n && is_blank(body[k])) ++k;
        if (k < n && body[k] == ',') ++k;
        while (k < n && is_blank(body[k])) ++k;
        return k;
    }
    // The end of the column that starts at k: its token, or an angle of
    // whole degrees, minutes and seconds apart by blanks and ended by a
    // hemisphere letter of its own (98 30 15.5 W), which is one column.
    std::size_t column_end(std::size_t k) const {
        // The digits first, then the rest of the token: one pass finds
        // whether it is whole degrees.
        std::size_t d = k;
        while (d < n && is_digit(body[d])) ++d;
        const std::size_t e = token_end(d);
        if (d != e || e == k || e == n) [[likely]] return e;
        return angle_end(e);
    }
    // The end of an angle of blanks whose whole degrees end at e, or e.
    [[gnu::noinline]] std::size_t angle_end(std::size_t e) const {
        std::size_t at = e;
        for (int more = 0; more < 3; ++more) {
            std::size_t g = at;
            while (g < n && is_blank(body[g])) ++g;
            if (g == at || g == n) return e;
            const std::size_t h = token_end(g);
            if (h == g + 1 && is_hemisphere(body[g])) return h;
            if (more == 2 || h == g ||
                !std::all_of(body.begin() + static_cast<std::ptrdiff_t>(g), body.begin() + static_cast<std::ptrdiff_t>(h),
                             [](char c) { return is_digit(c) || c == '.'; }))
                return e;
            at = h;
        }
        return e;
    }
};

// Reads one line of columns: what it is, and where its numbers are.
void parse_columns(std::string_view rec, const Settings& s, Parsed& p, Scratch& sc, Converted& into) {
    const std::string_view body = split_end(rec).body;
    const std::size_t n = body.size();
    // The byte order mark of a file saved as UTF-8 stays before the numbers.
    std::size_t i = body.starts_with(BOM) ? BOM.size() : 0;
    while (i < n && is_blank(body[i])) ++i;
    // Blank lines and comments keep their place as they are.
    if (i == n) return;
    ++into.filled;
    if (body[i] == '#') return;
    ++into.stations;
    const ColumnScan scan{body, n};
    if (s.first_column == 0 && s.second_column == 1) {
        // The first two columns, as most files have them: no count kept.
        p.a0 = i;
        p.a1 = scan.column_end(i);
        p.b0 = scan.next_start(p.a1);
        p.b1 = scan.column_end(p.b0);
    } else {
        const std::size_t last = std::max(s.first_column, s.second_column);
        for (std::size_t column = 0; column <= last; ++column) {
            const std::size_t e = scan.column_end(i);
            if (column == s.first_column) p.a0 = i, p.a1 = e;
            if (column == s.second_column) p.b0 = i, p.b1 = e;
            i = scan.next_start(e);
        }
    }

    const bool lon_first = s.layout == Layout::lonlat;
    const std::string_view first_text = body.substr(p.a0, p.a1 - p.a0), second_text = body.substr(p.b0, p.b1 - p.b0);
    double first = 0.0, second = 0.0;
    std::optional<std::string> reason =
        read_coordinate(first_text, lon_first ? "longitude" : "latitude", !lon_first, first);
    if (!reason) reason = read_coordinate(second_text, lon_first ? "latitude" : "longitude", lon_first, second);
    const double lat = lon_first ? second : first;
    const double lon = lon_first ? first : second;
    if (!reason)
        reason = check_range(lat, lon, lon_first ? second_text : first_text, lon_first ? first_text : second_text,
                             s.layout);
    take_point(p, sc, std::move(reason), lat, lon);
}

// Writes one line of columns: converted, kept, or a comment with the reason.
void write_columns(std::string_view rec, const Settings& s, const Parsed& p, const Conversion* c, Converted& into) {
    if (p.kind == Parsed::Kind::kept) return put(into.out, rec);
    if (p.kind == Parsed::Kind::refused || c->outcome != Outcome::converted) {
        const std::string reason = c ? not_converted(*c) : p.reason;
        note(into, p.line, p.row, p.kind == Parsed::Kind::point, reason);
        put(into.out, "# not converted: ");
        put(into.out, reason);
        put(into.out, ": ");
        put(into.out, rec);
        return;
    }
    const bool lon_first = s.layout == Layout::lonlat;
    const Line line = split_end(rec);
    const Number x(lon_first ? c->lon : c->lat, s.decimals, false);
    const Number y(lon_first ? c->lat : c->lon, s.decimals, false);
    if (p.a0 < p.b0) {
        // The common order, written straight.
        put(into.out, line.body.substr(0, p.a0));
        put(into.out, x.view());
        put(into.out, line.body.substr(p.a1, p.b0 - p.a1));
        put(into.out, y.view());
        put(into.out, line.body.substr(p.b1));
    } else {
        put_replaced(into.out, line.body, p.a0, p.a1, x.view(), p.b0, p.b1, y.view());
    }
    put(into.out, line.end);
}

// ---------------------------------------------------------------- CSV

// Whether c separates the fields of a CSV text: the separator, or any of
// the three while it is not known (0).
bool separates(char c, char sep) { return sep != 0 ? c == sep : c == ',' || c == ';' || c == '\t'; }

// A blank that may stand before a field's opening quote (a tab that is no separator).
bool lead_blank(char c, char sep) { return c == ' ' || (c == '\t' && !separates(c, sep)); }

// The state after byte c, in the state q; sep_at() is called for each
// separator outside quotes.
template <typename SepAt>
Quoting step(Quoting q, char c, char sep, SepAt sep_at) {
    switch (q) {
    case Quoting::quoted:
        return c == '"' ? Quoting::quote_in_quotes : q;
    case Quoting::quote_in_quotes:
        if (c == '"') return Quoting::quoted;
        [[fallthrough]];
    case Quoting::unquoted:
        if (separates(c, sep)) {
            sep_at();
            return Quoting::field_start;
        }
        return Quoting::unquoted;
    case Quoting::field_start:
        if (c == '"') return Quoting::quoted;
        if (separates(c, sep)) {
            sep_at();
            return q;
        }
        return lead_blank(c, sep) ? q : Quoting::unquoted;
    }
    return q;
}

// Splits a record at the separators outside quotes. False when a quote
// opened in it does not close: the last field then runs to its end.
bool split_fields(std::string_view body, char sep, std::vector<Field>& fields) {
    fields.clear();
    Quoting q = Quoting::field_start;
    std::size_t start = 0;
    for (std::size_t k = 0; k < body.size(); ++k) {
        q = step(q, body[k], sep, [&] {
            fields.push_back({start, k});
            start = k + 1;
        });
    }
    fields.push_back({start, body.size()});
    return q != Quoting::quoted;
}

// A field's text: blanks around it and its quotes off (a doubled quote
// inside stays doubled: no name or number holds one).
std::string_view field_text(std::string_view f) {
    f = strip_blanks(f);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = strip_blanks(f.substr(1, f.size() - 2));
    return f;
}

// A coordinate of a CSV field; where the separator is not a comma (a
// semicolon or a tab) a decimal comma reads as a point (comma set).
std::optional<std::string> read_csv_number(std::string_view f, char sep, std::string_view what, double& v,
                                           bool& comma) {
    std::string_view t = field_text(f);
    std::array<char, MAX_NUMBER + 1> copy{};
    comma = false;
    if (sep != ',' && t.size() <= MAX_NUMBER && t.find(',') != std::string_view::npos &&
        t.find('.') == std::string_view::npos) {
        std::copy(t.begin(), t.end(), copy.begin());
        std::replace(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(t.size()), ',', '.');
        comma = true;
        const std::string_view d(copy.data(), t.size());
        if (auto reason = read_number(d, what, v)) return read_number(t, what, v);
        return std::nullopt;
    }
    return read_number(t, what, v);
}

void put_quoted_if_needed(ByteBuffer& out, std::string_view s, char sep) {
    if (s.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string_view::npos) return put(out, s);
    put(out, "\"");
    for (const char ch : s) {
        if (ch == '"') put(out, "\"");
        *out.grow(1) = ch;
    }
    put(out, "\"");
}

// Calls at(k) for each k where text[k] is sep, in order: eight bytes at a
// time, as rows are short and a call to find each separator costs more than
// the search.
template <typename At>
void each_separator(std::string_view text, char sep, At at) {
    const std::size_t n = text.size();
    if constexpr (!EIGHT_BYTE_SCAN) {
        for (std::size_t k = 0; k < n; ++k)
            if (text[k] == sep) at(k);
        return;
    }
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t hits = bytes_equal(eight_bytes(text.data() + k), sep);
        while (hits != 0) {
            at(k + first_flagged(hits));
            hits &= hits - 1;
        }
    }
    for (; k < n; ++k)
        if (text[k] == sep) at(k);
}

// Reads one CSV row: what it is, and where its coordinate fields are.
void parse_csv_row(std::string_view rec, const Settings& s, Parsed& p, Scratch& sc, Converted& into, bool quotes) {
    const std::string_view body = split_end(rec).body;
    // A blank line holds no row.
    if (body.empty()) return;
    ++into.filled;
    ++into.stations;
    const CsvLayout& L = s.csv;
    const char sep = L.separator;
    bool closed = true;
    std::size_t count = 0;
    if (!quotes || !std::memchr(body.data(), '"', body.size())) {
        // Without quotes every separator ends a field: the fields are
        // counted, and the coordinates found, in one pass over the row.
        std::size_t from = 0;
        const auto field_ends = [&](std::size_t to) {
            if (count == L.lat_field) p.a0 = from, p.a1 = to;
            if (count == L.lon_field) p.b0 = from, p.b1 = to;
            from = to + 1;
            ++count;
        };
        each_separator(body, sep, field_ends);
        field_ends(body.size());
    } else {
        std::vector<Field>& fields = sc.fields;
        closed = split_fields(body, sep, fields);
        count = fields.size();
        // Fields that lie within a quote that does not close are left as they are.
        const std::size_t usable = closed ? fields.size() : fields.size() - 1;
        if (L.lat_field < usable) p.a0 = fields[L.lat_field].from, p.a1 = fields[L.lat_field].to;
        if (L.lon_field < usable) p.b0 = fields[L.lon_field].from, p.b1 = fields[L.lon_field].to;
    }
    std::optional<std::string> reason;
    double lat = 0.0, lon = 0.0;
    if (!closed) reason = "a quoted field does not end";
    else if (count != L.fields)
        reason = "the row has " + std::to_string(count) + (count == 1 ? " field" : " fields") + ", the header " +
                 std::to_string(L.fields);
    const std::string_view lat_field = body.substr(std::min(p.a0, body.size()), p.a1 - p.a0);
    const std::string_view lon_field = body.substr(std::min(p.b0, body.size()), p.b1 - p.b0);
    if (!reason) reason = read_csv_number(lat_field, sep, "latitude", lat, p.lat_comma);
    if (!reason) reason = read_csv_number(lon_field, sep, "longitude", lon, p.lon_comma);
    if (!reason) reason = check_range(lat, lon, field_text(lat_field), field_text(lon_field), s.layout);
    take_point(p, sc, std::move(reason), lat, lon);
}

// Writes one CSV row: converted, kept, or with its coordinates empty.
void write_csv_row(std::string_view rec, const Settings& s, const PointConverter& pc, const Parsed& p,
                   const Conversion* c, Converted& into) {
    if (p.kind == Parsed::Kind::kept) return put(into.out, rec);
    const Line line = split_end(rec);
    const char sep = s.csv.separator;
    if (p.kind == Parsed::Kind::refused || c->outcome != Outcome::converted) {
        note(into, p.line, p.row, p.kind == Parsed::Kind::point, c ? not_converted(*c) : p.reason);
        put_replaced(into.out, line.body, p.a0, p.a1, {}, p.b0, p.b1, {});
        if (s.shifts)
            for (std::size_t k = 0; k < SHIFT_COUNT; ++k) *into.out.grow(1) = sep;
        return put(into.out, line.end);
    }
    const Number y(c->lat, s.decimals, p.lat_comma);
    const Number x(c->lon, s.decimals, p.lon_comma);
    put_replaced(into.out, line.body, p.a0, p.a1, y.view(), p.b0, p.b1, x.view());
    if (s.shifts) {
        const bool comma = p.lat_comma || p.lon_comma;
        for (const double v : {c->dlat_metres, c->dlon_metres}) {
            *into.out.grow(1) = sep;
            put(into.out, Number(v, METRE_DECIMALS, comma).view());
        }
        for (const double v : {c->dlat_seconds, c->dlon_seconds}) {
            *into.out.grow(1) = sep;
            put(into.out, Number(v, SECOND_DECIMALS, comma).view());
        }
        *into.out.grow(1) = sep;
        put_quoted_if_needed(into.out, pc.area_name(c->area), sep);
    }
    put(into.out, line.end);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The field named `wanted` (or else at the position it names), or else the
// first of the common names that a field has (in the order of the list);
// ambiguous when the name found is that of two fields.
struct Column {
    std::optional<std::size_t> at;
    bool ambiguous = false;
    std::string name;  // as found
};

Column find_column(std::string_view body, const std::vector<Field>& fields, std::string_view wanted,
                   std::initializer_list<std::string_view> common) {
    const auto find = [&](std::string_view name) {
        Column c;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            if (!same_name(field_text(body.substr(fields[k].from, fields[k].to - fields[k].from)), name)) continue;
            if (c.at) c.ambiguous = true;
            else c.at = k, c.name = std::string(name);
        }
        return c;
    };
    if (!wanted.empty()) {
        Column c = find(wanted);
        const bool number = wanted.size() <= 4 && std::all_of(wanted.begin(), wanted.end(), is_digit);
        if (!c.at && number && std::stoul(std::string(wanted)) >= 1 && std::stoul(std::string(wanted)) <= fields.size())
            c.at = std::stoul(std::string(wanted)) - 1;
        return c;
    }
    for (const std::string_view name : common)
        if (Column c = find(name); c.at) return c;
    return {};
}

// The separator of a header: the one of the three that it has most of,
// outside quotes; a comma where none is there.
char guess_separator(std::string_view body) {
    constexpr std::array<char, 3> kinds = {',', ';', '\t'};
    std::array<std::size_t, 3> count{};
    Quoting q = Quoting::field_start;
    for (const char ch : body)
        q = step(q, ch, 0, [&] { ++count[static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), ch) - kinds.begin())]; });
    return kinds[static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin())];
}

}  // namespace

std::string_view header_names(std::string_view header) {
    std::string_view body = split_end(header).body;
    if (body.starts_with(BOM)) body.remove_prefix(BOM.size());
    return body;
}

std::optional<std::string> read_csv_header(std::string_view header, char separator, std::string_view lat_name,
                                           std::string_view lon_name, CsvLayout& layout) {
    const std::string_view body = header_names(header);
    if (separator == 0) separator = guess_separator(body);
    std::vector<Field> fields;
    if (!split_fields(body, separator, fields)) return std::string("a quoted name of the header does not end");
    const Column lat = find_column(body, fields, lat_name, {"lat", "latitude", "y"});
    const Column lon = find_column(body, fields, lon_name, {"lon", "long", "lng", "longitude", "x"});
    const auto missing = [](std::string_view what, std::string_view name, std::string_view common,
                            std::string_view option) {
        if (!name.empty()) return "the header has no column named '" + std::string(name) + "'";
        return "the header names no " + std::string(what) + " column (" + std::string(common) + "; or name it with " +
               std::string(option) + ")";
    };
    if (!lat.at) return missing("latitude", lat_name, "lat, latitude or y", "--lat");
    if (!lon.at) return missing("longitude", lon_name, "lon, long, lng, longitude or x", "--lon");
    for (const auto& [c, option] : {std::pair{&lat, "--lat"}, std::pair{&lon, "--lon"}})
        if (c->ambiguous)
            return "the header names the column '" + c->name + "' more than once (name the one to convert by its position with " +
                   option + ", as " + option + " " + std::to_string(*c->at + 1) + ")";
    if (*lat.at == *lon.at) return std::string("the latitude and the longitude are the same column");
    layout.separator = separator;
    layout.lat_field = *lat.at;
    layout.lon_field = *lon.at;
    layout.fields = fields.size();
    return std::nullopt;
}

std::array<std::string, SHIFT_COUNT> shift_names(std::string_view header, char separator) {
    const std::string_view body = header_names(header);
    std::vector<Field> fields;
    split_fields(body, separator, fields);
    std::vector<std::string_view> taken;
    for (const Field& f : fields) taken.push_back(field_text(body.substr(f.from, f.to - f.from)));
    const auto has = [&](std::string_view name) {
        return std::any_of(taken.begin(), taken.end(), [&](std::string_view t) { return same_name(t, name); });
    };
    std::array<std::string, SHIFT_COUNT> names;
    for (std::size_t k = 0; k < SHIFT_COUNT; ++k) {
        names[k] = SHIFT_COLUMNS[k];
        for (int n = 2; has(names[k]); ++n) names[k] = std::string(SHIFT_COLUMNS[k]) + "_" + std::to_string(n);
        taken.push_back(names[k]);
    }
    return names;
}

void write_header(std::string_view header, const Settings& settings, ByteBuffer& out) {
    const Line line = split_end(header);
    const std::string_view body = line.body, end = line.end;
    put(out, body);
    if (settings.shifts) {
        for (const std::string& name : settings.shift_names) {
            *out.grow(1) = settings.csv.separator;
            put(out, name);
        }
    }
    put(out, end);
}

namespace {

// Whether a quote at text[q] would open a field: only blanks before it
// since the field began. The bytes from seg on are outside quotes, and a
// field began at seg when seg_start is set.
bool opens_field(std::string_view text, std::size_t q, std::size_t seg, bool seg_start, char sep) {
    std::size_t p = q;
    while (p > seg && lead_blank(text[p - 1], sep)) --p;
    return p == seg ? seg_start : separates(text[p - 1], sep);
}

// Walks a CSV text line by line, a quoted part at a time, calling at(end)
// for each record end outside quotes (just after its line feed) until at
// returns false. Returns the state where the walk stopped.
template <typename At>
Quoting walk_records(std::string_view text, char sep, Quoting q, At at) {
    const std::size_t n = text.size();
    std::size_t k = 0, seg = 0;
    bool seg_start = q == Quoting::field_start;
    while (k < n) {
        if (q == Quoting::quoted) {
            const std::size_t close = next_of(text, k, n, '"');
            if (close == n) return q;
            k = close + 1;
            q = Quoting::quote_in_quotes;
            continue;
        }
        if (q == Quoting::quote_in_quotes) {
            if (text[k] == '"') {
                ++k;
                q = Quoting::quoted;
                continue;
            }
            // The quotes closed: up to the next separator the field goes on unquoted.
            seg = k;
            seg_start = false;
            q = Quoting::unquoted;
        }
        const std::size_t nl = next_of(text, k, n, '\n');
        std::size_t quote = next_of(text, k, nl, '"');
        while (quote < nl && !opens_field(text, quote, seg, seg_start, sep)) quote = next_of(text, quote + 1, nl, '"');
        if (quote < nl) {
            k = quote + 1;
            q = Quoting::quoted;
            continue;
        }
        if (nl == n) return opens_field(text, n, seg, seg_start, sep) ? Quoting::field_start : Quoting::unquoted;
        k = seg = nl + 1;
        seg_start = true;
        q = Quoting::field_start;
        if (!at(k)) return q;
    }
    return q;
}

}  // namespace

std::size_t first_record_end(std::string_view text, Layout layout, char separator) {
    if (layout != Layout::csv) {
        const std::size_t nl = next_of(text, 0, text.size(), '\n');
        return nl == text.size() ? nl : nl + 1;
    }
    std::size_t end = text.size();
    walk_records(text, separator, Quoting::field_start, [&](std::size_t e) {
        end = e;
        return false;
    });
    return end;
}

std::size_t last_record_end(std::string_view text, Layout layout, char separator, Quoting& quoting) {
    if (layout != Layout::csv) {
        const void* nl = text.empty() ? nullptr : ::memrchr(text.data(), '\n', text.size());
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
    }
    // Text without a quote, outside quotes, ends its last record at its last line feed.
    if ((quoting == Quoting::field_start || quoting == Quoting::unquoted) &&
        next_of(text, 0, text.size(), '"') == text.size()) {
        const std::size_t last = last_record_end(text, Layout::lonlat, separator, quoting);
        const bool start = opens_field(text, text.size(), last, last > 0 || quoting == Quoting::field_start, separator);
        quoting = start ? Quoting::field_start : Quoting::unquoted;
        return last;
    }
    std::size_t last = 0;
    quoting = walk_records(text, separator, quoting, [&](std::size_t e) {
        last = e;
        return true;
    });
    return last;
}

void convert_records(std::string_view text, const Settings& settings, const PointConverter& converter,
                     Scratch& sc, Converted& into) {
    const bool csv = settings.layout == Layout::csv;
    // Every record read first, its points gathered; then the points
    // converted together (the core keeps the cell of one for the next, and
    // the passes of an iteration); then every record written in its place.
    sc.parsed.clear();
    sc.lat.clear();
    sc.lon.clear();
    std::uint64_t lines = into.lines, rows = into.rows;
    // Rows without a quote among them end at their line feeds.
    const bool quotes = csv && next_of(text, 0, text.size(), '"') < text.size();
    const Layout ends = quotes ? Layout::csv : Layout::lonlat;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = pos + first_record_end(text.substr(pos), ends, settings.csv.separator);
        const std::string_view rec = text.substr(pos, end - pos);
        Parsed& p = sc.parsed.emplace_back();
        p.from = pos;
        p.to = end;
        p.line = lines;
        p.row = rows;
        if (csv) parse_csv_row(rec, settings, p, sc, into, quotes);
        else parse_columns(rec, settings, p, sc, into);
        // A record holds line feeds within it only inside quotes.
        lines += quotes ? static_cast<std::uint64_t>(std::count(rec.begin(), rec.end(), '\n')) : rec.back() == '\n';
        ++rows;
        pos = end;
    }
    const std::size_t n = sc.lat.size();
    sc.conversions.resize(n);
    if (settings.shifts || settings.statistics) {
        converter.convert(settings.direction, sc.lat, sc.lon, sc.conversions);
    } else {
        // Only the positions are asked for: the core's batch kernel gives
        // them without the shifts in metres.
        sc.lat_out.resize(n);
        sc.lon_out.resize(n);
        sc.outcomes.resize(n);
        converter.convert(settings.direction, sc.lat, sc.lon, sc.lat_out, sc.lon_out, sc.outcomes);
        for (std::size_t k = 0; k < n; ++k) {
            Conversion& c = sc.conversions[k];
            c.outcome = sc.outcomes[k];
            c.lat = sc.lat_out[k];
            c.lon = sc.lon_out[k];
        }
    }
    std::size_t k = 0;
    for (const Parsed& p : sc.parsed) {
        const std::string_view rec = text.substr(p.from, p.to - p.from);
        const Conversion* c = nullptr;
        if (p.kind == Parsed::Kind::point) {
            c = &sc.conversions[k];
            if (c->outcome == Outcome::converted) {
                ++into.converted;
                if (settings.statistics)
                    into.points.push_back(statistics_fields(*c, settings.direction, sc.lat[k], sc.lon[k]));
            }
            ++k;
        }
        if (csv) write_csv_row(rec, settings, converter, p, c, into);
        else write_columns(rec, settings, p, c, into);
    }
    into.lines = lines;
    into.rows = rows;
}

}  // namespace travok::columns
