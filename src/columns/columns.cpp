#include "columns/columns.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "columns/point_converter.hpp"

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

// One number written with d decimals, a decimal comma when asked.
struct Number {
    std::array<char, NUMBER_ROOM> c;
    std::size_t n = 0;
    Number(double v, int d, bool comma) {
        const auto r = std::to_chars(c.data(), c.data() + c.size(), v, std::chars_format::fixed, d);
        n = static_cast<std::size_t>(r.ptr - c.data());
        if (comma) std::replace(c.data(), c.data() + n, '.', ',');
    }
    std::string_view view() const { return {c.data(), n}; }
};

std::string shown(std::string_view s) {
    if (s.size() <= MAX_NUMBER) return "'" + std::string(s) + "'";
    return "'" + std::string(s.substr(0, MAX_NUMBER)) + "...'";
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
    if (t.front() == '+') t.remove_prefix(1);
    const std::size_t lead = !t.empty() && t.front() == '-' ? 1 : 0;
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
    return c.outcome == Outcome::not_settled ? "the iteration to NAD 27 did not settle" : "no open area holds the point";
}

void note(Converted& into, std::uint64_t line, std::uint64_t row, bool dropped, std::string reason) {
    into.notes.push_back(Note{line, row, dropped, std::move(reason)});
}

// ---------------------------------------------------------------- columns

void convert_columns(std::string_view rec, const Settings& s, const PointConverter& pc, Converted& into) {
    const Line line = split_end(rec);
    const std::string_view body = line.body, end = line.end;
    const std::size_t n = body.size();
    // The byte order mark of a file saved as UTF-8 stays before the numbers.
    std::size_t i = body.starts_with(BOM) ? BOM.size() : 0;
    while (i < n && is_blank(body[i])) ++i;
    // Blank lines and comments keep their place as they are.
    if (i == n) return put(into.out, rec);
    ++into.filled;
    if (body[i] == '#') return put(into.out, rec);
    ++into.stations;
    const auto token_end = [&](std::size_t k) {
        while (k < n && !is_blank(body[k]) && body[k] != ',') ++k;
        return k;
    };
    const std::size_t a0 = i, a1 = token_end(a0);
    i = a1;
    while (i < n && is_blank(body[i])) ++i;
    if (i < n && body[i] == ',') ++i;
    while (i < n && is_blank(body[i])) ++i;
    const std::size_t b0 = i, b1 = token_end(b0);

    const bool lon_first = s.layout == Layout::lonlat;
    const std::string_view first_name = lon_first ? "longitude" : "latitude";
    const std::string_view second_name = lon_first ? "latitude" : "longitude";
    const std::string_view first_text = body.substr(a0, a1 - a0), second_text = body.substr(b0, b1 - b0);
    double first = 0.0, second = 0.0;
    std::optional<std::string> reason = read_number(first_text, first_name, first);
    if (!reason) reason = read_number(second_text, second_name, second);
    const double lat = lon_first ? second : first;
    const double lon = lon_first ? first : second;
    if (!reason)
        reason = check_range(lat, lon, lon_first ? second_text : first_text, lon_first ? first_text : second_text,
                             s.layout);
    Conversion c;
    if (!reason) {
        c = pc.convert(s.direction, lat, lon);
        if (c.outcome != Outcome::converted) {
            note(into, into.lines, into.rows, true, not_converted(c));
            reason = into.notes.back().reason;
        }
    } else {
        note(into, into.lines, into.rows, false, *reason);
    }
    if (reason) {
        put(into.out, "# not converted: ");
        put(into.out, *reason);
        put(into.out, ": ");
        put(into.out, rec);
        return;
    }
    into.points.push_back(statistics_fields(c, s.direction, lat, lon));
    const Number x(lon_first ? c.lon : c.lat, s.decimals, false);
    const Number y(lon_first ? c.lat : c.lon, s.decimals, false);
    put(into.out, body.substr(0, a0));
    put(into.out, x.view());
    put(into.out, body.substr(a1, b0 - a1));
    put(into.out, y.view());
    put(into.out, body.substr(b1));
    put(into.out, end);
}

// ---------------------------------------------------------------- CSV

struct Field {
    std::size_t from = 0, to = 0;  // bytes of the record
};

// Splits a record at the separators outside quotes. False when a quote
// opened in it does not close: the last field then runs to its end.
bool split_fields(std::string_view body, char sep, std::vector<Field>& fields) {
    fields.clear();
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const char ch = body[k];
        if (ch == '"') quoted = !quoted;
        else if (ch == sep && !quoted) {
            fields.push_back({start, k});
            start = k + 1;
        }
    }
    fields.push_back({start, body.size()});
    return !quoted;
}

// A field's text: blanks around it and its quotes off (a doubled quote
// inside stays doubled: no name or number holds one).
std::string_view field_text(std::string_view f) {
    f = strip_blanks(f);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = strip_blanks(f.substr(1, f.size() - 2));
    return f;
}

