// Shift-grid files: the header layout, the rows in memory, and the files
// refused at open.

#include "system/grid_units.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "system/grid_writer.hpp"
#include "support/console_shared.hpp"
#include "system/file_access.hpp"

namespace travok {
namespace {

using test::ConsoleShared;
using test::TempDir;

GridHeader small_header(std::int32_t ncol = 23, std::int32_t nrow = 3) {
    GridHeader h;
    h.GTITLE = "test grid";
    h.GTAG = "TAG";
    h.NCOL = ncol;
    h.NROW = nrow;
    h.NAUX = 7;
    h.XORIG = -100.0f;
    h.XSPACE = 0.25f;
    h.YORIG = 30.0f;
    h.YSPACE = 0.5f;
    h.RAUX = 1.5f;
    return h;
}

// Values that tell every node apart: 1000 per row plus the column.
float by_node(std::int32_t i, std::int32_t j) { return static_cast<float>(1000 * j + i); }

TEST(GridFile, HeaderFieldsAreLittleEndianAtTheirOffsets) {
    const std::vector<unsigned char> b = grid_file_bytes(small_header(), by_node);
    ASSERT_EQ(b.size(), 4u * 24u * 4u);  // L * (NROW + 1)
    EXPECT_EQ(std::string(b.begin(), b.begin() + 9), "test grid");
    EXPECT_EQ(b[55], ' ');  // the title is padded with blanks
    EXPECT_EQ(std::string(b.begin() + 56, b.begin() + 64), "TAG     ");
    EXPECT_EQ(b[64], 23);  // NCOL, low byte first
    EXPECT_EQ(b[65], 0);
    EXPECT_EQ(b[72], 7);   // NAUX
    // XORIG = -100.0f = 0xC2C80000, low byte first.
    EXPECT_EQ(b[76], 0x00);
    EXPECT_EQ(b[78], 0xC8);
    EXPECT_EQ(b[79], 0xC2);

    const GridHeader h = parse_grid_header(b);
    EXPECT_EQ(h.NCOL, 23);
    EXPECT_EQ(h.NROW, 3);
    EXPECT_EQ(h.NAUX, 7);
    EXPECT_EQ(h.XORIG, -100.0f);
    EXPECT_EQ(h.XSPACE, 0.25f);
    EXPECT_EQ(h.YORIG, 30.0f);
    EXPECT_EQ(h.YSPACE, 0.5f);
    EXPECT_EQ(h.RAUX, 1.5f);
    EXPECT_EQ(h.GTAG, "TAG     ");
}

TEST(GridFile, ReadsEveryRowIntoMemoryIgnoringPaddingAndLeadingWords) {
    TempDir dir;
    std::vector<unsigned char> b = grid_file_bytes(small_header(30, 3), by_node);
    // Padding of record 1 and the leading word of each row are never interpreted.
    const std::size_t L = 4 * 31;
    for (std::size_t k = GRID_HEADER_BYTES; k < L; ++k) b[k] = 0xAB;
    for (std::size_t j = 1; j <= 3; ++j)
        for (std::size_t k = 0; k < 4; ++k) b[j * L + k] = 0xFF;
    write_file_whole(dir.file("g.las"), b);

    ConsoleShared con(dir);
    GridFile g;
    ASSERT_EQ(read_grid_file(con.sh.io, 11, "g.las", g), 0);
    EXPECT_TRUE(con.sh.io.is_open(11));  // kept open for the run
    EXPECT_EQ(g.rows, 3);
    ASSERT_EQ(g.values.size(), 90u);
    EXPECT_EQ(g.values[0], 1001.0f);          // row 1 column 1: record 2, not the header
    EXPECT_EQ(g.values[29], 1030.0f);         // row 1 column 30
    EXPECT_EQ(g.values[2 * 30 + 4], 3005.0f); // row 3 column 5
}

TEST(GridFile, RefusedFilesAndTheirStatus) {
    TempDir dir;
    struct Case {
        const char* what;
        GridHeader header;
        GridDamage damage;
        int status;
    };
    GridHeader narrow = small_header(22, 3);
    GridHeader negative_ncol = small_header(-5, 3);
    const Case cases[] = {
        {"shorter than the header", small_header(), GridDamage::short_file, GRID_DAMAGED},
        {"last row cut short", small_header(), GridDamage::truncated_rows, GRID_DAMAGED},
        {"NCOL below 23", narrow, GridDamage::none, GRID_DAMAGED},
        {"NCOL negative", negative_ncol, GridDamage::none, GRID_DAMAGED},
    };
    for (const Case& c : cases) {
        write_grid_file(dir.file("bad.las"), c.header, by_node, c.damage);
        ConsoleShared con(dir);
        GridFile g;
        EXPECT_EQ(read_grid_file(con.sh.io, 11, "bad.las", g), c.status) << c.what;
        EXPECT_FALSE(con.sh.io.is_open(11)) << c.what;
    }
    // Headers promising far more rows or columns than the file holds, or both
    // at INT32_MAX: no product of the sizes may overflow on the way to the refusal.
    for (const std::vector<std::size_t>& offsets : std::vector<std::vector<std::size_t>>{{64}, {68}, {64, 68}}) {
        std::vector<unsigned char> b = grid_file_bytes(small_header(), by_node);
        for (const std::size_t offset : offsets) {
            b[offset] = b[offset + 1] = b[offset + 2] = 0xFF;
            b[offset + 3] = 0x7F;  // INT32_MAX
        }
        write_file_whole(dir.file("wild.las"), b);
        ConsoleShared con(dir);
        GridFile g;
        EXPECT_EQ(read_grid_file(con.sh.io, 11, "wild.las", g), GRID_DAMAGED) << offsets.size() << " " << offsets[0];
    }

    // Sparse files: one whose header claims more rows than it holds, and one
    // that holds all its header claims, more nodes than a pair may have.
    const auto header_bytes = [](std::int32_t ncol, std::int32_t nrow) {
        const std::vector<unsigned char> head = grid_header_bytes(small_header(ncol, nrow));
        return std::string(head.begin(), head.end());
    };
    dir.sparse("claims.las", header_bytes(600, 1000000), 1LL << 30);
    dir.sparse("huge.las", header_bytes(600, 120000), 2404LL * 120001);
    {
        ConsoleShared con(dir);
        GridFile g;
        EXPECT_EQ(read_grid_file(con.sh.io, 11, "claims.las", g), GRID_DAMAGED);
        EXPECT_EQ(read_grid_file(con.sh.io, 11, "huge.las", g), EFBIG);
        EXPECT_FALSE(con.sh.io.is_open(11));
        EXPECT_TRUE(g.values.empty());
    }
    // The limit itself: 8192 by 8192 nodes open, 8065 by 8321 (one node more) do not.
    dir.sparse("limit.las", header_bytes(8192, 8192), 4LL * 8193 * 8193);
    dir.sparse("over.las", header_bytes(8065, 8321), 4LL * 8066 * 8322);
    {
        ConsoleShared con(dir);
        GridFile g;
        EXPECT_EQ(read_grid_file(con.sh.io, 11, "over.las", g), EFBIG);
        ASSERT_EQ(read_grid_file(con.sh.io, 11, "limit.las", g), 0);
        EXPECT_EQ(g.values.size(), std::size_t{1} << 26);
    }

    // Kinds that are no regular file are refused before they are opened.
    ASSERT_EQ(::mkdirat(dir.fd(), "folder.las", 0755), 0);
    dir.fifo("fifo.las");
    dir.symlink("link.las", "fifo.las");
    ConsoleShared con(dir);
    GridFile g;
    EXPECT_EQ(read_grid_file(con.sh.io, 11, "folder.las", g), EISDIR);
    EXPECT_EQ(EISDIR, 21);
    EXPECT_EQ(read_grid_file(con.sh.io, 11, "fifo.las", g), NOT_REGULAR);
    EXPECT_EQ(read_grid_file(con.sh.io, 11, "link.las", g), NOT_REGULAR);
    EXPECT_EQ(read_grid_file(con.sh.io, 11, "absent.las", g), ENOENT);
}

TEST(GridFile, OpensBeyondSixHundredColumnsAndBelowTwoRows) {
    TempDir dir;
    write_grid_file(dir.file("wide.las"), small_header(700, 2), by_node);
    write_grid_file(dir.file("flat.las"), small_header(23, 1), by_node);
    write_grid_file(dir.file("none.las"), small_header(23, -4), by_node);
    // A file longer than its rows is not damaged; of a sparse file of 100 GiB
    // only the bytes its header describes are read.
    std::vector<unsigned char> longer = grid_file_bytes(small_header(), by_node);
    longer.resize(longer.size() + 10, 0);
    write_file_whole(dir.file("long.las"), longer);
    const std::vector<unsigned char> rows = grid_file_bytes(small_header(), by_node);
    dir.sparse("sparse.las", std::string(rows.begin(), rows.end()), 100LL << 30);

    ConsoleShared con(dir);
    GridFile wide, flat, none, lng, sparse;
    ASSERT_EQ(read_grid_file(con.sh.io, 11, "wide.las", wide), 0);
    ASSERT_EQ(wide.values.size(), 1400u);
    EXPECT_EQ(wide.values[699], 1700.0f);
    EXPECT_EQ(wide.values[700 + 649], 2650.0f);
    ASSERT_EQ(read_grid_file(con.sh.io, 12, "flat.las", flat), 0);
    EXPECT_EQ(flat.rows, 1);
    ASSERT_EQ(read_grid_file(con.sh.io, 13, "none.las", none), 0);
    EXPECT_EQ(none.rows, 0);
    EXPECT_TRUE(none.values.empty());
    EXPECT_EQ(read_grid_file(con.sh.io, 14, "long.las", lng), 0);
    ASSERT_EQ(read_grid_file(con.sh.io, 15, "sparse.las", sparse), 0);
    ASSERT_EQ(sparse.values.size(), 69u);
    EXPECT_EQ(sparse.values[68], 3023.0f);
}

TEST(GridFile, PairRules) {
    const GridHeader a = small_header();
    GridHeader titled = a;
    titled.GTITLE = "another title";
    titled.GTAG = "OTHER";
    EXPECT_TRUE(headers_agree(a, titled));

    GridHeader raux = a;
    raux.RAUX = std::nextafter(a.RAUX, 2.0f);  // one bit apart
    EXPECT_FALSE(headers_agree(a, raux));

    GridHeader nan = a, nan2 = a;
    nan.YSPACE = nan2.YSPACE = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(headers_agree(nan, nan2));

    for (auto change : {+[](GridHeader& h) { h.NCOL += 1; }, +[](GridHeader& h) { h.NROW += 1; },
                        +[](GridHeader& h) { h.NAUX += 1; }, +[](GridHeader& h) { h.XORIG += 1.0f; },
                        +[](GridHeader& h) { h.XSPACE *= 2.0f; }, +[](GridHeader& h) { h.YORIG += 1.0f; },
                        +[](GridHeader& h) { h.YSPACE *= 2.0f; }}) {
        GridHeader b = a;
        change(b);
        EXPECT_FALSE(headers_agree(a, b));
    }
}

}  // namespace
}  // namespace travok
