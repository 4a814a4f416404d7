#include "formats/column_run.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "formats/point_converter.hpp"
#include "formats/results.hpp"
#include "engine/block_pipeline.hpp"
#include "formats/station_loop.hpp"
#include "formats/parallel_loop.hpp"
#include "system/signals.hpp"

namespace travok::columns {

namespace {

// Input per block: enough records that handing a block over costs little
// beside converting it.
constexpr std::size_t BLOCK_BYTES = 1 << 15;
// The input is read in the pieces of the station loop's line reads.
constexpr std::size_t PIECE_BYTES = 1 << 16;
// How long the reader waits for input watching for a signal, in
// milliseconds, before it waits in the read itself.
constexpr int SIGNAL_WATCH_MS = 100;

struct Block {
    std::vector<char> text;
    std::size_t length = 0;
    Converted converted;
    std::exception_ptr failure;  // a read that failed, a signal, or a fault while converting
    bool overlong = false;       // the record after the block's is longer than MAX_RECORD
    bool last = false;
};

// Reads the input unit in blocks of whole records.
class Reader {
public:
    // prefix: what the messages say before a line number ("" or "FILE: ").
    Reader(Records& io, int unit, Layout layout, std::string prefix)
        : io_(io), unit_(unit), layout_(layout), prefix_(std::move(prefix)) {}

    // The first record (the header of a CSV file), with its line end; empty
    // at once when the input is empty.
    std::string first_record();
    // The separator of the CSV rows, once the header has given it: the
    // records read already are found again by its quoting.
    void set_separator(char separator);
    // The next whole records; the last block of the input ends with its
    // last record, whole or not. A wait for input ends at stop too (the
    // block is then empty and the last).
    void read_block(Block& b, const PipelineStop& stop = {});

private:
    // Reads one more piece; false once there is no more (or it failed).
    void read_more();
    void give(Block& b, std::size_t n);

    Records& io_;
    int unit_;
    Layout layout_;
    std::string prefix_;
    char separator_ = 0;
    // What was read and not yet given: pending_[start_, end_), whole records
    // up to whole_.
    std::vector<char> pending_ = std::vector<char>(BLOCK_BYTES + PIECE_BYTES);
    std::size_t start_ = 0, end_ = 0, whole_ = 0;
    Quoting quoting_ = Quoting::field_start;
    bool at_end_ = false;
    bool seen_input_ = false;  // the input has given bytes
    bool overlong_ = false;
    std::exception_ptr failed_;
};

void Reader::read_more() {
    try {
        const std::size_t have = end_ - start_;
        std::memmove(pending_.data(), pending_.data() + start_, have);
        whole_ -= start_;
        end_ = have;
        start_ = 0;
        if (end_ + PIECE_BYTES > pending_.size()) pending_.resize(end_ + PIECE_BYTES);
        const std::size_t got = io_.read_piece(unit_, pending_.data() + end_, PIECE_BYTES);
        if (got == 0) {
            at_end_ = true;
            return;
        }
        seen_input_ = true;
        const std::size_t e = last_record_end({pending_.data() + end_, got}, layout_, separator_, quoting_);
        if (e > 0) whole_ = end_ + e;
        end_ += got;
        if (end_ - whole_ > MAX_RECORD) overlong_ = true;
    } catch (...) {
        failed_ = std::current_exception();
    }
}

std::string Reader::first_record() {
    while (whole_ == start_ && !at_end_ && !overlong_ && !failed_) {
        try {
            io_.input_ready(unit_, SIGNAL_WATCH_MS);
        } catch (...) {
            failed_ = std::current_exception();
            break;
        }
        read_more();
    }
    if (failed_) std::rethrow_exception(failed_);
    if (overlong_ && whole_ == start_)
        stop_failure(prefix_ + "line 1 is longer than " + std::to_string(MAX_RECORD) + " bytes: no header of a CSV file");
    const std::size_t n = first_record_end({pending_.data() + start_, end_ - start_}, layout_, 0);
    std::string header(pending_.data() + start_, n);
    start_ += n;
    whole_ = std::max(whole_, start_);
    return header;
}

void Reader::set_separator(char separator) {
    separator_ = separator;
    quoting_ = Quoting::field_start;
    const std::size_t e = last_record_end({pending_.data() + start_, end_ - start_}, layout_, separator_, quoting_);
    whole_ = start_ + e;
    overlong_ = end_ - whole_ > MAX_RECORD;
}

void Reader::read_block(Block& b, const PipelineStop& stop) {
    b.failure = nullptr;
    b.overlong = false;
    b.last = false;
    for (;;) {
        const std::size_t whole = whole_ - start_;
        if (whole >= BLOCK_BYTES) {
            // At most BLOCK_BYTES of whole records, unless one record is
            // longer: the blocks in flight bound the memory of the run.
            Quoting quoting = Quoting::field_start;
            const std::size_t cut = last_record_end({pending_.data() + start_, BLOCK_BYTES}, layout_, separator_, quoting);
            return give(b, cut > 0 ? cut : whole);
        }
        if (at_end_ || failed_ || overlong_) {
            // At the end the last record counts without its line end; after
            // a failure the records read whole before it are converted, and
            // then the run stops.
            give(b, at_end_ ? end_ - start_ : whole);
            b.failure = failed_;
            b.overlong = overlong_ && !at_end_;
            b.last = true;
            return;
        }
        try {
            // Records that have come go on at once when no more are there
            // yet (a pipe): their results must not wait for the next ones.
            // Without any, a wait for input watches for signals a while
            // before the read waits on (a FIFO that never had a writer only
            // tells a read that it is at its end); once the input has given
            // bytes its end shows in a poll as well, and the wait is a poll
            // that the end of the pipeline ends too.
            if (whole > 0) {
                if (!io_.input_ready(unit_, 0)) return give(b, whole);
            } else if (!io_.input_ready(unit_, seen_input_ ? -1 : SIGNAL_WATCH_MS, stop.fd) && stop.requested()) {
                give(b, 0);
                b.last = true;
                return;
            }
        } catch (...) {
            failed_ = std::current_exception();
            continue;
        }
        read_more();
    }
}

void Reader::give(Block& b, std::size_t n) {
    if (b.text.size() < n) b.text.resize(n);
    if (n > 0) std::memcpy(b.text.data(), pending_.data() + start_, n);
    b.length = n;
    start_ += n;
    whole_ = std::max(whole_, start_);
}

void convert_block(Block& b, const Settings& settings, const PointConverter& converter, Scratch& scratch) {
    b.converted.clear();
    try {
        convert_records({b.text.data(), b.length}, settings, converter, scratch, b.converted);
    } catch (...) {
        b.failure = std::current_exception();
        b.last = true;
    }
}

// The run's thread: writes the blocks in order, names the records not
// converted and adds the points to the statistics.
class Writer {
public:
    // last_out: the last byte written to the output by the run so far (0: none).
    Writer(Shared& sh, RunState& rs, Accumulators& acc, std::uint64_t lines_before, Layout layout, std::string prefix,
           char& last_out)
        : sh_(sh), rs_(rs), acc_(acc), lines_(lines_before), csv_(layout == Layout::csv), prefix_(std::move(prefix)),
          last_out_(last_out) {}

