// The area catalog: AREA.PAR and the default list, every screen line, the
// five boxes, the area table and the grid units.

#include "engine/catalog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/console_shared.hpp"
#include "system/stops.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::TempDir;

using Lines = std::vector<std::string>;

// How records show on the screen: without their first character.
Lines shown(const Lines& records) {
    Lines out;
    for (const std::string& r : records) out.push_back(r.empty() ? r : r.substr(1));
    return out;
}

// An AREA.PAR entry: the area name in columns 1-15, then the rest.
std::string entry(std::string name, std::string_view rest) {
    name.resize(15, ' ');
    return name + std::string(rest);
}

void write_area_par(const TempDir& dir, const Lines& records, const char* name = "AREA.PAR") {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    dir.write(name, text);
}

void write_pair(const TempDir& dir, const std::string& base, double lon0 = -100.0, double lat0 = 30.0,
                const PairDamage& damage = {}) {
    GridPair p;
    p.lon0 = lon0;
    p.lat0 = lat0;
    p.ncol = 24;
    p.nrow = 3;
    p.dlon = 0.5;
    p.dlat = 0.25;
    p.las = [](double lon, double lat) { return lon + lat; };
    write_grid_pair(dir.file(base), p, damage);
}

const std::string RULE = " " + std::string(79, '=');

const Lines OPENING = {
    " TRAVOK is now opening the files containing the gridded data.",
    " The areas listed below may be used for datum conversions.",
};
const Lines AREA_PAR_HEADER = {"", "      Data Grids named in the AREA.PAR file", "   #  AREA NAME      LOCATION", RULE};
const Lines DEFAULT_HEADER = {"", "      Default Data Grids", "   #  AREA NAME", RULE};
const Lines PAUSE = {"", "  (Hit RETURN to continue.)", "\f"};

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string box_text(std::string_view s) { return "     " + std::string(s); }
std::string box_name(std::string_view s) { return "      '" + std::string(s) + "'"; }

struct Loaded {
    bool NOGRID = false;
    Lines screen;
};

Loaded load(ConsoleShared& con) {
    Loaded r;
    LOADGR(con.sh, r.NOGRID);
    r.screen = con.take_screen();
    return r;
}

TEST(Catalog, NoAreaEndsTheRun) {
    TempDir dir;
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    EXPECT_TRUE(r.NOGRID);
    EXPECT_EQ(con.sh.areas.ARCNT, 0);
    // Without AREA.PAR no list header is shown; the default header always is.
    EXPECT_EQ(r.screen, shown(OPENING + DEFAULT_HEADER + PAUSE +
                              Lines{"", " ******* ERROR *********", " No grid files were opened -- program ending!"}));
    // Spelled out once as the user sees it.
    EXPECT_EQ(r.screen[0], "TRAVOK is now opening the files containing the gridded data.");
    EXPECT_EQ(r.screen[7], " (Hit RETURN to continue.)");
}

TEST(Catalog, EndOfKeyboardAtThePauseStopsTheRun) {
    TempDir dir;
    ConsoleShared con(dir, "");
    bool NOGRID = false;
    EXPECT_THROW(LOADGR(con.sh, NOGRID), Stop);
}

