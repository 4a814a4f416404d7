#include "engine/catalog.hpp"

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/area_list.hpp"
#include "core/geotiff.hpp"
#include "core/grid.hpp"
#include "core/grid_search.hpp"
#include "core/pair.hpp"
#include "system/grid_units.hpp"
#include "system/fields.hpp"
#include "system/stops.hpp"

namespace travok {

namespace {

// The table itself has no limit; the area list and the default areas fill
// it to 8 at most, and so do the pairs of -g.
constexpr std::int32_t MAX_AREAS = core::AREA_LIST_AREAS;

void screen_line(Shared& sh, std::string_view text) {
    sh.io.rec().text(text);
    sh.io.write(sh.ch.IUSCR);
}

void empty_line(Shared& sh) {
    sh.io.rec();
    sh.io.write(sh.ch.IUSCR);
}

// The header above the areas of one source: a blank line, the title, the
// column heads and a rule.
void list_header(Shared& sh, std::string_view title, std::string_view heads) {
    empty_line(sh);
    screen_line(sh, title);
    screen_line(sh, heads);
    sh.io.rec().blanks(1).text(std::string(79, '='));
    sh.io.write(sh.ch.IUSCR);
}

// Lines of the message boxes.
void box_text(Shared& sh, std::string_view text) {
    sh.io.rec().blanks(5).text(text);
    sh.io.write(sh.ch.IUSCR);
}
void box_name(Shared& sh, std::string_view name) {
    sh.io.rec().blanks(6).text("'").text(name).text("'");
    sh.io.write(sh.ch.IUSCR);
}

// Opens one pair, its files on the units of area KAREA (ARCNT + 1 unless
// areas of an NTv2 file came first), and when accepted enters it in the table
// as area ARCNT + 1.
// The base name of a named pair neither of whose files is found as named:
// where grids are kept, when one holds it (and its name fits); otherwise as
// named, so that the boxes say what is missing.
Text<65> located_pair(Shared& sh, const Text<65>& FNAME) {
    const std::string base(right_trimmed(FNAME.view()));
    if (sh.io.exists(base + ".las") || sh.io.exists(base + ".los") || !core::searched(base)) return FNAME;
    const auto found = core::find_grid({base + ".las", base + ".los"}, sh.io.dirfd());
    if (!found || found->folder.empty() || found->path.size() - 4 > 65) return FNAME;
    sh.areas.found.push_back("the grid pair '" + base + "' is taken from " + found->folder);
    return Text<65>(found->path.substr(0, found->path.size() - 4));
}

bool enter_area(Shared& sh, const Text<65>& FNAME, bool REPORT, const Text<80>& RECORD,
                const Text<15>& ARNAME, std::int32_t KAREA, bool search) {
    bool REFUSE = false;
    std::shared_ptr<core::Grid> GRID;
    OPENF(sh, search ? located_pair(sh, FNAME) : FNAME, KAREA, REPORT, REFUSE, RECORD, GRID);
    if (REFUSE) return false;
    GRID->name = std::string(right_trimmed(ARNAME.view()));
    sh.areas.add(ARNAME, std::move(GRID));
    return true;
}

// The files of a pair on the units of area KAREA, 2*KAREA+9 and 2*KAREA+10,
// which stay open for the run once the pair is accepted.
class UnitPair final : public core::PairFiles {
public:
    UnitPair(Shared& sh, std::int32_t KAREA)
        : sh_(sh), k_(static_cast<std::size_t>(KAREA)), units_{2 * KAREA + 9, 2 * KAREA + 10},
          bytes_{UnitBytes(sh.io, units_[0]), UnitBytes(sh.io, units_[1])} {
        sh.ch.IUGRID[2 * k_ - 2] = units_[0];
    }
    bool exists(core::PairFile which, const std::string& name) override {
        // The longitude file's unit is the area's once its file is looked for.
        if (which == core::LOS) sh_.ch.IUGRID[2 * k_ - 1] = units_[1];
        return sh_.io.exists(name);
    }
    // Held under this name or another one for the same file.
    bool held(core::PairFile, const std::string& name) override {
        return sh_.io.is_open_name(name) || sh_.io.unit_holding(name) != 0;
    }
    int open(core::PairFile which, const std::string& name) override { return sh_.io.open_binary(units_[which], name); }
    const core::ByteSource& source(core::PairFile which) const override { return bytes_[which]; }
    void close(core::PairFile which) override { sh_.io.close(units_[which]); }

private:
    Shared& sh_;
    std::size_t k_;
    int units_[2];
    UnitBytes bytes_[2];
};

}  // namespace

void LOADGR(Shared& sh, bool& NOGRID) {
    NOGRID = false;
    sh.areas.clear();
    sh.io.rec().text(" TRAVOK is now opening the files containing the").text(" gridded data.");
    sh.io.write(sh.ch.IUSCR);
    sh.io.rec().text(" The areas listed below may be used for datum").text(" conversions.");
    sh.io.write(sh.ch.IUSCR);
    GRIDS(sh);
    if (sh.areas.ARCNT < MAX_AREAS) DEFARE(sh);
    empty_line(sh);
    screen_line(sh, "  (Hit RETURN to continue.)");
    Text<1> ANS;
    sh.io.answer(ANS);
    sh.io.rec().ff();
    sh.io.write(sh.ch.IUSCR);
    if (sh.areas.ARCNT == 0) {
        NOGRID = true;
        empty_line(sh);
        screen_line(sh, " ******* ERROR *********");
        screen_line(sh, " No grid files were opened -- program ending!");
    }
}

void GRIDS(Shared& sh) {
    if (open_area_list(sh)) read_area_list(sh, true);
}

bool open_area_list(Shared& sh) {
    return sh.io.open_input(sh.ch.IUAPR, "AREA.PAR") == 0 || sh.io.open_input(sh.ch.IUAPR, "area.par") == 0;
}

AreaRecord take_area_record(const Text<80>& RECORD) { return area_record(core::take_area_line(RECORD.view())); }

AreaRecord area_record(const core::AreaLine& line) {
    AreaRecord taken;
    taken.kind = line.kind;
    taken.ARNAME.assign(line.name);
    taken.base.assign(line.base);
    return taken;
}

AreaListEnd read_area_list(Shared& sh, bool table, const std::function<void(const AreaListStep&)>& seen) {
    if (table) list_header(sh, "      Data Grids named in the AREA.PAR file", "   #  AREA NAME      LOCATION");
    Text<80> RECORD;
    return core::walk_area_list(
        [&](std::string_view& record) {
            // A record that cannot be read ends the list like the end of the file.
            const ReadResult got = sh.io.read_or_error(sh.ch.IUAPR, RECORD);
            record = RECORD.view();
            return got == ReadResult::record ? core::LineRead::record
                   : got == ReadResult::end  ? core::LineRead::end
                                             : core::LineRead::error;
        },
        [&](std::string_view, const core::AreaLine& line) {
            const AreaRecord taken = area_record(line);
            bool accepted = false;
            if (taken.kind == AreaRecord::Kind::comment) {
                if (table) {
                    sh.io.rec().blanks(5).text(right_trimmed(RECORD.view()));
                    sh.io.write(sh.ch.IUSCR);
                }
            } else if (taken.kind == AreaRecord::Kind::blank) {
                if (table) sh.io.list(sh.ch.IUSCR, {" "});
            } else if (taken.kind == AreaRecord::Kind::entry) {
                // The dialogue's areas are the files as named; a command-line
                // run looks for them where grids are kept too.
                accepted = enter_area(sh, taken.base, true, RECORD, taken.ARNAME, sh.areas.ARCNT + 1, !table);
                if (accepted && table) {
                    sh.io.rec().blanks(2).i(sh.areas.ARCNT, 2).blanks(2).text(right_trimmed(RECORD.view()));
                    sh.io.write(sh.ch.IUSCR);
                }
            }
            if (seen) seen({RECORD, taken, accepted});
        });
}

void DEFARE(Shared& sh) { default_areas(sh, true); }

void default_areas(Shared& sh, bool table) {
    if (table) list_header(sh, "      Default Data Grids", "   #  AREA NAME");
    core::walk_default_areas([&] { return sh.areas.ARCNT; },
                             [&](const core::DefaultArea& slot) {
                                 const Text<15> ARNAME(slot.name);
                                 // A default area is looked for in its own folder only.
                                 if (enter_area(sh, Text<65>(slot.base), false, Text<80>(), ARNAME,
                                                sh.areas.ARCNT + 1, false) &&
                                     table) {
                                     sh.io.rec().blanks(2).i(sh.areas.ARCNT, 2).blanks(2).a(ARNAME.view(), 15);
                                     sh.io.write(sh.ch.IUSCR);
                                 }
                             });
}

Text<80> area_list_entry(std::string_view base) {
    Text<15> ARNAME(std::filesystem::path(base).filename().string());
    return Text<80>(std::string(ARNAME.view()) + std::string(base));
}

bool open_named_pair(Shared& sh, std::string_view base, std::int32_t KAREA) {
    if (KAREA == 0) KAREA = sh.areas.ARCNT + 1;
    if (KAREA > MAX_AREAS) return false;
    const Text<80> RECORD = area_list_entry(base);
    return enter_area(sh, Text<65>(base), true, RECORD, Text<15>(RECORD.cols(1, 15)), KAREA, true);
}

std::string open_ntv2_areas(Shared& sh, std::string_view path, int unit) {
    if (const int held = sh.io.unit_holding(path))
        return std::string(path) + (core::names_geotiff(path) ? ": the GeoTIFF file" : ": the NTv2 file") +
               " has already been opened as '" + std::string(sh.io.name_of(held)) + "'! It will not be reopened.";
    std::vector<core::Grid> grids;
    try {
        // Read from the folder of the run's other files, where the file is held open below.
        grids = core::names_geotiff(path) ? core::read_geotiff_grids(path, sh.io.dirfd())
                                          : core::read_ntv2_grids(path, sh.io.dirfd());
    } catch (const Error& e) {
        return e.what();
    }
    // Held open for the run, so that no output of the run replaces the file
    // its areas came from.
    if (const int err = sh.io.open_binary(unit, path))
        return std::string(path) + ": cannot read the grid file: " + std::strerror(err);
    for (core::Grid& g : grids) {
        const Text<15> ARNAME(g.name);
        sh.areas.add(ARNAME, std::make_shared<const core::Grid>(std::move(g)));
    }
    return {};
}

void OPENF(Shared& sh, const Text<65>& FNAME, std::int32_t KAREA, bool REPORT, bool& REFUSE, const Text<80>& RECORD,
           std::shared_ptr<core::Grid>& GRID) {
    REFUSE = false;
    std::int32_t L = 0;
    NBPOS(FNAME.view(), 2, L);
    if (L == 0 || KAREA < 1 || KAREA > MAX_AREAS) stop_with_message("Logical Coding Error in OPENF");
    const std::string base(FNAME.view().substr(0, static_cast<std::size_t>(L)));
    const std::string LASNAM = base + ".las";
    const std::string LOSNAM = base + ".los";

    UnitPair files(sh, KAREA);
    core::PairRead read = core::read_pair(files, LASNAM, LOSNAM);
    using Outcome = core::PairFault;
    const Outcome outcome = read.fault;
    const int status = read.status;
    const bool las_exists = read.las_exists, los_exists = read.los_exists;
    if (outcome == Outcome::none) {
        GRID = std::make_shared<core::Grid>(std::move(read.grid));
        return;
    }

    REFUSE = true;
    // The names as shown: the positions of the latitude file name's first to
    // last non-blank character, the same positions of the longitude file name.
    const std::string_view las_shown = trimmed(LASNAM);
    const std::size_t from = las_shown.empty() ? 0 : LASNAM.find(las_shown);
    const std::string_view los_shown = std::string_view(LOSNAM).substr(from, las_shown.size());
    const std::string_view record_shown = trimmed(RECORD.view());
    // Headers that disagree and a pair too large to hold are shown whatever
    // REPORT says: the files are there, and the user would not know why
    // their area is missing.
    const bool boxed = REPORT || outcome == Outcome::disagree || outcome == Outcome::too_large;
    if (boxed) empty_line(sh);
    switch (outcome) {
    case Outcome::missing:
        if (!REPORT) break;
        box_text(sh, " *********** WARNING ***********");
        if (!las_exists && !los_exists) {
            box_text(sh, " The grid files");
            box_name(sh, las_shown);
            box_name(sh, los_shown);
            box_text(sh, " from record:");
            box_name(sh, record_shown);
            box_text(sh, " do not exist!");
        } else {
            box_text(sh, " The grid file");
            box_name(sh, las_exists ? los_shown : las_shown);
            box_text(sh, " from record:");
            box_name(sh, record_shown);
            box_text(sh, " does not exist!  However, the grid file");
            box_name(sh, las_exists ? las_shown : los_shown);
            box_text(sh, " does exist!");
        }
        box_text(sh, " *******************************");
        break;
    case Outcome::cannot_open:
        if (!REPORT) break;
        box_text(sh, " *********** WARNING ***********");
        box_text(sh, " The grid file");
        box_name(sh, las_shown);
        box_text(sh, " and/or grid file");
        box_name(sh, los_shown);
        box_text(sh, " from record:");
        box_name(sh, record_shown);
        sh.io.rec().blanks(5).text(" cannot be opened!").text("  These files will be ignored.").blanks(5).i(status, 5);
        sh.io.write(sh.ch.IUSCR);
        box_text(sh, " *******************************");
        break;
    case Outcome::disagree:
        box_text(sh, " *********** ERROR ***********");
        box_text(sh, " The header information in grid files");
        box_name(sh, las_shown);
        box_text(sh, " and");
        box_name(sh, los_shown);
        sh.io.rec().blanks(5).text(" do not agree!  One or both of these files must").text(" be corrupted.");
        sh.io.write(sh.ch.IUSCR);
        box_text(sh, " These files will be ignored.");
        box_text(sh, " *****************************");
        break;
    case Outcome::already_open:
        if (!REPORT) break;
        box_text(sh, " *********** ERROR ***********");
        box_text(sh, " The grid file");
        box_name(sh, las_shown);
        box_text(sh, " and the grid file");
        box_name(sh, los_shown);
        sh.io.rec().blanks(5).text(" have already been opened!  These files").text(" will not be reopened.");
        sh.io.write(sh.ch.IUSCR);
        box_text(sh, " *****************************");
        break;
    case Outcome::too_large: {
        const std::int64_t nodes = read.nodes;
        box_text(sh, " *********** WARNING ***********");
        box_text(sh, " The grid files");
        box_name(sh, las_shown);
        box_text(sh, " and");
        box_name(sh, los_shown);
        sh.io.rec().blanks(5).text(" are too large!  They hold ").text(std::to_string(nodes))
            .text(" nodes, TRAVOK at most ").text(std::to_string(GRID_MAX_NODES)).text(".");
        sh.io.write(sh.ch.IUSCR);
        box_text(sh, " These files will be ignored.");
        box_text(sh, " *******************************");
        break;
    }
    case Outcome::none:
        break;
    }
    if (boxed) empty_line(sh);
}

}  // namespace travok
