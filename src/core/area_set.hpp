#pragma once
// The grids behind travok::Areas: an ordered list of areas, the first of
// which that holds a point converts it, with what was skipped on the way.
// Read-only once shared, so any number of threads convert in it at once.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/files.hpp"
#include "core/grid.hpp"
#include "travok/travok.hpp"

namespace travok::core {

struct AreaSet {
    std::vector<std::shared_ptr<const Grid>> grids;
    // The words about areas skipped while an area list was read.
    std::vector<std::string> warnings;
    // The files opened (both of each pair, each NTv2 file): no file is
    // opened twice into one set, whatever name it is given.
    std::vector<FileId> held;

    bool holds(int dirfd, std::string_view name) const {
        FileId id;
        return file_id(dirfd, name, id) && std::find(held.begin(), held.end(), id) != held.end();
    }
    void hold(int dirfd, std::string_view name) {
        if (FileId id; file_id(dirfd, name, id)) held.push_back(id);
    }
};

// What the program and the tools built on the core reach behind the public
// travok::Areas: a set over grids they hold already (the program's own area
// table), shared and not copied (adding to it copies it first), and the
// grids of a set.
struct AreasAccess {
    static Areas over(std::shared_ptr<AreaSet> set) {
        Areas a;
        a.set_ = std::move(set);
        return a;
    }
    static const AreaSet& set(const Areas& areas) noexcept;
};

}  // namespace travok::core
