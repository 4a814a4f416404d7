#pragma once
// The area catalog: opens every grid area of the run at start-up, fills the
// area table and the grid-unit list, and tells the user which areas exist.
// All its output goes to the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shared.hpp"
#include "core/area_list.hpp"
#include "core/grid.hpp"
#include "common/text.hpp"

namespace travok {

// Opens the areas of AREA.PAR, then default areas while the table has room;
// NOGRID true when none opened.
void LOADGR(Shared& sh, bool& NOGRID);

// Opens the areas named in AREA.PAR (or area.par), at most 8 entries.
void GRIDS(Shared& sh);

// Opens default areas while the table has room; missing ones are skipped silently.
void DEFARE(Shared& sh);

// Opens AREA.PAR, or else area.par, of the working folder on IUAPR; false
// when neither opens.
bool open_area_list(Shared& sh);

// What the catalog takes from one record of an area list.
struct AreaRecord {
    // comment ("*" in column 1), blank, entry (ARNAME and base), or no_base
    // (columns 15-80 hold no base name: the list ends here).
    using Kind = core::AreaLine::Kind;
    Kind kind = Kind::blank;
    Text<15> ARNAME;  // columns 1-15, as they are
    Text<65> base;    // the first token from the first non-blank column after 15
};
AreaRecord take_area_record(const Text<80>& RECORD);
AreaRecord area_record(const core::AreaLine& line);

// How the reading of an area list ended.
using AreaListEnd = core::AreaListEnd;

// One record of the area list as read, with what became of it.
struct AreaListStep {
    const Text<80>& RECORD;
    const AreaRecord& taken;
    bool accepted;  // an entry whose pair opened
};

// GRIDS's reading of the area list already open on IUAPR: up to 8 entries,
// each pair opened as the next area with its boxes shown. table: also the
// list as GRIDS shows it (header, comments, blank lines, accepted entries).
// seen, when given, is called after every record read, in file order.
AreaListEnd read_area_list(Shared& sh, bool table,
                           const std::function<void(const AreaListStep&)>& seen = {});

// DEFARE, with its header and its accepted areas shown only when table is set.
void default_areas(Shared& sh, bool table);

// The area list entry that names a pair: the file name of the base, cut or
// padded to the 15 columns of an area name, then the base name.
Text<80> area_list_entry(std::string_view base);

// Opens the pair of a base name (at most 65 characters, not blank) as the next
// area, named after the base's file name, its boxes shown as for an entry of
// the area list; false when it is refused or KAREA is beyond the 8 areas whose
// files have units. KAREA: the pair's place among the pairs of the run, which
// gives its units; 0 for ARCNT + 1.
bool open_named_pair(Shared& sh, std::string_view base, std::int32_t KAREA = 0);

// Opens every subgrid of an NTv2 file as the next areas, however many, in the
// order in which they are tried (each child subgrid before its parent), each
// named after its subgrid. The file is read whole and held open on `unit` for
// the run. "" or the words of the failure, which start with the path.
std::string open_ntv2_areas(Shared& sh, std::string_view path, int unit);

// Opens and checks the pair FNAME.las / FNAME.los as area KAREA (= ARCNT + 1)
// on units 2*KAREA+9 and 2*KAREA+10. REPORT shows the boxes about missing,
// unopenable and already-open files (the boxes about disagreeing headers and
// about a pair of more than GRID_MAX_NODES nodes are always shown); RECORD is
// the AREA.PAR record quoted in them. On acceptance (REFUSE false) both files
// stay open and GRID is the area's grid (edges in degrees, longitude
// east-positive, spacing, row length, rows and both grids' values), unnamed.
void OPENF(Shared& sh, const Text<65>& FNAME, std::int32_t KAREA, bool REPORT, bool& REFUSE, const Text<80>& RECORD,
           std::shared_ptr<core::Grid>& GRID);

}  // namespace travok
