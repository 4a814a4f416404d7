#pragma once
// The one reader of an input file in blocks of whole records, for every run
// that converts a file on several threads: station files, coordinate columns
// and CSV rows. What differs between them is told to it: how a record ends
// (a line end; in a CSV file, a line end outside quotes) and what a record
// longer than the reader keeps gets (cut to its first bytes, the rest passed
// over, or the end of the run).

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/records.hpp"

namespace travok {

// Input per block: enough records that handing a block over costs little
// beside converting it, and few enough that a block, its marks and its
// results stay in the cache of the processors that pass it on.
constexpr std::size_t BLOCK_BYTES = 1 << 15;

// What the reader of a pipeline waits on beside its input: a descriptor that
// becomes readable once the pipeline ends (-1 on one thread, where nothing
// ends a wait but the input and the signals).
struct PipelineStop {
    int fd = -1;
    // Whether the pipeline is ending: its reader is to give up its wait.
    bool requested() const {
        if (fd < 0) return false;
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
};

// How the records of an input end: all that the reader knows of its format.
class RecordEnds {
public:
    // Where a scan stands between two bytes; 0 at the start of a record.
    using State = std::uint8_t;
    // Where the first record of text ends (just after its end), 0 when it
    // does not end in text.
    virtual std::size_t first_end(std::string_view text) const = 0;
    // Where the last record that ends in text ends, 0 when none does; state
    // holds the scan's state at the start of text and receives it at its end.
    virtual std::size_t last_end(std::string_view text, State& state) const = 0;
    // Whether every line end ends a record, wherever a scan begins.
    virtual bool at_every_line_end() const = 0;
    // The character that may open a quoted record that holds line ends
    // (0: none). Where one is, blocks are read at offsets as if the records
    // ended at every line end, and each block says whether its bytes hold
    // the quote, so that those who take them can read ahead from there.
    virtual char quote() const { return 0; }

protected:
    ~RecordEnds() = default;
};

// Records that end at a line end: station files and coordinate columns.
class LineEnds final : public RecordEnds {
public:
    std::size_t first_end(std::string_view text) const override;
    std::size_t last_end(std::string_view text, State& state) const override;
    bool at_every_line_end() const override { return true; }
};

// What a record longer than `limit` bytes gets.
struct Overlong {
    enum Kind : std::uint8_t {
        // Its first `limit` bytes are kept and the rest is passed over, so
        // that a longer record reads the same however long it is, and an
        // endless one holds no memory.
        cut,
        // The blocks end before it, the last one saying so (overlong).
        stop,
    };
    Kind kind;
    std::size_t limit;
};

// A block of whole records as the reader gives it.
struct InputBlock {
    std::vector<char> text;  // the records in text[start, start + length)
    std::size_t start = 0;
    std::size_t length = 0;
    // Read at offsets: where the records begin in the input, and whether the
    // bytes read for the block hold none of the records' quote (see
    // RecordEnds::quote), which then could not end them where they end.
    std::uint64_t at = 0;
    bool quote_free = true;
    // What stops the run after the block: a read that failed, a signal, or
    // (set by those who convert it) a fault in one of its records.
    std::exception_ptr failure;
    bool overlong = false;  // the record after the block's is longer than the reader keeps
    bool last = false;      // nothing comes after this block

    std::string_view records() const { return {text.data() + start, length}; }
};

// It reads in one of two ways. Ahead, on one thread: block after block,
// whatever the input (a pipe, a terminal). At offsets, on any thread at
// once, where the input is a regular file whose records end at line ends
// (a station file, coordinate columns): block k holds the records that
// begin in bytes [k C, (k + 1) C) past where the line reads stood (C is
// BLOCK_BYTES), so that each worker reads the block it converts and none
// waits on a reader or on another. The records, and what an overlong one
// gets, are the same either way.
class BlockReader {
public:
    // ends must outlive the reader.
    BlockReader(Records& io, int unit, const RecordEnds& ends, Overlong overlong);

    // Whether the blocks can be read at offsets (read_block_at).
    bool reads_at_offsets() const { return at_.has_value(); }
    // After the first record (a header), for records that may be quoted:
    // the blocks after what was read are read at offsets from here on, if
    // the input is a regular file and the bytes read so far hold no quote.
    bool read_at_offsets_from_here();
    // Reading ahead again from byte `at` of the input (a record's start),
    // where the blocks read at offsets could not be taken.
    void read_ahead_from(std::uint64_t at);
    // Where block 0 read at offsets begins.
    std::uint64_t offsets_start() const { return base_; }
    // Block k read at offsets, on any thread. A signal caught before it makes
    // it the last block, without records; a failed read makes it the last,
    // with the records read whole before the failed read of the line reads.
    void read_block_at(std::uint64_t k, InputBlock& b) const;

    // The first record alone (the header of a CSV file), with its end; empty
    // at once when the input is empty, none when it is longer than the
    // reader keeps. A failed read or a signal throws.
    std::optional<std::string> first_record();
    // The records' ends have changed (a CSV file's separator is known now):
    // those read already are found again.
    void rescan();
    // The next whole records, at most BLOCK_BYTES of them unless one record
    // is longer; the last block of the input ends with its last record,
    // whole or not. After a failed read or a signal the records read whole
    // before it come in the last block, which holds the failure. A wait for
    // input ends at stop too (the block is then empty and the last).
    void read_block(InputBlock& b, const PipelineStop& stop = {});

private:
    // Reads one more piece, if it can (at_end_ or failed_ tell when not).
    void read_more();
    void give(InputBlock& b, std::size_t n);
    // Reads [at, at + n) into dst at offsets, fewer bytes only at the end of
    // the file; where a read fails, `failed` receives the start of the line
    // reads' piece that holds it, and the bytes before are read.
    std::size_t read_span(std::uint64_t at, char* dst, std::size_t n, std::uint64_t& failed,
                          std::exception_ptr& failure) const;
    // The start of the line reads' piece that holds byte `at`.
    std::uint64_t piece_start(std::uint64_t at) const;
    // read_block_at without the quote: the bytes of b.text that hold input.
    std::size_t read_chunk(std::uint64_t k, InputBlock& b) const;
    // Whether records that run over a block's end are judged overlong as
    // reading ahead judges them (the only ones that can be, at offsets).
    bool judged_at_offsets() const;

    Records& io_;
    int unit_;
    const RecordEnds& ends_;
    Overlong overlong_;
    // What was read and not yet given: pending_[start_, end_), whole records
    // up to whole_.
    std::vector<char> pending_;
    std::size_t start_ = 0, end_ = 0, whole_ = 0;
    RecordEnds::State state_ = 0;  // of the scan at end_
    bool at_end_ = false;          // the input has no more
    bool seen_input_ = false;      // the input has given bytes
    bool skipping_ = false;        // the rest of a cut record is being passed over
    bool too_long_ = false;        // the record at whole_ is longer than the reader keeps
    std::exception_ptr failed_;    // a read that failed, or a signal while it waited
    std::optional<Records::PositionedInput> at_;  // the input, where it is read at offsets
    std::uint64_t origin_ = 0;  // where the reader began: the line reads' pieces start there
    std::uint64_t base_ = 0;    // where block 0 read at offsets begins
};

}  // namespace travok
