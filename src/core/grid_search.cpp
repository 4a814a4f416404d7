/*
 * Finds a grid under its name as given, or else in a list of folders rebuilt from the environment
 * on each call. find_grid() tries the caller's folder, asks searched() whether the name may go
 * further, then walks grid_folders() in order, so an earlier folder wins. Nothing is kept between
 * calls.
 */
#include "core/grid_search.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/files.hpp"

namespace travok::core {

namespace {

// The folders of a list separated by ':'; empty entries are no folder.
void add_list(std::vector<GridFolder>& to, const char* list, const char* from) {
    if (list == nullptr) return;
    const std::string_view s(list);
    std::size_t at = 0;
    // For "a::b", at goes 0, 2, 3 and then 5, past the size of 4, which ends the loop; the empty
    // entry at 2 adds nothing.
    while (at <= s.size()) {
        const std::size_t end = std::min(s.find(':', at), s.size());
        if (end > at) {
            // A relative folder is of the working folder, whatever folder
            // the caller's names are relative to.
            std::string folder(s.substr(at, end - at));
            std::error_code ec;
            // If the working folder cannot be had, the entry stays relative as written.
            if (!folder.starts_with('/'))
                if (const auto abs = std::filesystem::absolute(folder, ec); !ec) folder = abs.string();
            to.push_back({std::move(folder), from});
        }
        at = end + 1;
    }
}

std::string joined(const std::string& folder, std::string_view name) {
    if (folder.ends_with('/')) return folder + std::string(name);
    return folder + "/" + std::string(name);
}

}  // namespace

bool searched(std::string_view name) {
    // A name with a folder inside it, such as "sub/a.gsb", is still searched.
    return !name.empty() && !name.starts_with('/') && !name.starts_with("./") && !name.starts_with("../");
}

std::vector<GridFolder> grid_folders() {
    std::vector<GridFolder> folders;
    add_list(folders, std::getenv("TRAVOK_GRIDS"), "TRAVOK_GRIDS");
    add_list(folders, std::getenv("PROJ_DATA"), "PROJ_DATA");
    add_list(folders, std::getenv("PROJ_LIB"), "PROJ_LIB");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // HOME counts only when XDG_DATA_HOME is unset or empty.
    if (data_home != nullptr && *data_home != '\0') folders.push_back({joined(data_home, "proj"), "the user's PROJ folder"});
    else if (home != nullptr && *home != '\0') folders.push_back({joined(home, ".local/share/proj"), "the user's PROJ folder"});
    folders.push_back({"/usr/share/proj", "the system's PROJ folder"});
    return folders;
}

std::optional<FoundGrid> find_grid(std::initializer_list<std::string_view> names, int dirfd) {
    if (names.size() == 0) return std::nullopt;
    // The path returned carries this name even when only another of the names exists.
    const std::string_view first = *names.begin();
    for (const std::string_view n : names)
        if (exists(dirfd, n)) return FoundGrid{std::string(first), ""};
    if (!searched(first)) return std::nullopt;
    // Folders are the outer loop, so a folder holding just the second name comes before a later
    // one holding the first.
    for (const GridFolder& f : grid_folders())
        for (const std::string_view n : names)
            if (exists(AT_FDCWD, joined(f.path, n))) return FoundGrid{joined(f.path, first), f.path};
    return std::nullopt;
}

std::string grid_search_words() {
    // The user's folder named as grid_folders() takes it.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // The default is shown with "~", as text for a message and not a path to open.
    const std::string user =
        data_home != nullptr && *data_home != '\0' ? joined(data_home, "proj") : "~/.local/share/proj";
    return "the folders of TRAVOK_GRIDS, PROJ_DATA and PROJ_LIB, " + user + " and /usr/share/proj";
}

}  // namespace travok::core