TEST(Catalog, AreaParEntriesCommentsAndBlankLines) {
    TempDir dir;
    write_pair(dir, "one");
    write_pair(dir, "two", -90.0, 40.0);
    write_area_par(dir, {
        "* Areas for the catalog test   ",
        entry("First area", "one"),
        "",
        "   ",
        entry("Second area", "   , two,  more words   "),
    });
    ConsoleShared con(dir, "x\n");
    const Loaded r = load(con);
    EXPECT_FALSE(r.NOGRID);
    EXPECT_EQ(r.screen, shown(OPENING + AREA_PAR_HEADER +
                              Lines{"     * Areas for the catalog test",
                                    "   1  First area     one",
                                    "  ",
                                    "  ",
                                    "   2  Second area       , two,  more words"} +
                              DEFAULT_HEADER + PAUSE));

    const AreaTable& t = con.sh.areas;
    ASSERT_EQ(t.ARCNT, 2);
    const Area& a = t.area[1];
    EXPECT_EQ(a.ARNAME.str(), "Second area    ");
    EXPECT_EQ(a.grid->ARXMIN, -90.0);
    EXPECT_EQ(a.grid->ARXMAX, -90.0 + 23 * 0.5);
    EXPECT_EQ(a.grid->ARYMIN, 40.0);
    EXPECT_EQ(a.grid->ARYMAX, 40.5);
    EXPECT_EQ(a.grid->ARDX, 0.5);
    EXPECT_EQ(a.grid->ARDY, 0.25);
    EXPECT_EQ(a.grid->ARNCOL, 24);
    EXPECT_EQ(a.grid->nrow, 3);
    ASSERT_EQ(a.grid->las.size(), 72u);
    EXPECT_EQ(a.grid->las[24 + 1], -90.0f + 0.5f + 40.25f);  // node (2, 2)

    // Area k reads on units 2k+9 and 2k+10, which stay open for the run.
    EXPECT_EQ((std::vector<int>(con.sh.ch.IUGRID.begin(), con.sh.ch.IUGRID.begin() + 4)),
              (std::vector<int>{11, 12, 13, 14}));
    for (int unit : {11, 12, 13, 14}) EXPECT_TRUE(con.sh.io.is_open(unit)) << unit;
    EXPECT_EQ(con.sh.io.name_of(13), "two.las");
    EXPECT_TRUE(con.sh.io.is_open(103));  // AREA.PAR stays open too
}

TEST(Catalog, TheFiveBoxes) {
    TempDir dir;
    write_pair(dir, "good");
    write_pair(dir, "nolat");
    ASSERT_TRUE(std::filesystem::remove(dir.file("nolat.las")));
    write_pair(dir, "nolon");
    ASSERT_TRUE(std::filesystem::remove(dir.file("nolon.los")));
    PairDamage short_las, one_bit;
    short_las.las = GridDamage::short_file;
    one_bit.los_header = [](GridHeader& h) { h.RAUX = std::nextafter(0.0f, 1.0f); };
    write_pair(dir, "short", -100.0, 30.0, short_las);
    write_pair(dir, "differ", -100.0, 30.0, one_bit);
    write_pair(dir, "folder");
    ASSERT_TRUE(std::filesystem::remove(dir.file("folder.las")));
    ASSERT_EQ(::mkdirat(dir.fd(), "folder.las", 0755), 0);
    const std::string rec_a = entry("Absent", "absent");
    const std::string rec_e = entry("Good again", "good");
    write_area_par(dir, {
        entry("Good", "good"),
        rec_a,
        entry("No lat", "nolat"),
        entry("No lon", "nolon"),
        entry("Short", "short"),
        entry("Differ", "differ"),
        rec_e,
        entry("Folder", "folder"),
    });
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    EXPECT_EQ(con.sh.areas.ARCNT, 1);

    const std::string WARN = " *********** WARNING ***********";
    const std::string WEND = " *******************************";
    const std::string ERR = " *********** ERROR ***********";
    const std::string EEND = " *****************************";
    const Lines want = OPENING + AREA_PAR_HEADER + Lines{"   1  Good           good"} +
        // A: both files missing.
        Lines{"", box_text(WARN), box_text(" The grid files"), box_name("absent.las"), box_name("absent.los"),
              box_text(" from record:"), box_name("Absent         absent"), box_text(" do not exist!"), box_text(WEND), ""} +
        // B: the latitude file missing, the longitude file there.
        Lines{"", box_text(WARN), box_text(" The grid file"), box_name("nolat.las"), box_text(" from record:"),
              box_name("No lat         nolat"), box_text(" does not exist!  However, the grid file"),
              box_name("nolat.los"), box_text(" does exist!"), box_text(WEND), ""} +
        // B the other way round.
        Lines{"", box_text(WARN), box_text(" The grid file"), box_name("nolon.los"), box_text(" from record:"),
              box_name("No lon         nolon"), box_text(" does not exist!  However, the grid file"),
              box_name("nolon.las"), box_text(" does exist!"), box_text(WEND), ""} +
        // C: a file too short for its header.
        Lines{"", box_text(WARN), box_text(" The grid file"), box_name("short.las"), box_text(" and/or grid file"),
              box_name("short.los"), box_text(" from record:"), box_name("Short          short"),
              "      cannot be opened!  These files will be ignored.         5", box_text(WEND), ""} +
        // D: headers one bit apart in RAUX.
        Lines{"", box_text(ERR), box_text(" The header information in grid files"), box_name("differ.las"),
              box_text(" and"), box_name("differ.los"),
              "      do not agree!  One or both of these files must be corrupted.",
              box_text(" These files will be ignored."), box_text(EEND), ""} +
        // E: the same base name again.
        Lines{"", box_text(ERR), box_text(" The grid file"), box_name("good.las"), box_text(" and the grid file"),
              box_name("good.los"), "      have already been opened!  These files will not be reopened.",
              box_text(EEND), ""} +
        // C with the status of a directory.
        Lines{"", box_text(WARN), box_text(" The grid file"), box_name("folder.las"), box_text(" and/or grid file"),
              box_name("folder.los"), box_text(" from record:"), box_name("Folder         folder"),
              "      cannot be opened!  These files will be ignored.        21", box_text(WEND), ""} +
        DEFAULT_HEADER + PAUSE;
    EXPECT_EQ(r.screen, shown(want));

    // Refused pairs leave nothing open; the accepted one keeps its files.
    EXPECT_TRUE(con.sh.io.is_open(11));
    EXPECT_TRUE(con.sh.io.is_open(12));
    for (int unit = 13; unit <= 26; ++unit) EXPECT_FALSE(con.sh.io.is_open(unit)) << unit;
}

