// travok-grid from-ntv2 and to-ntv2, run as a program: the mapping of NTv2
// nodes onto grid pairs (west/east, units, byte orders), the refusals, the
// byte-exact round trip, and a real NTv2 grid when one is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/console_shared.hpp"
#include "support/ntv2_fixture.hpp"
#include "support/process.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::Ntv2Fixture;
using test::Subgrid;
using test::ntv2_file;
using test::box;
using test::family;
using test::telling;
using test::ProcessResult;
using test::TempDir;
using Bytes = std::vector<unsigned char>;

ProcessResult grid_tool(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), TRAVOK_GRID_BIN);
    return test::run_process(dir, args);
}

std::vector<std::string> files_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_bytes(const TempDir& dir, const std::string& name, const Bytes& b) {
    dir.write(name, std::string(b.begin(), b.end()));
}

Bytes bytes_of(const TempDir& dir, const std::string& name) {
    const std::string s = dir.read(name);
    return Bytes(s.begin(), s.end());
}

GridFile read_grid(const TempDir& dir, const std::string& name) {
    ConsoleShared con(dir);
    GridFile g;
    EXPECT_EQ(read_grid_file(con.sh.io, 11, name, g), 0) << name;
    return g;
}

TEST(FromNtv2, NodesRunWestToEastFromTheSouthInEitherByteOrderAndUnit) {
    struct Case {
        bool big;
        const char* type;
        double per;  // arc-seconds per unit
    };
    const Case cases[] = {{false, "SECONDS", 1}, {true, "SECONDS", 1}, {false, "MINUTES", 60}, {true, "DEGREES", 3600}};
    for (const Case& tc : cases) {
        const std::string what = std::string(tc.big ? "big-endian " : "little-endian ") + tc.type;
        TempDir dir;
        Ntv2Fixture s;
        s.big_endian = tc.big;
        s.gs_type = tc.type;
        s.subgrids = {telling(tc.per)};
        write_bytes(dir, "t.gsb", ntv2_file(s));
        const ProcessResult p = grid_tool(dir, {"from-ntv2", "t.gsb", "t"});
        ASSERT_EQ(p.status, 0) << what << p.err;
        for (const char* file : {"t.las", "t.los"}) {
            const GridFile g = read_grid(dir, file);
            const GridHeader& h = g.header;
            EXPECT_EQ(h.NCOL, 25) << what;
            EXPECT_EQ(h.NROW, 3) << what;
            EXPECT_EQ(h.XORIG, -100.5f) << what;  // column 1 is the western edge, east-positive
            EXPECT_EQ(h.XSPACE, 0.25f) << what;
            EXPECT_EQ(h.YORIG, 30.0f) << what;
            EXPECT_EQ(h.YSPACE, 0.5f) << what;
            EXPECT_EQ(h.GTAG, "TELL    ") << what;
            EXPECT_EQ(h.GTITLE.substr(0, 31), "NTv2 subgrid TELL, OLD to NEW  ") << what;
            ASSERT_EQ(g.values.size(), 75u);
            const bool lat = std::string(file) == "t.las";
            for (int j = 1; j <= 3; ++j)
                for (int i = 1; i <= 25; ++i) {
                    const int c = 25 - i, r = j - 1;
                    const double want = lat ? 1000.0 * r + c : -(2000.0 * r + c);
                    const float got = g.values[static_cast<std::size_t>((j - 1) * 25 + (i - 1))];
                    if (tc.per == 1) {
                        ASSERT_EQ(got, static_cast<float>(want)) << what << " " << file << " " << i << "," << j;
                    } else {
                        ASSERT_NEAR(got, want, 1e-3) << what << " " << file << " " << i << "," << j;
                    }
                }
        }
    }
}

