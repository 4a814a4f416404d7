#pragma once
// The grids behind travok::Areas: an ordered list of areas, the first of
// which that holds a point converts it, with what was skipped on the way.
// Read-only once shared, so any number of threads convert in it at once.

#include <memory>
#include <string>
#include <vector>

#include "core/grid.hpp"
#include "travok/travok.hpp"

namespace travok::core {

struct AreaSet {
    std::vector<std::shared_ptr<const Grid>> grids;
    // The words about areas skipped while an area list was read.
    std::vector<std::string> warnings;
    // The files of the pairs opened, as spelled with their folder: a pair is
    // not opened twice into one set.
    std::vector<std::string> held;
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
