/*
 * Splits one line of an area list into an area name and a base name, or classes it as a comment,
 * as blank or as lacking a base.
 */
#include "core/area_list.hpp"

#include <algorithm>

namespace travok::core {

namespace {

bool is_separator(char c) { return c == ' ' || c == ','; }

}  // namespace

AreaLine take_area_line(std::string_view record) {
    std::string rec(record.substr(0, AREA_RECORD_CHARS));
    rec.resize(AREA_RECORD_CHARS, ' ');
    AreaLine line;
    if (rec[0] == '*') {
        line.kind = AreaLine::Kind::comment;
        return line;
    }
    if (rec.find_first_not_of(' ') == std::string::npos) {
        line.kind = AreaLine::Kind::blank;
        return line;
    }
    line.name = rec.substr(0, AREA_NAME_CHARS);
    // The base starts at the first non-blank column after the name; with none
    // there, at column 15, the name's last character.
    const std::size_t after = rec.find_first_not_of(' ', AREA_NAME_CHARS);
    // Column 15 then serves as the base: with "X" there and blanks after it the base is "X", while
    // a blank there gives no_base.
    const std::size_t from = after == std::string::npos ? AREA_NAME_CHARS - 1 : after;
    const std::string_view rest = std::string_view(rec).substr(from, AREA_BASE_CHARS);
    // Leading separators are skipped, so ", conus,x" gives "conus".
    const auto first = std::find_if_not(rest.begin(), rest.end(), is_separator);
    const auto last = std::find_if(first, rest.end(), is_separator);
    line.base.assign(first, last);
    line.kind = line.base.empty() ? AreaLine::Kind::no_base : AreaLine::Kind::entry;
    return line;
}

}  // namespace travok::core