TEST(Catalog, OnlyEightEntriesCountAcceptedOrRefused) {
    TempDir dir;
    Lines par;
    par.push_back(entry("Missing", "missing"));
    for (int k = 2; k <= 9; ++k) {
        write_pair(dir, "g" + std::to_string(k));
        par.push_back("* comment " + std::to_string(k));  // comments are no entries
        par.push_back(entry("Area " + std::to_string(k), "g" + std::to_string(k)));
    }
    write_area_par(dir, par);
    ConsoleShared con(dir, "\n");
    load(con);
    // Entry 1 refused, entries 2-8 accepted, the ninth never read.
    ASSERT_EQ(con.sh.areas.ARCNT, 7);
    EXPECT_EQ(con.sh.areas.area[6].ARNAME.str(), "Area 8         ");

    // All eight accepted: the default pass is not called at all.
    TempDir full;
    par.erase(par.begin());
    write_pair(full, "g1");
    par.insert(par.begin(), entry("Area 1", "g1"));
    for (int k = 2; k <= 9; ++k) write_pair(full, "g" + std::to_string(k));
    write_pair(full, "conus");
    write_area_par(full, par);
    ConsoleShared con8(full, "\n");
    const Loaded r = load(con8);
    EXPECT_EQ(con8.sh.areas.ARCNT, 8);
    EXPECT_EQ(con8.sh.areas.area[7].ARNAME.str(), "Area 8         ");
    const Lines tail(r.screen.end() - 4, r.screen.end());
    EXPECT_EQ(tail, shown(Lines{"   8  Area 8         g8"} + PAUSE));
}