TEST(FromNtv2, WritesEverySubgridAsAPairAndTheAreaListWithChildrenFirst) {
    TempDir dir;
    write_bytes(dir, "m.gsb", ntv2_file(family()));
    const ProcessResult p = grid_tool(dir, {"from-ntv2", "m.gsb", "m"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    const auto list = p.out.find("* area list");
    ASSERT_NE(list, std::string::npos) << p.out;
    EXPECT_EQ(p.out.substr(list), "* area list lines (AREA.PAR), each child subgrid before its parent:\n"
                                  "GRAND          m_GRAND\n"
                                  "CHILD          m_CHILD\n"
                                  "SIB            m_SIB\n"
                                  "TOP            m_TOP\n"
                                  "X/Y            m_X_Y\n");
    EXPECT_EQ(test::lines_of(p.out.substr(0, list)).size(), 5u) << p.out;
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"m.gsb", "m_CHILD.las", "m_CHILD.los", "m_GRAND.las",
                                                       "m_GRAND.los", "m_SIB.las", "m_SIB.los", "m_TOP.las",
                                                       "m_TOP.los", "m_X_Y.las", "m_X_Y.los"}));
    const GridFile grand = read_grid(dir, "m_GRAND.los");
    EXPECT_EQ(grand.header.GTAG, "GRAND   ");
    EXPECT_EQ(grand.header.NCOL, 25);
    EXPECT_EQ(grand.header.XORIG, -98.5f);
    EXPECT_EQ(grand.values[0], -3.0f);

    // The lines as printed are an area list: the finest subgrid converts a
    // station, and a station outside every child gets the parent's shift.
    dir.write("AREA.PAR", p.out.substr(list));
    std::string stations;  // Free Format Type 1: the name in 40 columns, then latitude and longitude west
    for (const auto& [name, at] : {std::pair{"IN GRAND", "30.55 97.7"}, {"IN CHILD", "30.3 98"}, {"IN SIB", "30.6 95.5"},
                                   {"IN TOP", "30.9 97.7"}})
        stations += (std::string(name) + std::string(40, ' ')).substr(0, 40) + at + "\n";
    const ProcessResult run = test::run_process(dir, {TRAVOK_BIN, "-f", "1", "-q"}, stations);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> regions;
    for (const std::string& rec : test::records_of(run.out))
        if (const auto at = rec.find("Region: "); at != std::string::npos) regions.emplace_back(trimmed(std::string_view(rec).substr(at)));
    EXPECT_EQ(regions, (std::vector<std::string>{"Region: GRAND", "Region: CHILD", "Region: SIB", "Region: TOP"}));

    // One subgrid by name goes to BASE itself.
    ASSERT_EQ(grid_tool(dir, {"from-ntv2", "m.gsb", "one", "--subgrid", "SIB", "--title", "Mine"}).out.find("wrote one.las"), 0u);
    const GridFile one = read_grid(dir, "one.las");
    EXPECT_EQ(one.header.GTAG, "SIB     ");
    EXPECT_EQ(one.header.GTITLE, "Mine" + std::string(52, ' '));
    EXPECT_EQ(one.values[0], 4.0f);
    const ProcessResult none = grid_tool(dir, {"from-ntv2", "m.gsb", "x", "--subgrid", "NOPE"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "travok-grid from-ntv2: m.gsb: no subgrid is named 'NOPE'; the file holds 'CHILD', 'TOP', "
                        "'X/Y', 'GRAND', 'SIB'\n");
}

