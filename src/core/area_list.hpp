#pragma once
// The rules of an area list (AREA.PAR): one record per line, of which the
// first 80 characters count; columns 1-15 the area name, then the base name
// of its pair; "*" in column 1 a comment. At most 8 entries are read. After
// the list, default areas are tried while fewer than 8 areas are open.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace travok::core {

// The columns of one record of an area list.
constexpr std::size_t AREA_RECORD_CHARS = 80;
constexpr std::size_t AREA_NAME_CHARS = 15;
constexpr std::size_t AREA_BASE_CHARS = 65;
// The entries of an area list that are read, accepted or not.
constexpr std::int32_t AREA_LIST_ENTRIES = 8;
// The areas an area list and the default areas fill at most.
constexpr std::int32_t AREA_LIST_AREAS = 8;

// What one record of an area list holds.
struct AreaLine {
    enum class Kind {
        comment,  // "*" in column 1
        blank,    // an all-blank record
        entry,    // an area: name and base
        no_base,  // columns 15-80 hold no base name: the list ends here
    };
    Kind kind = Kind::blank;
    std::string name;  // columns 1-15, as they are
    std::string base;  // the first token (up to a blank or a comma) from the
                       // first non-blank column after 15, within 65 columns
};
// record: the record's characters, blank-padded to 80 or not.
AreaLine take_area_line(std::string_view record);

// The areas tried after the area list, in this order: base name and area name.
struct DefaultArea {
    std::string_view base;
    std::string_view name;
};
constexpr std::array<DefaultArea, 7> DEFAULT_AREAS{{
    {"conus", "Conus"},
    {"hawaii", "Hawaii"},
    {"prvi", "P.R. and V.I."},
    {"stlrnc", "St. Lawrence I."},
    {"stgeorge", "St. George I."},
    {"stpaul", "St. Paul I."},
    {"alaska", "Alaska"},
}};

// Tries the default areas in their order while fewer than AREA_LIST_AREAS
// areas are open: open() gives how many are, enter(const DefaultArea&) tries one.
template <typename Open, typename Enter>
void walk_default_areas(Open&& open, Enter&& enter) {
    for (const DefaultArea& d : DEFAULT_AREAS) {
        if (static_cast<std::size_t>(open()) >= static_cast<std::size_t>(AREA_LIST_AREAS)) return;
        enter(d);
    }
}

// How the reading of an area list ended.
enum class AreaListEnd { end_of_file, unreadable, no_base, all_entries };
enum class LineRead { record, end, error };

// Reads an area list by its rules. read(std::string_view& record) gives the
// next record as LineRead; take(std::string_view record, const AreaLine&)
// sees every record read, in file order, and opens the entries. An
// unreadable record ends the list like the end of the file.
template <typename Read, typename Take>
AreaListEnd walk_area_list(Read&& read, Take&& take) {
    for (std::int32_t e = 1; e <= AREA_LIST_ENTRIES; ++e) {
        for (;;) {
            std::string_view record;
            const LineRead got = read(record);
            if (got == LineRead::end) return AreaListEnd::end_of_file;
            if (got == LineRead::error) return AreaListEnd::unreadable;
            const AreaLine line = take_area_line(record);
            take(record, line);
            if (line.kind == AreaLine::Kind::no_base) return AreaListEnd::no_base;
            if (line.kind == AreaLine::Kind::entry) break;
        }
    }
    return AreaListEnd::all_entries;
}

}  // namespace travok::core