TEST(Catalog, AnEntryWithoutAFileNameEndsTheList) {
    TempDir dir;
    write_pair(dir, "one");
    write_pair(dir, "O");
    write_area_par(dir, {
        entry("ABCDEFGHIJKLMNO", ""),  // nothing after column 15: its base name is "O"
        entry("Name only", ""),         // columns 15-80 blank: the list ends
        entry("Never read", "one"),
    });
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    ASSERT_EQ(con.sh.areas.ARCNT, 1);
    EXPECT_EQ(con.sh.areas.area[0].ARNAME.str(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(r.screen, shown(OPENING + AREA_PAR_HEADER + Lines{"   1  ABCDEFGHIJKLMNO"} + DEFAULT_HEADER + PAUSE));

    // The same name with no such files: box A, the entry counts all the same.
    TempDir empty;
    write_area_par(empty, {entry("ABCDEFGHIJKLMNO", "")});
    ConsoleShared con2(empty, "\n");
    const Loaded r2 = load(con2);
    EXPECT_EQ(r2.screen[9], box_name("O.las").substr(1));
    EXPECT_EQ(r2.screen[10], box_name("O.los").substr(1));
}

// An AREA.PAR that cannot be read ends the list quietly and the defaults are
// tried (it used to stop the whole run with a read-error report).
TEST(Catalog, AnUnreadableAreaParEndsTheListQuietly) {
    TempDir dir;
    // Reading this file from its start fails with an I/O error.
    const char* unreadable = "/proc/self/mem";
    char byte = 0;
    const int fd = ::open(unreadable, O_RDONLY);
    const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0;
    if (fd >= 0) ::close(fd);
    if (!fails) GTEST_SKIP() << unreadable << " does not give a read error here";
    std::filesystem::create_symlink(unreadable, dir.file("AREA.PAR"));
    write_pair(dir, "conus");
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    EXPECT_EQ(con.sh.areas.ARCNT, 1);
    EXPECT_EQ(r.screen, shown(OPENING + AREA_PAR_HEADER + DEFAULT_HEADER + Lines{"   1  Conus          "} + PAUSE));
}

TEST(Catalog, DefaultsFillTheTableAndSkipWhatIsOpenSilently) {
    TempDir dir;
    for (const char* base : {"conus", "hawaii", "prvi", "stlrnc", "stgeorge", "stpaul", "alaska", "x1", "x2"})
        write_pair(dir, base);
    // The lower-case name is tried when AREA.PAR is absent.
    write_area_par(dir, {entry("X one", "x1"), entry("Conus here", "conus"), entry("X two", "x2")}, "area.par");
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    ASSERT_EQ(con.sh.areas.ARCNT, 8);
    const Lines want = OPENING + AREA_PAR_HEADER +
        Lines{"   1  X one          x1", "   2  Conus here     conus", "   3  X two          x2"} +
        DEFAULT_HEADER +
        Lines{"   4  Hawaii         ", "   5  P.R. and V.I.  ", "   6  St. Lawrence I.", "   7  St. George I.  ",
              "   8  St. Paul I.    "} +
        PAUSE;
    EXPECT_EQ(r.screen, shown(want));
    EXPECT_EQ(con.sh.ch.IUGRID[15], 26);
    EXPECT_FALSE(con.sh.io.is_open_name("alaska.las"));
}

TEST(Catalog, DisagreeingDefaultPairIsAlwaysBoxed) {
    TempDir dir;
    PairDamage naux;
    naux.los_header = [](GridHeader& h) { h.NAUX = 1; };
    write_pair(dir, "conus", -100.0, 30.0, naux);
    write_pair(dir, "hawaii", -160.0, 18.0);
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);
    EXPECT_EQ(con.sh.areas.ARCNT, 1);
    const Lines want = OPENING + DEFAULT_HEADER +
        Lines{"", box_text(" *********** ERROR ***********"), box_text(" The header information in grid files"),
              box_name("conus.las"), box_text(" and"), box_name("conus.los"),
              "      do not agree!  One or both of these files must be corrupted.",
              box_text(" These files will be ignored."), box_text(" *****************************"), "",
              "   1  Hawaii         "} +
        PAUSE;
    EXPECT_EQ(r.screen, shown(want));
    // The refused pair's units went to the next area.
    EXPECT_EQ(con.sh.io.name_of(11), "hawaii.las");
}

// A pair in sparse files: the header and then a hole up to `size` bytes.
void write_sparse_pair(const TempDir& dir, const std::string& base, std::int32_t ncol, std::int32_t nrow,
                       long long size) {
    GridHeader h;
    h.NCOL = ncol;
    h.NROW = nrow;
    h.XORIG = -100.0f;
    h.YORIG = 30.0f;
    h.XSPACE = h.YSPACE = 0.001f;
    const std::vector<unsigned char> head = grid_header_bytes(h);
    for (const char* suffix : {".las", ".los"}) dir.sparse(base + suffix, std::string(head.begin(), head.end()), size);
}

// What is no regular file is refused before it is opened, with box C and
// status 29 (a FIFO, also through a link), so the start never waits on it. A
// pair too large to hold is refused before a row is read, with a box that is
// shown for a default area too. A huge file whose header asks for little opens.
TEST(Catalog, OtherKindsAndTooLargePairsAreRefusedBeforeTheirRowsAreRead) {
    TempDir dir;
    write_pair(dir, "piped");
    ASSERT_TRUE(std::filesystem::remove(dir.file("piped.las")));
    dir.fifo("piped.las");
    write_pair(dir, "linked");
    ASSERT_TRUE(std::filesystem::remove(dir.file("linked.los")));
    dir.symlink("linked.los", "piped.las");
    // 600 columns by 120,000 rows: 72 million nodes, every byte of them in the files.
    write_sparse_pair(dir, "huge", 600, 120000, 2404LL * 120001);
    write_sparse_pair(dir, "conus", 600, 120000, 2404LL * 120001);
    // Files of 100 GiB whose headers describe 24 columns by 3 rows.
    write_pair(dir, "hawaii");
    for (const char* f : {"hawaii.las", "hawaii.los"}) ASSERT_EQ(::truncate(dir.file(f).c_str(), 100LL << 30), 0);
    write_area_par(dir, {entry("Piped", "piped"), entry("Linked", "linked"), entry("Huge", "huge")});
    ConsoleShared con(dir, "\n");
    const Loaded r = load(con);

    const auto box_c = [](const std::string& base, const std::string& record) {
        return Lines{"", box_text(" *********** WARNING ***********"), box_text(" The grid file"), box_name(base + ".las"),
                     box_text(" and/or grid file"), box_name(base + ".los"), box_text(" from record:"), box_name(record),
                     "      cannot be opened!  These files will be ignored.        29",
                     box_text(" *******************************"), ""};
    };
    const auto too_large = [](const std::string& base) {
        return Lines{"", box_text(" *********** WARNING ***********"), box_text(" The grid files"), box_name(base + ".las"),
                     box_text(" and"), box_name(base + ".los"),
                     "      are too large!  They hold 72000000 nodes, TRAVOK at most 67108864.",
                     box_text(" These files will be ignored."), box_text(" *******************************"), ""};
    };
    const Lines want = OPENING + AREA_PAR_HEADER + box_c("piped", entry("Piped", "piped")) +
                       box_c("linked", entry("Linked", "linked")) + too_large("huge") + DEFAULT_HEADER +
                       too_large("conus") + Lines{"   1  Hawaii         "} + PAUSE;
    EXPECT_EQ(r.screen, shown(want));
    ASSERT_EQ(con.sh.areas.ARCNT, 1);
    EXPECT_EQ(con.sh.areas.area[0].grid->las.size(), 72u);
    for (int unit = 13; unit <= 26; ++unit) EXPECT_FALSE(con.sh.io.is_open(unit)) << unit;
}

TEST(Catalog, NegativeSpacingOpensWithItsEdgesCrossed) {
    TempDir dir;
    GridPair p;
    p.lon0 = -100.0;
    p.dlon = -0.5;
    write_grid_pair(dir.file("conus"), p);
    ConsoleShared con(dir, "\n");
    load(con);
    ASSERT_EQ(con.sh.areas.ARCNT, 1);
    const Area& a = con.sh.areas.area[0];
    EXPECT_EQ(a.grid->ARDX, 0.5);
    EXPECT_EQ(a.grid->ARXMAX, -111.0);
    EXPECT_LT(a.grid->ARXMAX, a.grid->ARXMIN);
}

}  // namespace
}  // namespace travok
