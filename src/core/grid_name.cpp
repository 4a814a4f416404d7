/*
 * Judges a grid by the ending of its name alone, without opening or looking for the file.
 */
#include "core/grid_name.hpp"

namespace travok::core {

namespace {

// Whether name ends in end (given in lower case), the case of the name aside.
bool ends_in_any_case(std::string_view name, std::string_view end) {
    // A name shorter than the ending would make the subtraction below wrap around.
    if (name.size() < end.size()) return false;
    const std::string_view tail = name.substr(name.size() - end.size());
    for (std::size_t k = 0; k < end.size(); ++k) {
        const char ch = tail[k];
        if ((ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch) != end[k]) return false;
    }
    return true;
}

}  // namespace

bool names_ntv2(std::string_view name) { return ends_in_any_case(name, ".gsb"); }

bool names_geotiff(std::string_view name) { return ends_in_any_case(name, ".tif") || ends_in_any_case(name, ".tiff"); }

bool names_grid_file(std::string_view name) { return names_ntv2(name) || names_geotiff(name); }

std::string_view pair_base(std::string_view name) {
    // Case counts here: "a.las" gives "a", but "a.LAS" stays whole. The result views the caller's
    // characters and must not outlive them.
    if (name.ends_with(".las") || name.ends_with(".los")) name.remove_suffix(4);
    return name;
}

}  // namespace travok::core