TEST(FromNtv2, SaysWhenAnAreaListCannotHoldEverySubgrid) {
    TempDir dir;
    Ntv2Fixture nine;
    for (int k = 0; k < 9; ++k) nine.subgrids.push_back(box("G" + std::to_string(k), "NONE", 100.5 - k, 94.5 - k, 30, 31, 0.25, 0.5, 1));
    write_bytes(dir, "nine.gsb", ntv2_file(nine));
    const ProcessResult p = grid_tool(dir, {"from-ntv2", "nine.gsb", "n"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(p.out.ends_with("G8             n_G8\n"
                                "* an area list opens 8 areas at most; travok -g nine.gsb opens all 9 subgrids\n"))
        << p.out;

    // A child too narrow for a pair: nothing is written, and the words say
    // how the subgrid can still be used.
    Ntv2Fixture narrow = family();
    narrow.subgrids[3].W_LONG = narrow.subgrids[3].E_LONG + 9 * narrow.subgrids[3].LONG_INC;
    write_bytes(dir, "narrow.gsb", ntv2_file(narrow));
    const ProcessResult q = grid_tool(dir, {"from-ntv2", "narrow.gsb", "w"});
    EXPECT_EQ(q.status, 1);
    EXPECT_EQ(q.err, "travok-grid from-ntv2: narrow.gsb: subgrid 'GRAND' has 10 columns; TRAVOK reads grids of at "
                     "least 23 columns (travok -g FILE.gsb opens it as it is)\n");
    EXPECT_EQ(files_in(dir).size(), 20u);  // the two files and the pairs of nine.gsb
}

// Overwrites the 8-byte value of record k (counted from 0) of the file, little-endian.
void set_value(Bytes& b, std::size_t record, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[16 * record + 8 + i] = static_cast<unsigned char>(v >> (8 * i));
}

TEST(FromNtv2, RefusesWhatItCannotReadAndWritesNothing) {
    const auto fixture = [](const std::function<void(Subgrid&)>& change = {}) {
        Ntv2Fixture s;
        s.subgrids = {telling()};
        if (change) change(s.subgrids[0]);
        return s;
    };
    const auto file = [](Ntv2Fixture s) { return ntv2_file(s); };
    const Bytes good = file(fixture());
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;  // what stderr says after "travok-grid from-ntv2: in.gsb: "
    };
    Bytes orec12 = good, srec10 = good, radians = good, bad_key = good, bad_last_key = good, truncated = good,
          cut_header = good;
    set_value(orec12, 0, 12);
    set_value(srec10, 1, 10);
    std::memcpy(&radians[16 * 3 + 8], "RADIANS ", 8);
    std::memcpy(&bad_key[176 + 16 * 4], "SOUTH   ", 8);
    std::memcpy(&bad_last_key[176 + 16 * 10], "GS_CNT  ", 8);
    truncated.resize(truncated.size() - 16 - 8);  // the END record and half of the last node
    cut_header.resize(176 + 100);
    Ntv2Fixture two = fixture();
    two.subgrids.push_back(telling());
    Bytes second_cut = file(two);
    second_cut.resize(good.size() - 16 + 50);
    const Case cases[] = {
        {"text", Bytes(300, 'x'), "not an NTv2 grid-shift file: record 1 of the overview should be NUM_OREC but is 'xxxxxxxx'"},
        {"too short", Bytes(good.begin(), good.begin() + 100), "not an NTv2 grid-shift file: 100 bytes are too few for its overview"},
        {"NUM_OREC 12", orec12, "not an NTv2 grid-shift file: NUM_OREC is not 11 in either byte order"},
        {"NUM_SREC 10", srec10, "cannot read this NTv2 file: its subgrid headers have 10 records, not 11"},
        {"GS_TYPE", radians, "unknown GS_TYPE 'RADIANS' (SECONDS, MINUTES or DEGREES)"},
        {"key", bad_key, "not an NTv2 grid-shift file: record 5 of the header of subgrid 1 of 1 should be S_LAT but is 'SOUTH'"},
        {"last key", bad_last_key, "not an NTv2 grid-shift file: record 11 of the header of subgrid 1 of 1 should be GS_COUNT but is 'GS_CNT'"},
        {"nodes cut", truncated, "the NTv2 file ends inside the nodes of subgrid 1 of 1 ('TELL')"},
        {"header cut", cut_header, "the NTv2 file ends inside the header of subgrid 1 of 1"},
        {"second header cut", second_cut, "the NTv2 file ends inside the header of subgrid 2 of 2"},
        {"count", file(fixture([](Subgrid& g) { g.count = 74; })),
         "subgrid 'TELL': GS_COUNT 74 is not the 25 columns by 3 rows of its edges and spacing"},
        {"narrow", file(fixture([](Subgrid& g) { g.W_LONG = g.E_LONG + 21 * g.LONG_INC; })),
         "subgrid 'TELL' has 22 columns; TRAVOK reads grids of at least 23 columns"},
        {"one row", file(fixture([](Subgrid& g) { g.N_LAT = g.S_LAT; })),
         "subgrid 'TELL' has a single row: no point could fall inside it"},
        {"no spacing", file(fixture([](Subgrid& g) { g.LONG_INC = 0; g.count = 75; })),
         "subgrid 'TELL': LAT_INC and LONG_INC must be positive"},
        {"NaN edge", file(fixture([](Subgrid& g) { g.S_LAT = std::nan(""); g.count = 75; })),
         "subgrid 'TELL': an edge or a spacing is not a number"},
        {"west of east", file(fixture([](Subgrid& g) { std::swap(g.W_LONG, g.E_LONG); g.count = 75; })),
         "subgrid 'TELL': its northern edge lies south of its southern edge or its western edge east of its "
         "eastern edge"},
        {"huge", file(fixture([](Subgrid& g) { g.LONG_INC = 1e-300; g.count = 75; })),
         "subgrid 'TELL': its edges and spacing give more nodes than GS_COUNT 75"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_bytes(dir, "in.gsb", c.bytes);
        dir.write("out.las", "an older file");
        const ProcessResult p = grid_tool(dir, {"from-ntv2", "in.gsb", "out"});
        EXPECT_EQ(p.status, 1) << c.what;
        EXPECT_EQ(p.err, "travok-grid from-ntv2: in.gsb: " + std::string(c.message) + "\n") << c.what;
        EXPECT_EQ(p.out, "") << c.what;
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.gsb", "out.las"})) << c.what;
        EXPECT_EQ(dir.read("out.las"), "an older file") << c.what;
    }

    TempDir dir;
    EXPECT_EQ(grid_tool(dir, {"from-ntv2", "absent.gsb", "out"}).err,
              "travok-grid from-ntv2: absent.gsb: the NTv2 file does not exist\n");
    // What is no regular file is refused before it is opened: a FIFO, also
    // behind a link, cannot make the tool wait, nor a device feed it without end.
    dir.fifo("fifo.gsb");
    dir.symlink("link.gsb", "fifo.gsb");
    ASSERT_EQ(::mkdirat(dir.fd(), "folder.gsb", 0755), 0);
    for (const auto& [name, kind] : {std::pair{"fifo.gsb", "FIFO"}, {"link.gsb", "FIFO"}, {"folder.gsb", "folder"}}) {
        const ProcessResult p = grid_tool(dir, {"from-ntv2", name, "out"});
        EXPECT_EQ(p.status, 1) << name;
        EXPECT_EQ(p.err, "travok-grid from-ntv2: " + std::string(name) + ": it is a " + kind + ", not a regular file\n");
    }
    for (const char* name : {"fifo.gsb", "link.gsb", "folder.gsb"}) std::filesystem::remove(dir.file(name));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"from-ntv2"}, {"from-ntv2", "a.gsb"}, {"from-ntv2", "a.gsb", "b", "c"}, {"from-ntv2", "a.gsb", "b", "--subgrid"},
             {"from-ntv2", "a.gsb", "b", "--bogus"}, {"from-ntv2", "a.gsb", "b", "--title", std::string(57, 'T')},
             {"to-ntv2", "a"}, {"to-ntv2", "a", "b.gsb", "--bogus"}}) {
        const ProcessResult p = grid_tool(dir, args);
        EXPECT_EQ(p.status, 2) << args.size() << " " << args.back();
        EXPECT_NE(p.err, "") << args.back();
    }
    EXPECT_TRUE(files_in(dir).empty());
}