// A coordinate of a CSV field; with a semicolon as the separator a decimal
// comma reads as a point (comma set).
std::optional<std::string> read_csv_number(std::string_view f, char sep, std::string_view what, double& v,
                                           bool& comma) {
    std::string_view t = field_text(f);
    std::array<char, MAX_NUMBER + 1> copy{};
    comma = false;
    if (sep == ';' && t.size() <= MAX_NUMBER && t.find(',') != std::string_view::npos &&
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

// The record with the texts of the two coordinate fields put in place of
// theirs (fields that lie within an unclosed quote are left as they are).
void put_row(ByteBuffer& out, std::string_view body, const std::vector<Field>& fields, bool closed,
             std::size_t fa, std::string_view ta, std::size_t fb, std::string_view tb) {
    if (fa > fb) {
        std::swap(fa, fb);
        std::swap(ta, tb);
    }
    const std::size_t usable = closed ? fields.size() : fields.size() - 1;
    std::size_t pos = 0;
    for (const auto& [k, text] : {std::pair{fa, ta}, std::pair{fb, tb}}) {
        if (k >= usable) continue;
        put(out, body.substr(pos, fields[k].from - pos));
        put(out, text);
        pos = fields[k].to;
    }
    put(out, body.substr(pos));
}

void convert_csv_row(std::string_view rec, const Settings& s, const PointConverter& pc, Converted& into,
                     std::vector<Field>& fields) {
    const Line line = split_end(rec);
    const std::string_view body = line.body, end = line.end;
    // A blank line holds no row.
    if (body.empty()) return put(into.out, rec);
    ++into.filled;
    ++into.stations;
    const CsvLayout& L = s.csv;
    const char sep = L.separator;
    const bool closed = split_fields(body, sep, fields);
    std::optional<std::string> reason;
    double lat = 0.0, lon = 0.0;
    bool lat_comma = false, lon_comma = false;
    if (!closed) reason = "a quoted field does not end";
    else if (fields.size() != L.fields)
        reason = "the row has " + std::to_string(fields.size()) + " fields, the header " + std::to_string(L.fields);
    const auto field = [&](std::size_t k) { return body.substr(fields[k].from, fields[k].to - fields[k].from); };
    if (!reason) reason = read_csv_number(field(L.lat_field), sep, "latitude", lat, lat_comma);
    if (!reason) reason = read_csv_number(field(L.lon_field), sep, "longitude", lon, lon_comma);
    if (!reason)
        reason = check_range(lat, lon, field_text(field(L.lat_field)), field_text(field(L.lon_field)), s.layout);
    Conversion c;
    if (!reason) {
        c = pc.convert(s.direction, lat, lon);
        if (c.outcome != Outcome::converted) note(into, into.lines, into.rows, true, not_converted(c));
    } else {
        note(into, into.lines, into.rows, false, *reason);
    }
    const bool converted = !reason && c.outcome == Outcome::converted;
    if (!converted) {
        put_row(into.out, body, fields, closed, L.lat_field, {}, L.lon_field, {});
        if (s.shifts)
            for (std::size_t k = 0; k < std::size(SHIFT_COLUMNS); ++k) *into.out.grow(1) = sep;
        return put(into.out, end);
    }
    into.points.push_back(statistics_fields(c, s.direction, lat, lon));
    const Number y(c.lat, s.decimals, lat_comma);
    const Number x(c.lon, s.decimals, lon_comma);
    put_row(into.out, body, fields, true, L.lat_field, y.view(), L.lon_field, x.view());
    if (s.shifts) {
        const bool comma = lat_comma || lon_comma;
        for (const double v : {c.dlat_metres, c.dlon_metres}) {
            *into.out.grow(1) = sep;
            put(into.out, Number(v, METRE_DECIMALS, comma).view());
        }
        for (const double v : {c.dlat_seconds, c.dlon_seconds}) {
            *into.out.grow(1) = sep;
            put(into.out, Number(v, SECOND_DECIMALS, comma).view());
        }
        *into.out.grow(1) = sep;
        put_quoted_if_needed(into.out, pc.area_name(c.area), sep);
    }
    put(into.out, end);
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The first field named `wanted`, or else the first of the common names
// that a field has (in the order of the list).
std::optional<std::size_t> find_column(std::string_view body, const std::vector<Field>& fields, std::string_view wanted,
                                       std::initializer_list<std::string_view> common) {
    const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t k = 0; k < fields.size(); ++k)
            if (same_name(field_text(body.substr(fields[k].from, fields[k].to - fields[k].from)), name)) return k;
        return std::nullopt;
    };
    if (!wanted.empty()) return find(wanted);
    for (const std::string_view name : common)
        if (auto k = find(name)) return k;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> read_csv_header(std::string_view header, char separator, std::string_view lat_name,
                                           std::string_view lon_name, CsvLayout& layout) {
    std::string_view body = split_end(header).body;
    if (body.starts_with(BOM)) body.remove_prefix(BOM.size());
    if (separator == 0) {
        // The separator is the one of the three that the header has most of,
        // outside quotes; a comma where none is there.
        std::array<std::size_t, 3> count{};
        constexpr std::array<char, 3> kinds = {',', ';', '\t'};
        bool quoted = false;
        for (const char ch : body) {
            if (ch == '"') quoted = !quoted;
            for (std::size_t k = 0; k < kinds.size(); ++k)
                if (!quoted && ch == kinds[k]) ++count[k];
        }
        separator = kinds[static_cast<std::size_t>(std::max_element(count.begin(), count.end()) - count.begin())];
    }
    std::vector<Field> fields;
    if (!split_fields(body, separator, fields)) return std::string("a quoted name of the header does not end");
    const auto lat = find_column(body, fields, lat_name, {"lat", "latitude", "y"});
    const auto lon = find_column(body, fields, lon_name, {"lon", "long", "lng", "longitude", "x"});
    const auto missing = [](std::string_view what, std::string_view name, std::string_view common,
                            std::string_view option) {
        if (!name.empty()) return "the header has no column named '" + std::string(name) + "'";
        return "the header names no " + std::string(what) + " column (" + std::string(common) + "; or name it with " +
               std::string(option) + ")";
    };
    if (!lat) return missing("latitude", lat_name, "lat, latitude or y", "--lat");
    if (!lon) return missing("longitude", lon_name, "lon, long, lng, longitude or x", "--lon");
    if (*lat == *lon) return std::string("the latitude and the longitude are the same column");
    layout.separator = separator;
    layout.lat_field = *lat;
    layout.lon_field = *lon;
    layout.fields = fields.size();
    return std::nullopt;
}

void write_header(std::string_view header, const Settings& settings, ByteBuffer& out) {
    const Line line = split_end(header);
    const std::string_view body = line.body, end = line.end;
    put(out, body);
    if (settings.shifts) {
        for (const std::string_view name : SHIFT_COLUMNS) {
            *out.grow(1) = settings.csv.separator;
            put(out, name);
        }
    }
    put(out, end);
}

namespace {

// The next of a byte in text[k, n), or n.
std::size_t next_of(std::string_view text, std::size_t k, std::size_t n, char c) {
    const void* p = k < n ? std::memchr(text.data() + k, c, n - k) : nullptr;
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - text.data()) : n;
}

// Walks a CSV text line by line, a quoted part at a time, calling at(end)
// for each record end outside quotes (just after its line feed) until at
// returns false. Returns the quoting where the walk stopped.
template <typename At>
bool walk_records(std::string_view text, bool quoted, At at) {
    const std::size_t n = text.size();
    std::size_t k = 0;
    while (k < n) {
        if (quoted) {
            const std::size_t close = next_of(text, k, n, '"');
            if (close == n) return true;
            k = close + 1;
            quoted = false;
            continue;
        }
        const std::size_t nl = next_of(text, k, n, '\n');
        const std::size_t quote = next_of(text, k, nl, '"');
        if (quote < nl) {
            k = quote + 1;
            quoted = true;
            continue;
        }
        if (nl == n) return false;
        k = nl + 1;
        if (!at(k)) return false;
    }
    return quoted;
}

}  // namespace

std::size_t first_record_end(std::string_view text, Layout layout) {
    if (layout != Layout::csv) {
        const std::size_t nl = next_of(text, 0, text.size(), '\n');
        return nl == text.size() ? nl : nl + 1;
    }
    std::size_t end = text.size();
    walk_records(text, false, [&](std::size_t e) {
        end = e;
        return false;
    });
    return end;
}

std::size_t last_record_end(std::string_view text, Layout layout, bool& in_quotes) {
    if (layout != Layout::csv) {
        const void* nl = text.empty() ? nullptr : ::memrchr(text.data(), '\n', text.size());
        return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
    }
    std::size_t last = 0;
    in_quotes = walk_records(text, in_quotes, [&](std::size_t e) {
        last = e;
        return true;
    });
    return last;
}

void convert_records(std::string_view text, const Settings& settings, const PointConverter& converter, Converted& into) {
    std::vector<Field> fields;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = pos + first_record_end(text.substr(pos), settings.layout);
        const std::string_view rec = text.substr(pos, end - pos);
        if (settings.layout == Layout::csv) convert_csv_row(rec, settings, converter, into, fields);
        else convert_columns(rec, settings, converter, into);
        into.lines += static_cast<std::uint64_t>(std::count(rec.begin(), rec.end(), '\n'));
        ++into.rows;
        pos = end;
    }
}

}  // namespace travok::columns
