/*
 * Builds the run's area table by opening pairs of grid files, first those listed in an area file,
 * then a built-in list. Text records are cut into a name and a base name, and both sources pass
 * through enter_area to OPENF, which checks a pair, loads its values and either hands back a
 * complete area or explains the refusal on the screen. The shared area count ties the steps
 * together: the next candidate is always count + 1, and that number also fixes its two file units.
 * The count must therefore be reset before the first source is read, and it rises only on
 * acceptance.
 */
#include "grid/catalog.hpp"

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include "grid/grid_file.hpp"
#include "input/fields.hpp"

namespace travok {

namespace {

struct DefaultArea {
    std::string_view base;
    std::string_view name;
};

// The areas tried after AREA.PAR, in this order; a blank base name ends the list.
constexpr std::array<DefaultArea, 8> DEFAULT_AREAS{{
    {"conus", "Conus"},
    {"hawaii", "Hawaii"},
    {"prvi", "P.R. and V.I."},
    {"stlrnc", "St. Lawrence I."},
    {"stgeorge", "St. George I."},
    {"stpaul", "St. Paul I."},
    {"alaska", "Alaska"},
    {"", ""},
}};

// The same figure as the length of AreaTable::area and the upper limit OPENF puts on KAREA; the
// three must change together.
constexpr std::int32_t MAX_AREAS = 8;
// Counts entries tried, not areas accepted, so a refused entry uses up one of the eight.
constexpr std::int32_t AREA_PAR_ENTRIES = 8;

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

// Opens one pair as area ARCNT + 1 and, when accepted, enters it in the table.
bool enter_area(Shared& sh, const Text<65>& FNAME, bool REPORT, const Text<80>& RECORD,
                const Text<15>& ARNAME) {
    AreaTable& t = sh.areas;
    // ARCNT is raised only after acceptance, so a refused pair leaves no gap: its number and units
    // go to the next candidate. With ARCNT = 2 the candidate is area 3 on units 15 and 16, and
    // stays so until a pair is accepted.
    const std::int32_t KAREA = t.ARCNT + 1;
    Area next;
    bool REFUSE = false;
    OPENF(sh, FNAME, KAREA, REPORT, REFUSE, next.ARDX, next.ARDY, next.ARXMAX, next.ARXMIN,
          next.ARYMAX, next.ARYMIN, next.ARNCOL, RECORD, next.nrow, next.las, next.los);
    if (REFUSE) return false;
    next.ARNAME = ARNAME;
    t.ARCNT = KAREA;
    t.area[static_cast<std::size_t>(KAREA - 1)] = std::move(next);
    return true;
}

}  // namespace

void LOADGR(Shared& sh, bool& NOGRID) {
    NOGRID = false;
    sh.areas.ARCNT = 0;
    sh.io.rec().text(" TRAVOK is now opening the files containing the").text(" gridded data.");
    sh.io.write(sh.ch.IUSCR);
    sh.io.rec().text(" The areas listed below may be used for datum").text(" conversions.");
    sh.io.write(sh.ch.IUSCR);
    // The listed areas go in first and so take the lower area numbers; the defaults get only the
    // room that is left.
    GRIDS(sh);
    // default_areas checks for a full table too, but only after printing its header; this test
    // keeps that header from appearing with nothing below it.
    if (sh.areas.ARCNT < MAX_AREAS) DEFARE(sh);
    empty_line(sh);
    screen_line(sh, "  (Hit RETURN to continue.)");
    Text<1> ANS;
    // Only holds the screen until the user responds; the answer is not looked at.
    sh.io.answer(ANS);
    sh.io.rec().ff();
    sh.io.write(sh.ch.IUSCR);
    // Sets the flag and shows the message, no more: ending the run is left to the caller.
    if (sh.areas.ARCNT == 0) {
        NOGRID = true;
        empty_line(sh);
        screen_line(sh, " ******* ERROR *********");
        screen_line(sh, " No grid files were opened -- program ending!");
    }
}

void GRIDS(Shared& sh) {
    // With no area list to open, nothing is printed, not even the list's header.
    if (open_area_list(sh)) read_area_list(sh, true);
}

bool open_area_list(Shared& sh) {
    // open_input gives 0 on success, so the lower-case name is tried only when the first one
    // fails.
    return sh.io.open_input(sh.ch.IUAPR, "AREA.PAR") == 0 || sh.io.open_input(sh.ch.IUAPR, "area.par") == 0;
}

AreaRecord take_area_record(const Text<80>& RECORD) {
    AreaRecord taken;
    // Tested before the columns are cut, so a comment's text is never taken for an area name.
    if (RECORD.col(1) == '*') {
        taken.kind = AreaRecord::Kind::comment;
        return taken;
    }
    if (RECORD.blank()) {
        taken.kind = AreaRecord::Kind::blank;
        return taken;
    }
    taken.ARNAME.assign(RECORD.cols(1, 15));
    std::int32_t J = 0;
    // J counts from column 16, hence the 14 + J below as a zero-based offset: a location starting
    // in column 20 gives J = 5 and offset 19, which is column 20 again.
    NBPOS(RECORD.cols(16, 80), 1, J);
    // For J = 0 the text starts at column 15, the name's last character.
    Text<65> AFILE(RECORD.view().substr(static_cast<std::size_t>(14 + J)));
    std::int32_t L = static_cast<std::int32_t>(AFILE.size());
    CardError error = CardError::none;
    const Text<80> token = CCARD(AFILE.c, L, error);
    if (error != CardError::none) stop_with_message("Coding error in GRIDS -- AFILE");
    // A record with a name but no location becomes no_base, which ends the list in read_area_list,
    // unlike a wholly blank record, which is passed over.
    taken.kind = token.blank() ? AreaRecord::Kind::no_base : AreaRecord::Kind::entry;
    taken.base.assign(token.view());
    return taken;
}

// The outer loop counts entries while the inner one reads past comments and blank records, so
// these do not use up the eight. The callback, when given, gets each record that was read, with
// accepted true only for a pair that entered the table. There is no test for a full table here:
// eight entries fit because LOADGR starts from an empty one, and OPENF stops the run at a ninth
// area.
AreaListEnd read_area_list(Shared& sh, bool table, const std::function<void(const AreaListStep&)>& seen) {
    if (table) list_header(sh, "      Data Grids named in the AREA.PAR file", "   #  AREA NAME      LOCATION");
    for (std::int32_t e = 1; e <= AREA_PAR_ENTRIES; ++e) {
        Text<80> RECORD;
        AreaRecord taken;
        for (;;) {
            // A record that cannot be read ends the list like the end of the file.
            const ReadResult got = sh.io.read_or_error(sh.ch.IUAPR, RECORD);
            if (got == ReadResult::end) return AreaListEnd::end_of_file;
            if (got == ReadResult::error) return AreaListEnd::unreadable;
            taken = take_area_record(RECORD);
            if (taken.kind == AreaRecord::Kind::comment) {
                if (table) {
                    sh.io.rec().blanks(5).text(right_trimmed(RECORD.view()));
                    sh.io.write(sh.ch.IUSCR);
                }
            } else if (taken.kind == AreaRecord::Kind::blank) {
                if (table) sh.io.list(sh.ch.IUSCR, {" "});
            } else {
                break;
            }
            if (seen) seen({RECORD, taken, false});
        }
        // Ends the whole list, not just this entry: records after it are not read.
        if (taken.kind == AreaRecord::Kind::no_base) {
            if (seen) seen({RECORD, taken, false});
            return AreaListEnd::no_base;
        }
        const bool accepted = enter_area(sh, taken.base, true, RECORD, taken.ARNAME);
        if (accepted && table) {
            // The record is printed as it stands from screen column 7, under AREA NAME; its column
            // 16 then falls in screen column 22, under LOCATION.
            sh.io.rec().blanks(2).i(sh.areas.ARCNT, 2).blanks(2).text(right_trimmed(RECORD.view()));
            sh.io.write(sh.ch.IUSCR);
        }
        if (seen) seen({RECORD, taken, accepted});
    }
    return AreaListEnd::all_entries;
}

void DEFARE(Shared& sh) { default_areas(sh, true); }

void default_areas(Shared& sh, bool table) {
    if (table) list_header(sh, "      Default Data Grids", "   #  AREA NAME");
    for (const DefaultArea& slot : DEFAULT_AREAS) {
        if (slot.base.empty()) return;
        if (sh.areas.ARCNT == MAX_AREAS) return;
        const Text<15> ARNAME(slot.name);
        // With REPORT false a default that is missing, or already open because the area list named
        // it, is passed over without a box. Disagreeing headers and oversized pairs are still
        // shown.
        if (enter_area(sh, Text<65>(slot.base), false, Text<80>(), ARNAME) && table) {
            sh.io.rec().blanks(2).i(sh.areas.ARCNT, 2).blanks(2).a(ARNAME.view(), 15);
            sh.io.write(sh.ch.IUSCR);
        }
    }
}

// Lays a base name out like a record of the area list, so that OPENF can quote it in its boxes.
// For "grids/conus" the name is "conus", filling columns 1-15, and the full base follows from
// column 16.
Text<80> area_list_entry(std::string_view base) {
    Text<15> ARNAME(std::filesystem::path(base).filename().string());
    return Text<80>(std::string(ARNAME.view()) + std::string(base));
}

bool open_named_pair(Shared& sh, std::string_view base) {
    // A full table gives false without a message, whereas a pair refused by OPENF is explained in
    // a box.
    if (sh.areas.ARCNT == MAX_AREAS) return false;
    const Text<80> RECORD = area_list_entry(base);
    return enter_area(sh, Text<65>(base), true, RECORD, Text<15>(RECORD.cols(1, 15)));
}

// Works out one outcome first, then either fills the outputs or shows the box for it. The area
// outputs are written only on acceptance; a refusal leaves them as they were, though IUGRID may
// already hold this candidate's units.
void OPENF(Shared& sh, const Text<65>& FNAME, std::int32_t KAREA, bool REPORT, bool& REFUSE,
           double& DXO, double& DYO, double& XMAXO, double& XMINO, double& YMAXO, double& YMINO,
           std::int32_t& NCOLO, const Text<80>& RECORD, std::int32_t& NROWO,
           std::vector<float>& LASO, std::vector<float>& LOSO) {
    REFUSE = false;
    std::int32_t L = 0;
    // L is the position of the last non-blank character, so the suffixes attach directly to the
    // name; L = 0 means a blank name, which callers must not pass.
    NBPOS(FNAME.view(), 2, L);
    if (L == 0 || KAREA < 1 || KAREA > MAX_AREAS) stop_with_message("Logical Coding Error in OPENF");
    const std::string base(FNAME.view().substr(0, static_cast<std::size_t>(L)));
    const std::string LASNAM = base + ".las";
    const std::string LOSNAM = base + ".los";
    const auto k = static_cast<std::size_t>(KAREA);

    enum class Outcome { accepted, missing, cannot_open, disagree, already_open, too_large };
    Outcome outcome = Outcome::accepted;
    int status = 0;
    bool las_opened = false, los_opened = false;
    GridFile las, los;

    // Area 1 gets units 11 and 12, area 8 gets 25 and 26; in IUGRID area k holds the zero-based
    // places 2k - 2 and 2k - 1.
    const int IULAS = 2 * KAREA + 9;
    sh.ch.IUGRID[2 * k - 2] = IULAS;
    const bool las_exists = sh.io.exists(LASNAM);
    const bool las_open = sh.io.is_open_name(LASNAM);
    bool los_exists = false;
    if (las_exists && las_open) {
        outcome = Outcome::already_open;
    } else if (las_exists && (status = open_grid_file(sh.io, IULAS, LASNAM, las)) != 0) {
        // Also reached with the latitude file absent: the longitude file is still looked up, so
        // that the warning can tell one missing file from two.
        outcome = Outcome::cannot_open;
    } else {
        las_opened = las_exists;
        const int IULOS = 2 * KAREA + 10;
        sh.ch.IUGRID[2 * k - 1] = IULOS;
        los_exists = sh.io.exists(LOSNAM);
        const bool los_open = sh.io.is_open_name(LOSNAM);
        if (!las_exists || !los_exists) {
            outcome = Outcome::missing;
        } else if (los_open) {
            outcome = Outcome::already_open;
        } else if ((status = open_grid_file(sh.io, IULOS, LOSNAM, los)) != 0) {
            outcome = Outcome::cannot_open;
        } else {
            los_opened = true;
            // Both headers and both sizes are checked before any row is read.
            if (!headers_agree(las.header, los.header)) {
                outcome = Outcome::disagree;
            } else if (grid_nodes(las.header) > GRID_MAX_NODES) {
                outcome = Outcome::too_large;
            } else if ((status = read_grid_rows(sh.io, IULAS, las)) != 0) {
                // With the flag cleared, the closing step at the end passes this unit by, while
                // the other file of the pair is still closed there.
                las_opened = false;
                outcome = Outcome::cannot_open;
            } else if ((status = read_grid_rows(sh.io, IULOS, los)) != 0) {
                los_opened = false;
                outcome = Outcome::cannot_open;
            }
        }
    }

    if (outcome == Outcome::accepted) {
        // Either header would do, since they were found to agree. Both files stay open on return,
        // which is how a later entry naming the same pair is recognised as already open.
        const GridHeader& h = las.header;
        XMINO = h.XORIG;
        YMINO = h.YORIG;
        XMAXO = grid_east_edge(h);
        YMAXO = grid_north_edge(h);
        DXO = std::fabs(static_cast<double>(h.XSPACE));
        DYO = std::fabs(static_cast<double>(h.YSPACE));
        NCOLO = h.NCOL;
        NROWO = las.rows;
        LASO = std::move(las.values);
        LOSO = std::move(los.values);
        return;
    }

    REFUSE = true;
    // The names as shown: the positions of the latitude file name's first to
    // last non-blank character, the same positions of the longitude file name.
    const std::string_view las_shown = trimmed(LASNAM);
    // Both suffixes have four characters, so one range fits both names: for a base of two blanks
    // and "conus", from is 2 and the length 9, giving "conus.las" and "conus.los".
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
            // Exactly one file is absent here; it is named first, and the one that was found
            // second.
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
        // The status comes from whichever open or read failed last; the outcome does not record
        // which file that was, so the box names both.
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
        const std::int64_t nodes = grid_nodes(las.header);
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
    // Acceptance has already returned above; the case only completes the switch.
    case Outcome::accepted:
        break;
    }
    if (boxed) empty_line(sh);
    // Only what this call opened is closed: an already-open name belongs to an earlier area.
    if (las_opened) sh.io.close(IULAS);
    if (los_opened) sh.io.close(2 * KAREA + 10);
}

}  // namespace travok