// The END record is not needed: nodes that end exactly at the end of the file
// give the same pair as the whole file.
TEST(FromNtv2, AFileWhoseNodesEndAtItsEndConverts) {
    TempDir dir;
    Ntv2Fixture s;
    s.subgrids = {telling()};
    Bytes b = ntv2_file(s);
    write_bytes(dir, "whole.gsb", b);
    b.resize(b.size() - 16);
    write_bytes(dir, "no-end.gsb", b);
    const ProcessResult whole = grid_tool(dir, {"from-ntv2", "whole.gsb", "a"});
    const ProcessResult no_end = grid_tool(dir, {"from-ntv2", "no-end.gsb", "b"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(no_end.status, 0) << no_end.err;
    EXPECT_EQ(bytes_of(dir, "b.las"), bytes_of(dir, "a.las"));
    EXPECT_EQ(bytes_of(dir, "b.los"), bytes_of(dir, "a.los"));
}

TEST(FromNtv2, AFailedWriteLeavesNeitherFileNorATemporary) {
    TempDir dir;
    Ntv2Fixture s;
    s.subgrids = {telling()};
    write_bytes(dir, "in.gsb", ntv2_file(s));
    dir.write("out.las", "the user's own latitude file");
    // The longitude file cannot take its name: a folder stands there.
    ASSERT_EQ(::mkdirat(dir.fd(), "out.los", 0755), 0);
    const ProcessResult p = grid_tool(dir, {"from-ntv2", "in.gsb", "out"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "travok-grid from-ntv2: in.gsb: cannot write out.los: it is a folder, not a regular file\n");
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"in.gsb", "out.las", "out.los"}));
    EXPECT_EQ(dir.read("out.las"), "the user's own latitude file");
    // A folder that does not exist.
    const ProcessResult q = grid_tool(dir, {"from-ntv2", "in.gsb", "nowhere/out"});
    EXPECT_EQ(q.status, 1);
    EXPECT_NE(q.err.find("cannot write nowhere/out.las"), std::string::npos) << q.err;
}

