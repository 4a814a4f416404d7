#pragma once
// The area table: the grid areas open for the run, in the order they were
// accepted. Fixed after start-up; the lookup reads it for every point. Each
// area shares the core's grid, and the table is also a travok::Areas over
// the same grids, so that every front end converts through the one core.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "core/area_set.hpp"
#include "core/lookup.hpp"
#include "travok/travok.hpp"

namespace travok {

struct Area {
    Text<15> ARNAME;
    // Edges (degrees, longitude east-positive), spacing, row length, rows and
    // both grids' values, read-only once the pair is open.
    std::shared_ptr<const core::Grid> grid;
};

struct AreaTable {
    std::int32_t ARCNT = 0;
    std::vector<Area> area;  // area k is area[k - 1]
    // Enters an open grid as area ARCNT + 1.
    void add(const Text<15>& ARNAME, std::shared_ptr<const core::Grid> grid) {
        if (set.use_count() > 1) set = std::make_shared<core::AreaSet>(*set);
        set->grids.push_back(grid);
        area.push_back({ARNAME, std::move(grid)});
        ARCNT = static_cast<std::int32_t>(area.size());
    }
    // Empties the table.
    void clear() {
        area.clear();
        found.clear();
        set = std::make_shared<core::AreaSet>();
        ARCNT = 0;
    }
    // The grids in the order they are tried, for the core's lookup.
    core::Grids grids() const { return set->grids; }
    // The same areas for the public interface: shared, not copied.
    Areas api() const { return core::AreasAccess::over(set); }

    std::shared_ptr<core::AreaSet> set = std::make_shared<core::AreaSet>();
    // Where the pairs of entries not found as named were found, for the
    // messages of a command-line run.
    std::vector<std::string> found;
};

}  // namespace travok
