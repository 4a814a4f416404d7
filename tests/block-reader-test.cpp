// The engine's reader gives a file the same records both ways: reading
// ahead on a thread of its own, and in blocks that the workers read at
// offsets. Lines shorter than a block, across blocks, longer than a
// block, about as long as a reader keeps, at the end of the file with and
// without a line end.

#include "engine/block_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok {
namespace {

constexpr int UNIT = 10;

struct Read {
    std::string records;
    bool overlong = false;
    bool failed = false;
};

// A station file opened as a unit of a record layer of its own, and its reader.
struct Opened {
    Opened(const std::string& path, Overlong overlong) {
        EXPECT_EQ(io.open_input(UNIT, path), 0);
        reader.emplace(io, UNIT, ends, overlong);
    }
    std::istringstream keyboard;
    std::ostringstream screen;
    Records io{keyboard, screen};
    LineEnds ends;
    std::optional<BlockReader> reader;
};

Read ended(Read r, const InputBlock& last) {
    r.overlong = last.overlong;
    r.failed = last.failure != nullptr;
    return r;
}

Read read_ahead(const std::string& path, Overlong overlong) {
    Opened file(path, overlong);
    Read r;
    InputBlock b;
    do {
        file.reader->read_block(b);
        r.records += b.records();
    } while (!b.last);
    return ended(r, b);
}

// The blocks at offsets, read out of order as the workers may read them.
Read read_at_offsets(const std::string& path, Overlong overlong) {
    Opened file(path, overlong);
    const BlockReader& reader = *file.reader;
    EXPECT_TRUE(reader.reads_at_offsets());
    Read r;
    if (!reader.reads_at_offsets()) return r;
    std::vector<InputBlock> blocks(3);
    for (std::uint64_t k = 0;; k += 3) {
        for (std::uint64_t j = 3; j-- > 0;) reader.read_block_at(k + j, blocks[j]);
        for (const InputBlock& b : blocks) {
            r.records += b.records();
            if (b.last) return ended(r, b);
        }
    }
}

// Each line cut to the characters a station reader could take, which the
// readers keep of a longer line (one may keep more).
std::string kept(const std::string& records, std::size_t limit) {
    std::string out;
    std::size_t at = 0;
    while (at < records.size()) {
        std::size_t nl = records.find('\n', at);
        const bool ended = nl != std::string::npos;
        if (!ended) nl = records.size();
        out += records.substr(at, std::min(nl - at, limit));
        if (ended) out += '\n';
        at = nl + 1;
    }
    return out;
}

std::string line(std::size_t n, char c) { return std::string(n, c) + "\n"; }

TEST(BlockReader, AtOffsetsGivesTheRecordsOfReadingAhead) {
    const std::size_t C = BLOCK_BYTES;
    const std::size_t MiB = std::size_t{1} << 20;
    std::mt19937 random(7);
    std::string short_lines;
    for (int k = 0; short_lines.size() < 9 * C; ++k)
        short_lines += std::string(random() % 120, static_cast<char>('a' + k % 26)) + (k % 7 == 0 ? "\r\n" : "\n");
    // Lines of every length at random: mostly short, some about as long as
    // a station reader keeps, some across one block or several.
    std::string mixed;
    for (int k = 0; mixed.size() < 40 * C; ++k) {
        const std::size_t pick = random() % 100;
        const std::size_t n = pick < 80 ? random() % 200 : pick < 90 ? 1000 + random() % 100
                                                                       : C / 2 + random() % (3 * C);
        mixed += std::string(n, static_cast<char>('a' + k % 26)) + (k % 5 == 0 ? "\r\n" : "\n");
    }
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"one line end", "\n"},
        {"no line end at all", std::string(3 * C + 5, 'x')},
        {"short lines", short_lines},
        {"short lines, the last without its end", short_lines + "tail"},
        {"lines ending at a block's end and either side of it",
         line(C - 1, 'a') + line(C - 1, 'b') + line(C - 2, 'c') + line(C, 'd') + "e\n"},
        {"a line longer than a reader keeps of a station", short_lines + line(100000, 'L') + short_lines},
        {"a long last line without its end", short_lines + std::string(70000, 'E')},
        {"lines about as long as a column reader keeps",
         line(MiB - 100, 'a') + line(MiB + 10, 'b') + short_lines + line(2 * MiB, 'c') + "d\n"},
        {"a column line too long in the middle", short_lines + line(3 * MiB, 'm') + short_lines},
        {"a column line too long at the end", short_lines + std::string(MiB + 70000, 'z')},
        {"lines of every length", mixed},
        {"lines of every length, the last without its end", mixed + std::string(C + 7, 'q')},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        dir.write("input", c.text);
        for (const Overlong overlong : {Overlong{Overlong::cut, 1024}, Overlong{Overlong::stop, MiB}}) {
            SCOPED_TRACE(std::string(c.what) + (overlong.kind == Overlong::cut ? ", cut" : ", stop"));
            const Read ahead = read_ahead(dir.file("input"), overlong);
            const Read at = read_at_offsets(dir.file("input"), overlong);
            if (overlong.kind == Overlong::cut) {
                EXPECT_EQ(kept(at.records, overlong.limit), kept(ahead.records, overlong.limit));
            } else {
                EXPECT_EQ(at.records.size(), ahead.records.size());
                EXPECT_TRUE(at.records == ahead.records);
            }
            EXPECT_EQ(at.overlong, ahead.overlong);
            EXPECT_FALSE(at.failed);
        }
    }
}

// A file whose every read fails (the memory of the process at offset 0)
// ends the blocks at once with the failure, as reading ahead does.
TEST(BlockReader, AFailedReadEndsTheBlocksAtOffsets) {
    const Overlong overlong{Overlong::cut, 1024};
    const Read ahead = read_ahead("/proc/self/mem", overlong);
    const Read at = read_at_offsets("/proc/self/mem", overlong);
    EXPECT_TRUE(ahead.failed);
    EXPECT_TRUE(at.failed);
    EXPECT_EQ(at.records, "");
}

// Only a regular file is read at offsets; a pipe is read ahead.
TEST(BlockReader, OnlyARegularFileIsReadAtOffsets) {
    test::TempDir dir;
    dir.fifo("pipe");
    std::istringstream keyboard;
    std::ostringstream screen;
    Records io(keyboard, screen);
    // A FIFO with a writer, so that opening it does not wait.
    const int writer = ::open(dir.file("pipe").c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(io.open_input(UNIT, dir.file("pipe")), 0);
    LineEnds ends;
    EXPECT_FALSE(BlockReader(io, UNIT, ends, {Overlong::cut, 1024}).reads_at_offsets());
    ::close(writer);
}

}  // namespace
}  // namespace travok