// Sizes an NTv2 header claims are checked against the file's before what they
// describe is read: nodes beyond the end of a sparse file, and nodes within it
// but more than a pair may hold, are refused without reading a node.
TEST(FromNtv2, ClaimsOfAHeaderAreCheckedBeforeTheyAreRead) {
    Subgrid big = telling();
    big.W_LONG = big.E_LONG + 9999 * big.LONG_INC;
    big.N_LAT = big.S_LAT + 9999 * big.LAT_INC;
    big.count = 0;  // written without nodes; the claim follows
    Ntv2Fixture s;
    s.subgrids = {big};
    Bytes head = ntv2_file(s);
    head.resize(head.size() - 16);  // the END record goes with the nodes
    set_value(head, 11 + 10, 100000000);  // GS_COUNT: 10,000 by 10,000 nodes
    const std::string text(head.begin(), head.end());
    struct Case {
        long long size;
        const char* message;
    };
    const Case cases[] = {
        {1LL << 30, "the NTv2 file ends inside the nodes of subgrid 1 of 1 ('TELL')"},
        {352LL + 16 * 100000000 + 16, "subgrid 'TELL' has 100000000 nodes; TRAVOK holds at most 67108864 nodes of an area"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.sparse("big.gsb", text, c.size);
        const ProcessResult p = grid_tool(dir, {"from-ntv2", "big.gsb", "big"});
        EXPECT_EQ(p.status, 1) << c.size;
        EXPECT_EQ(p.err, "travok-grid from-ntv2: big.gsb: " + std::string(c.message) + "\n");
        EXPECT_LT(p.max_rss_kib, 100 * 1024) << c.size;
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"big.gsb"}));
    }
}

// Stations have north latitudes and west longitudes: a new pair of which no
// station can reach anything is written with a warning.
TEST(FromNtv2, WarnsWhenNoStationCanReachTheNewPair) {
    struct Case {
        const char* what;
        double west, south;  // degrees, the NTv2 way: longitude positive west
        const char* warning;
    };
    const Case cases[] = {
        {"west of Greenwich", 100.5, 30.0, ""},
        {"across Greenwich", 3.0, 30.0, ""},
        {"east of Greenwich", -5.0, 30.0, "it lies east of Greenwich"},
        {"south of the equator", 100.5, -10.0, "it lies south of the equator"},
    };
    for (const Case& c : cases) {
        Subgrid g = telling();
        g.W_LONG = c.west * 3600;
        g.E_LONG = g.W_LONG - 24 * g.LONG_INC;
        g.S_LAT = c.south * 3600;
        g.N_LAT = g.S_LAT + 2 * g.LAT_INC;
        Ntv2Fixture s;
        s.subgrids = {g};
        TempDir dir;
        write_bytes(dir, "in.gsb", ntv2_file(s));
        const ProcessResult p = grid_tool(dir, {"from-ntv2", "in.gsb", "out"});
        EXPECT_EQ(p.status, 0) << c.what;
        EXPECT_EQ(p.err, *c.warning ? "travok-grid from-ntv2: warning: stations (formats 1 to 3 and the dialogue) "
                                      "cannot reach the pair out: " +
                                          std::string(c.warning) +
                                          ", and stations give only north latitudes and west longitudes; the column "
                                          "formats, the library and the layers can\n"
                                    : "")
            << c.what;
        EXPECT_TRUE(dir.exists("out.las") && dir.exists("out.los")) << c.what;
    }
}

