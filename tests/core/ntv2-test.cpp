// The core's reading of NTv2 files: every subgrid in the core's layout, the
// order in which areas are tried, and the words and statuses of failures.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/grid.hpp"
#include "support/ntv2_fixture.hpp"
#include "support/temp_dir.hpp"
#include "travok/travok.hpp"

namespace travok {
namespace {

using test::Ntv2Fixture;
using test::Subgrid;
using test::TempDir;

// The string is built from the byte range, not from a C string, so the zero bytes inside a binary
// NTv2 file do not cut it short.
void write_file(const TempDir& dir, const std::string& name, const Ntv2Fixture& s) {
    const std::vector<unsigned char> b = test::ntv2_file(s);
    dir.write(name, std::string(b.begin(), b.end()));
}

// Only the name and the parent differ from the fixture's telling subgrid, so subgrids made here
// share one area, and a test can tell them apart by name alone.
Subgrid named(const std::string& name, const std::string& parent) {
    Subgrid g = test::telling();
    g.name = name;
    g.parent = parent;
    return g;
}

std::vector<std::string> names_of(const std::vector<core::Grid>& grids) {
    std::vector<std::string> names;
    for (const core::Grid& g : grids) names.push_back(g.name);
    return names;
}

// Within each top-level subgrid, depth first, each child before its parent;
// the top-level subgrids in file order.
TEST(ReadNtv2Grids, PutsEveryChildBeforeItsParent) {
    TempDir dir;
    Ntv2Fixture s;
    // The file order mixes the families on purpose: B1 stands before its parent A, and "none" in
    // lower case marks a top level as "NONE" does. A is the first top-level subgrid: under B1 lies
    // C, under C lies D, so D, C, B1 come out, then B2, then A. Z follows with its child Y ahead
    // of it.
    s.subgrids = {named("B1", "A"), named("A", "NONE"), named("Z", "none"), named("C", "B1"), named("B2", "A"),
                  named("D", "C"), named("Y", "Z")};
    write_file(dir, "t.gsb", s);
    EXPECT_EQ(names_of(core::read_ntv2_grids(dir.file("t.gsb"))),
              (std::vector<std::string>{"D", "C", "B1", "B2", "A", "Y", "Z"}));
}

// Nodes from the south-west, columns eastward, arc-seconds, the longitude
// shift positive west, in either byte order and unit; edges in degrees east-positive.
TEST(ReadNtv2Grids, HoldsTheNodesFromTheSouthWestInSeconds) {
    struct Case {
        bool big;
        const char* type;
        // Arc-seconds in one unit of the file's type: 60 for minutes, 3600 for degrees.
        double per;
    };
    for (const Case& c : {Case{false, "SECONDS", 1}, Case{true, "MINUTES", 60}, Case{true, "DEGREES", 3600}}) {
        TempDir dir;
        Ntv2Fixture s;
        s.big_endian = c.big;
        s.gs_type = c.type;
        s.subgrids = {test::telling(c.per)};
        write_file(dir, "t.gsb", s);
        const std::vector<core::Grid> grids = core::read_ntv2_grids(dir.file("t.gsb"));
        ASSERT_EQ(grids.size(), 1u);
        const core::Grid& g = grids[0];
        EXPECT_EQ(g.name, "TELL");
        // The edges and spacings are all exact in binary, so they are compared without a
        // tolerance: the unit conversion may leave no rounding behind.
        EXPECT_EQ(g.ARXMIN, -100.5) << c.type;
        EXPECT_EQ(g.ARXMAX, -94.5) << c.type;
        EXPECT_EQ(g.ARYMIN, 30.0) << c.type;
        EXPECT_EQ(g.ARYMAX, 31.0) << c.type;
        EXPECT_EQ(g.ARDX, 0.25) << c.type;
        EXPECT_EQ(g.ARDY, 0.5) << c.type;
        // Six degrees at 0.25 make 24 steps and so 25 columns; one degree at 0.5 makes 3 rows.
        // These checks are fatal because the loops below index by those sizes.
        ASSERT_EQ(g.ARNCOL, 25);
        ASSERT_EQ(g.nrow, 3);
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 25; ++i) {
                // The expected values count columns from the east edge, while the core counts from
                // the west. For i = 1, j = 2 the index is 25, c_east is 24 and r is 1, so las must
                // be 1024 and los -2024.
                const int c_east = 25 - i, r = j - 1;
                const std::size_t at = static_cast<std::size_t>((j - 1) * 25 + (i - 1));
                ASSERT_NEAR(g.las[at], 1000.0 * r + c_east, 1e-3) << c.type << " " << i << "," << j;
                ASSERT_NEAR(g.los[at], -(2000.0 * r + c_east), 1e-3) << c.type << " " << i << "," << j;
            }
    }
}

TEST(ReadNtv2Grids, RefusesWithTheWordsAndTheStatusOfTheFailure) {
    TempDir dir;
    // Returns the message without its leading path, paired with the status. A file that is read
    // after all records a failure and yields an empty pair, so the remaining checks still run.
    const auto failure = [&](const std::string& name) {
        try {
            core::read_ntv2_grids(dir.file(name));
        } catch (const Error& e) {
            const std::string words = e.what();
            const std::string prefix = dir.file(name) + ": ";
            EXPECT_TRUE(words.starts_with(prefix)) << words;
            // The prefix check above is not fatal, so a message without the prefix is kept whole
            // here; substr would throw if it were shorter than the prefix.
            return std::pair{words.substr(words.starts_with(prefix) ? prefix.size() : 0), e.status()};
        }
        ADD_FAILURE() << name << " was read";
        return std::pair{std::string(), 0};
    };
    struct Case {
        const char* what;
        std::vector<Subgrid> subgrids;
        const char* words;
    };
    Subgrid column = named("THIN", "NONE");
    // With the west edge moved onto the east one, the subgrid has no width and a single column.
    column.W_LONG = column.E_LONG;
    const Case cases[] = {
        {"orphan", {named("A", "NONE"), named("B", "GONE")},
         "subgrid 'B' names the parent 'GONE', which the file does not hold"},
        {"twins", {named("A", "NONE"), named("A", "NONE")}, "two subgrids are named 'A': a child could not tell its parent"},
        {"circle", {named("A", "NONE"), named("B", "C"), named("C", "B")},
         "the parents of subgrid 'B' never lead to a subgrid of parent NONE"},
        {"one column", {column}, "subgrid 'THIN' has a single column: no point could fall inside it"},
    };
    for (const Case& c : cases) {
        Ntv2Fixture s;
        s.subgrids = c.subgrids;
        write_file(dir, "bad.gsb", s);
        EXPECT_EQ(failure("bad.gsb"), (std::pair{std::string(c.words), 5})) << c.what;
    }
    dir.write("text.gsb", std::string(300, 'x'));
    EXPECT_EQ(failure("text.gsb").second, 5);
    EXPECT_EQ(failure("absent.gsb"), (std::pair{std::string("the NTv2 file does not exist"), ENOENT}));
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that simply opened it would hang the test.
    dir.fifo("fifo.gsb");
    EXPECT_EQ(failure("fifo.gsb"), (std::pair{std::string("it is a FIFO, not a regular file"), ESPIPE}));
    ASSERT_EQ(::mkdirat(dir.fd(), "folder.gsb", 0755), 0);
    EXPECT_EQ(failure("folder.gsb"), (std::pair{std::string("it is a folder, not a regular file"), EISDIR}));
}

}  // namespace
}  // namespace travok