    void write(const Block& b);
    RunCount count;

private:
    Shared& sh_;
    RunState& rs_;
    Accumulators& acc_;
    std::uint64_t lines_;  // lines before the block
    std::uint64_t rows_ = 0;
    bool csv_;
    std::string prefix_;  // before the line of each message: "" or "FILE: "
    char& last_out_;
    Station st_;  // the statistics fields of each point in turn
};

void Writer::write(const Block& b) {
    const Converted& c = b.converted;
    if (c.out.size() > 0) {
        // The file before ended in a line without its line end: the lines of
        // this one start on lines of their own.
        if (last_out_ != 0 && last_out_ != '\n') sh_.io.write_records(sh_.ch.IUOUT, "\n");
        last_out_ = c.out.view().back();
    }
    sh_.io.write_records(sh_.ch.IUOUT, c.out.view());
    for (const Note& n : c.notes) {
        Record& r = sh_.io.rec().text(" travok: ").text(prefix_);
        if (csv_) r.text("row ").text(std::to_string(rows_ + n.row + 1)).text(" (line ");
        else r.text("line ");
        r.text(std::to_string(lines_ + n.line + 1)).text(csv_ ? "): " : ": ").text("not converted: ").text(n.reason);
        sh_.io.write(Records::SCREEN);
        if (n.dropped) ++sh_.tally.dropped;
        else ++sh_.tally.refused;
    }
    // Without statistics only the count of the points is kept.
    for (std::uint64_t k = 0; k < c.converted; ++k) {
        rs_.NDONE = rs_.NDONE + 1;
        if (k < c.points.size()) {
            put_statistics(c.points[k], st_);
            accumulate(acc_, st_);
        }
        // The statistics page is numbered as after the same stations in any other form.
        count_pages(rs_);
    }
    lines_ += c.lines;
    rows_ += c.rows;
    count.records += c.filled;
    count.stations += c.stations;
    count.bytes += b.length;
    if (b.overlong) {
        sh_.io.settle();
        stop_failure(prefix_ + "line " + std::to_string(lines_ + 1) + " is longer than " + std::to_string(MAX_RECORD) +
                     " bytes" + (csv_ ? " (a quoted field that does not end?)" : "") +
                     ": the input is not read on from there");
    }
    if (b.failure) {
        // A write that failed before stopped the run on one thread.
        sh_.io.settle();
        std::rethrow_exception(b.failure);
    }
}

}  // namespace

namespace {

// Converts one input unit into the output unit, after the header of a CSV
// file (header_lines lines). first_header: the header of the run's first CSV
// file, empty until one is read; last_out: the last byte written so far.
void convert_one_file(Shared& sh, RunState& rs, Accumulators& acc, const RunOptions& options, int unit,
                      const std::string& prefix, std::string& first_header, char& last_out, RunCount& total) {
    Settings settings = options.settings;
    Reader reader(sh.io, unit, settings.layout, prefix);
    std::uint64_t header_lines = 0;
    RunCount header_count;
    if (settings.layout == Layout::csv) {
        const std::string header = reader.first_record();
        if (header.empty()) return;
        if (auto reason = read_csv_header(header, options.separator, options.lat_name, options.lon_name, settings.csv))
            stop_failure(prefix + "the first line is no CSV header for -f csv: " + *reason);
        reader.set_separator(settings.csv.separator);
        settings.shift_names = shift_names(header, settings.csv.separator);
        if (first_header.empty()) {
            first_header = header;
            // The header is good: the old contents of the output go now.
            sh.io.replace_output(sh.ch.IUOUT);
            if (settings.shifts && !std::equal(settings.shift_names.begin(), settings.shift_names.end(),
                                               std::begin(SHIFT_COLUMNS))) {
                Record& r = sh.io.rec().text(" travok: --shifts adds the columns ");
                for (std::size_t k = 0; k < SHIFT_COUNT; ++k) r.text(k == 0 ? "" : ", ").text(settings.shift_names[k]);
                r.text(" (the header has");
                for (std::size_t k = 0, n = 0; k < SHIFT_COUNT; ++k)
                    if (settings.shift_names[k] != SHIFT_COLUMNS[k]) r.text(n++ == 0 ? " " : ", ").text(SHIFT_COLUMNS[k]);
                r.text(" already)");
                sh.io.write(Records::SCREEN);
            }
            ByteBuffer out;
            write_header(header, settings, out);
            sh.io.write_records(sh.ch.IUOUT, out.view());
            last_out = out.view().back();
        } else if (header_names(header) != header_names(first_header)) {
            sh.io.settle();
            stop_failure(prefix + "the header is not that of the first file: the rows of one output have one header");
        }
        header_lines = static_cast<std::uint64_t>(std::count(header.begin(), header.end(), '\n'));
        header_count.records = 1;
        header_count.bytes = header.size();
    }
    sh.io.replace_output(sh.ch.IUOUT);
    Writer writer(sh, rs, acc, header_lines, settings.layout, prefix, last_out);
    writer.count = header_count;
    const PointConverter converter(sh.areas);
    const int threads = conversion_threads();
    bool done = false;
    if (threads > 1) {
        // At a signal the reader reads no more, and the records before it
        // are written before the run stops.
        std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
        BlockPipeline<Block> pipeline(
            threads, [&](Block& b, const PipelineStop& stop) { reader.read_block(b, stop); },
            [&](std::size_t k, Block& b) { convert_block(b, settings, converter, scratch[k]); });
        if (pipeline.started()) {
            pipeline.run([&](const Block& b) { writer.write(b); });
            done = true;
        }
    }
    if (!done) {
        Block b;
        Scratch scratch;
        do {
            reader.read_block(b);
            convert_block(b, settings, converter, scratch);
            writer.write(b);
            // A signal ends the run between two blocks, every record before written.
            if (!b.last) stop_if_signalled();
        } while (!b.last);
    }
    total.records += writer.count.records;
    total.stations += writer.count.stations;
    total.bytes += writer.count.bytes;
}

}  // namespace

RunCount convert_column_file(Shared& sh, RunState& rs, Accumulators& acc, const RunOptions& options) {
    const std::vector<int> units = options.units.empty() ? std::vector<int>{sh.ch.IUIN} : options.units;
    const WrittenBehind behind(sh.io, sh.ch.IUOUT);
    rs.NDONE = 0;
    RunCount total;
    std::string first_header;
    char last_out = 0;
    for (const int unit : units) {
        const std::string prefix = units.size() > 1 ? std::string(sh.io.name_of(unit)) + ": " : std::string();
        convert_one_file(sh, rs, acc, options, unit, prefix, first_header, last_out, total);
        // Each file is read to its end: a signal that came after its last
        // record was read ends the run before the next one.
        stop_if_signalled();
    }
    // A run that found no header empties its output all the same.
    sh.io.replace_output(sh.ch.IUOUT);
    // A write that failed at the end is reported before the summary; so is
    // a signal that came after the last record was read.
    sh.io.settle();
    stop_if_signalled();
    return total;
}

}  // namespace travok::columns