// Synthetic pairs, each unusual in its own way: the demo area, an origin and
// spacing that are no round numbers, a node that is no number, negative zero.
std::vector<GridPair> synthetic_pairs() {
    GridPair odd;
    odd.lon0 = -161.37;
    odd.lat0 = 18.123;
    odd.dlon = 1.0 / 12.0;
    odd.dlat = 1.0 / 24.0;
    odd.ncol = 31;
    odd.nrow = 7;
    odd.tag = "ODDGRID8";
    odd.las = [](double lon, double lat) { return lon * lat / 1000.0; };
    odd.los = [](double lon, double lat) {
        return lon < -160.0 && lat > 18.2 ? std::numeric_limits<double>::quiet_NaN() : -0.0;
    };
    return {synthetic_conus(), odd};
}

// The NTv2 value of record k (counted from 0) of the block at `at`, little-endian.
double real_at(const Bytes& b, std::size_t at, std::size_t k) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[at + 16 * k + 8 + i]) << (8 * i);
    return std::bit_cast<double>(v);
}
float float_at(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return std::bit_cast<float>(v);
}

TEST(Ntv2RoundTrip, ToNtv2ThenFromNtv2GivesThePairBackByteForByte) {
    for (const GridPair& pair : synthetic_pairs()) {
        TempDir dir;
        write_grid_pair(dir.file("syn"), pair);
        const ProcessResult to = grid_tool(dir, {"to-ntv2", "syn", "syn.gsb"});
        ASSERT_EQ(to.status, 0) << to.err;

        // The NTv2 file as other tools read it: seconds, longitudes positive west,
        // nodes from the south-east corner westward.
        const Bytes n = bytes_of(dir, "syn.gsb");
        const auto count = static_cast<std::size_t>(pair.ncol * pair.nrow);
        ASSERT_EQ(n.size(), 176 * 2 + 16 * count + 16);
        EXPECT_EQ(std::string(n.begin() + 176 * 2 + 16 * count, n.begin() + 176 * 2 + 16 * count + 8), "END     ");
        EXPECT_EQ(std::string(n.begin() + 176, n.begin() + 184), "SUB_NAME");
        const std::size_t sub = 176;
        const GridHeader h = pair_header(pair);
        EXPECT_EQ(real_at(n, sub, 4), static_cast<double>(h.YORIG) * 3600);   // S_LAT
        EXPECT_EQ(real_at(n, sub, 7), -static_cast<double>(h.XORIG) * 3600);  // W_LONG
        EXPECT_EQ(real_at(n, sub, 9), static_cast<double>(h.XSPACE) * 3600);  // LONG_INC
        const GridFile las = read_grid(dir, "syn.las");
        // Node 1 is the pair's last column of row 1, node 2 the one west of it.
        EXPECT_EQ(float_at(n, 352), las.values[static_cast<std::size_t>(pair.ncol - 1)]);
        EXPECT_EQ(float_at(n, 352 + 16), las.values[static_cast<std::size_t>(pair.ncol - 2)]);

        ASSERT_EQ(grid_tool(dir, {"from-ntv2", "syn.gsb", "back", "--title", pair.title}).status, 0);
        for (const char* suffix : {".las", ".los"}) {
            EXPECT_EQ(bytes_of(dir, std::string("back") + suffix), bytes_of(dir, std::string("syn") + suffix))
                << pair.tag << suffix;
        }
        // Without a title the header tells where the pair came from; nothing else differs.
        ASSERT_EQ(grid_tool(dir, {"from-ntv2", "syn.gsb", "plain"}).status, 0);
        const Bytes plain = bytes_of(dir, "plain.las"), orig = bytes_of(dir, "syn.las");
        EXPECT_EQ(std::string(plain.begin(), plain.begin() + 56),
                  ("NTv2 subgrid " + std::string(trimmed(h.GTAG)) + ", NAD27 to NAD83").append(56, ' ').substr(0, 56));
        EXPECT_TRUE(std::equal(plain.begin() + 56, plain.end(), orig.begin() + 56, orig.end())) << pair.tag;
    }
}

