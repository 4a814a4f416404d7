#pragma once
// Where a grid named without its folder is looked for, as the geodetic tools
// a surveyor already has look for theirs: the folders of TRAVOK_GRIDS, then
// PROJ_DATA and the older PROJ_LIB (each a list of folders separated by ':'),
// the user's PROJ folder ($XDG_DATA_HOME/proj, by default
// ~/.local/share/proj), then the system's (/usr/share/proj). One routine for
// every front end, so that a name finds the same file everywhere.

#include <fcntl.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace travok::core {

// One folder of the search, with what put it there ("TRAVOK_GRIDS",
// "PROJ_DATA", "PROJ_LIB", "the user's PROJ folder", "the system's PROJ
// folder").
struct GridFolder {
    std::string path;
    std::string from;
};

// The folders of the search, in order, as the environment gives them now.
std::vector<GridFolder> grid_folders();

// Where a grid was found: its path to be opened (relative to the caller's
// folder when found as named) and the folder of the search that holds it,
// empty when it was found as named.
struct FoundGrid {
    std::string path;
    std::string folder;
};

// Finds the file `name`, or the first of several names (the two files of a
// pair): as named, relative to dirfd; then, unless the name is absolute or
// starts with "./" or "../", in the folders of the search, the first folder
// that holds any of the names. The path is of the name that was asked for
// first. Nothing when none holds it.
std::optional<FoundGrid> find_grid(std::initializer_list<std::string_view> names, int dirfd = AT_FDCWD);

// Whether a name not found as named is looked for in the folders: it is not
// absolute and does not start with "./" or "../".
bool searched(std::string_view name);

// The words that say where grids are looked for, for messages.
std::string grid_search_words();

}  // namespace travok::core