TEST(ToNtv2, RefusesPairsTravokDoesNotOpenOrNtv2CannotHold) {
    TempDir dir;
    GridPair p;
    p.ncol = 30;
    p.nrow = 3;
    write_grid_pair(dir.file("differ"), p, PairDamage{.los_header = [](GridHeader& h) { h.RAUX = 1.0f; }});
    GridPair westward = p;
    westward.dlon = -0.5;
    write_grid_pair(dir.file("westward"), westward);
    GridPair flat = p;
    flat.nrow = 1;
    write_grid_pair(dir.file("flat"), flat);

    const ProcessResult differ = grid_tool(dir, {"to-ntv2", "differ", "out.gsb"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_TRUE(differ.err.starts_with("travok-grid to-ntv2: TRAVOK does not open the pair differ:\n\n"
                                       "     *********** ERROR ***********\n"))
        << differ.err;
    EXPECT_NE(differ.err.find("     do not agree!  One or both of these files must be corrupted.\n"), std::string::npos)
        << differ.err;
    EXPECT_NE(grid_tool(dir, {"to-ntv2", "absent", "out.gsb"}).err.find(" do not exist!"), std::string::npos);
    EXPECT_EQ(grid_tool(dir, {"to-ntv2", "westward", "out.gsb"}).err,
              "travok-grid to-ntv2: the pair westward has a spacing that is not positive; NTv2 has no such grid\n");
    EXPECT_EQ(grid_tool(dir, {"to-ntv2", "flat", "out.gsb"}).err,
              "travok-grid to-ntv2: the pair flat has fewer than 2 rows: it holds no cell\n");
    EXPECT_FALSE(dir.exists("out.gsb"));
}

// A target that is no regular file is refused and left as it is: a FIFO, and
// a device node (made here when the test may).
TEST(ToNtv2, LeavesATargetOfAnotherKindAlone) {
    TempDir dir;
    write_grid_pair(dir.file("syn"), synthetic_conus());
    dir.fifo("fifo.gsb");
    const bool device = dir.device("device.gsb");
    for (const auto& [name, kind] : {std::pair{"fifo.gsb", "FIFO"}, {"device.gsb", "device"}}) {
        if (!device && std::string(kind) == "device") continue;
        const ProcessResult p = grid_tool(dir, {"to-ntv2", "syn.las", name});
        EXPECT_EQ(p.status, 1) << name;
        EXPECT_EQ(p.err, "travok-grid to-ntv2: cannot write " + std::string(name) + ": it is a " + kind +
                             ", not a regular file\n");
        EXPECT_EQ(p.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo.gsb")));
    if (device) {
        EXPECT_TRUE(std::filesystem::is_character_file(dir.file("device.gsb")));
    }
    EXPECT_EQ(files_in(dir).size(), device ? 4u : 3u);
    if (!device) GTEST_SKIP() << "the device case needs privileges to make a device node";
}

// An output that is one of the command's inputs, however it is named, is
// refused before anything is written: `to-ntv2 p p.las` used to replace the
// pair's latitude file with NTv2 bytes and end with status 0.
TEST(Ntv2Commands, AnOutputThatIsAnInputIsRefusedAndNothingIsTouched) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // what stderr says after "travok-grid "
    };
    const Case cases[] = {
        {{"to-ntv2", "p", "p.las"}, "to-ntv2: cannot write p.las: it is the input p.las"},
        {{"to-ntv2", "p.las", "./p.los"}, "to-ntv2: cannot write ./p.los: it is the input p.los"},
        {{"to-ntv2", "p", "hard.gsb"}, "to-ntv2: cannot write hard.gsb: it is the input p.las"},
        {{"to-ntv2", "p", "link.gsb"}, "to-ntv2: cannot write link.gsb: it is the input p.los"},
        {{"from-ntv2", "q.las", "q"}, "from-ntv2: q.las: cannot write q.las: it is the input q.las"},
        {{"from-ntv2", "./q.las", "q.los"}, "from-ntv2: ./q.las: cannot write q.las: it is the input ./q.las"},
        {{"from-ntv2", "q.las", "r"}, "from-ntv2: q.las: cannot write r.los: it is the input q.las"},
        {{"from-ntv2", "q.las", "s"}, "from-ntv2: q.las: cannot write s.las: it is the input q.las"},
    };
    Ntv2Fixture ntv2;
    ntv2.subgrids = {telling()};
    for (const Case& c : cases) {
        TempDir dir;
        write_grid_pair(dir.file("p"), synthetic_conus());
        write_bytes(dir, "q.las", ntv2_file(ntv2));
        ASSERT_EQ(::link(dir.file("p.las").c_str(), dir.file("hard.gsb").c_str()), 0);
        dir.symlink("link.gsb", "p.los");
        ASSERT_EQ(::link(dir.file("q.las").c_str(), dir.file("r.los").c_str()), 0);
        dir.symlink("s.las", "q.las");
        std::vector<std::pair<std::string, std::string>> before;
        for (const std::string& name : files_in(dir)) before.emplace_back(name, dir.read(name));
        const ProcessResult p = grid_tool(dir, c.args);
        EXPECT_EQ(p.status, 1) << c.message;
        EXPECT_EQ(p.err, "travok-grid " + std::string(c.message) + "\n");
        EXPECT_EQ(p.out, "") << c.message;
        std::vector<std::pair<std::string, std::string>> after;
        for (const std::string& name : files_in(dir)) after.emplace_back(name, dir.read(name));
        EXPECT_EQ(after, before) << c.message;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gsb"))) << c.message;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file("s.las"))) << c.message;
    }
}

// A real national grid: the French NTv2 grid of Debian's proj-data, when
// installed. Its western part lies west of Greenwich, where TRAVOK takes
// stations; a station on a node gets that node's shifts.
TEST(FromNtv2, ARealGridConvertsAStationOnOneOfItsNodes) {
    const std::string gsb = "/usr/share/proj/ntf_r93.gsb";
    if (!std::filesystem::exists(gsb)) GTEST_SKIP() << gsb << " is not installed (Debian package proj-data)";
    TempDir dir;
    const ProcessResult p = grid_tool(dir, {"from-ntv2", gsb, "france"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(grid_tool(dir, {"info", "france"}).status, 0);

    // The node 110 columns west of the eastern edge (10 E) and 70 rows north of
    // the southern edge (41 N): 1 W, 48 N.
    std::ifstream in(gsb, std::ios::binary);
    const Bytes n((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(n.size(), 352u + 16 * 156 * 111);
    ASSERT_EQ(real_at(n, 176, 4), 41.0 * 3600);   // S_LAT
    ASSERT_EQ(real_at(n, 176, 6), -10.0 * 3600);  // E_LONG
    ASSERT_EQ(real_at(n, 176, 8), 0.1 * 3600);    // LAT_INC
    ASSERT_EQ(real_at(n, 176, 9), 0.1 * 3600);    // LONG_INC
    const std::size_t node = 352 + 16 * (70 * 156 + 110);
    const double lat_shift = float_at(n, node), lon_shift = float_at(n, node + 4);

    dir.write("AREA.PAR", "France         france\n");
    const ProcessResult run = test::run_process(dir, {TRAVOK_BIN}, "\n\n\ny\n\nn\nNODE\n48\n1\nn\n");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string report = dir.read("travok.out");
    const auto at = report.find("NAD 83 - NAD 27 shift values:");
    ASSERT_NE(at, std::string::npos) << report;
    double dlat = 0, dlon = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + at + 30, "%lf %lf", &dlat, &dlon), 2);
    EXPECT_NEAR(dlat, lat_shift, 0.6e-5);
    EXPECT_NEAR(dlon, lon_shift, 0.6e-5);
    EXPECT_NE(report.find("Region: France"), std::string::npos);
}

// The French grid crosses Greenwich: a NAD 83 station a hair west of it
// whose NAD 27 position lies a hair east reads 359.99... degrees west.
TEST(FromNtv2, ARealGridAcrossGreenwichCountsEastOnTo360) {
    const std::string gsb = "/usr/share/proj/ntf_r93.gsb";
    if (!std::filesystem::exists(gsb)) GTEST_SKIP() << gsb << " is not installed (Debian package proj-data)";
    TempDir dir;
    ASSERT_EQ(grid_tool(dir, {"from-ntv2", gsb, "france"}).status, 0);
    dir.write("AREA.PAR", "France         france\n");
    dir.write("TESLY", "42.6003831584 0.0003395155\n");
    const ProcessResult run = test::run_process(dir, {TRAVOK_BIN}, "\n\n\nn\n\ny\n\n2\n\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(test::records_of(dir.read("travok.out")).at(1).substr(0, 32), "  42.600400920   359.999597418  ");
}

}  // namespace
}  // namespace travok
