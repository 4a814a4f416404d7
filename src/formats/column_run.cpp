#include "formats/column_run.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/point_converter.hpp"
#include "formats/results.hpp"
#include "engine/block_pipeline.hpp"
#include "engine/block_reader.hpp"
#include "formats/station_loop.hpp"
#include "system/signals.hpp"
#include "system/stops.hpp"
#include "system/record_buffer.hpp"

namespace travok::columns {

namespace {

// A record of columns ends at a line end; one of CSV rows at a line end
// outside quotes, once the separator is known (a header is read with ',',
// ';' and tab all separating).
class ColumnEnds final : public RecordEnds {
public:
    explicit ColumnEnds(Layout layout) : layout_(layout) {}
    void set_separator(char separator) { separator_ = separator; }
    std::size_t first_end(std::string_view text) const override {
        const std::size_t e = first_record_end(text, layout_, separator_);
        return e < text.size() || (e > 0 && text[e - 1] == '\n' && ends_there(text.substr(0, e))) ? e : 0;
    }
    std::size_t last_end(std::string_view text, State& state) const override {
        Quoting q = static_cast<Quoting>(state);
        const std::size_t e = last_record_end(text, layout_, separator_, q);
        state = static_cast<State>(q);
        return e;
    }
    // A CSV record may hold line ends in its quotes.
    bool at_every_line_end() const override { return layout_ != Layout::csv; }
    char quote() const override { return layout_ == Layout::csv ? '"' : 0; }

private:
    // Whether text, the first record and nothing more, ends in its record end.
    bool ends_there(std::string_view text) const {
        Quoting q = Quoting::field_start;
        return last_record_end(text, layout_, separator_, q) == text.size();
    }
    Layout layout_;
    char separator_ = 0;
};

struct Block : InputBlock {
    Converted converted;
};

void convert_block(Block& b, const Settings& settings, const PointConverter& converter, Scratch& scratch) {
    b.converted.clear();
    try {
        convert_records(b.records(), settings, converter, scratch, b.converted);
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
    stop_after(sh_.io, b);
}

}  // namespace

namespace {

// Converts one input unit into the output unit, after the header of a CSV
// file (header_lines lines). first_header: the header of the run's first CSV
// file, empty until one is read; last_out: the last byte written so far.
void convert_one_file(Shared& sh, RunState& rs, Accumulators& acc, const RunOptions& options, int unit,
                      const std::string& prefix, std::string& first_header, char& last_out, RunCount& total) {
    Settings settings = options.settings;
    ColumnEnds ends(settings.layout);
    BlockReader reader(sh.io, unit, ends, {Overlong::stop, MAX_RECORD});
    std::uint64_t header_lines = 0;
    RunCount header_count;
    if (settings.layout == Layout::csv) {
        const std::optional<std::string> first = reader.first_record();
        if (!first)
            stop_failure(prefix + "line 1 is longer than " + std::to_string(MAX_RECORD) + " bytes: no header of a CSV file");
        const std::string& header = *first;
        if (header.empty()) return;
        if (auto reason = read_csv_header(header, options.separator, options.lat_name, options.lon_name, settings.csv))
            stop_failure(prefix + "the first line is no CSV header for -f csv: " + *reason);
        ends.set_separator(settings.csv.separator);
        reader.rescan();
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
        using Pipeline = BlockPipeline<Block>;
        const Pipeline::Step convert = [&](std::size_t k, Block& b) { convert_block(b, settings, converter, scratch[k]); };
        // A regular file is read by the workers themselves, at offsets. CSV
        // rows are so read while no quote has come, which could hold a line
        // end: from the first block that holds one the reader reads ahead.
        bool ahead = true;
        if (reader.reads_at_offsets() || (settings.layout == Layout::csv && reader.read_at_offsets_from_here())) {
            struct Quoted {};
            std::uint64_t written = reader.offsets_start();  // where the records written so far end
            Pipeline pipeline(threads, Pipeline::ReadAt([&](std::uint64_t n, Block& b) { reader.read_block_at(n, b); }),
                              convert);
            if (pipeline.started()) {
                try {
                    pipeline.run([&](const Block& b) {
                        if (!b.quote_free) throw Quoted{};
                        writer.write(b);
                        if (b.length > 0) written = b.at + b.length;
                    });
                    ahead = false;
                    done = true;
                } catch (const Quoted&) {
                    reader.read_ahead_from(written);
                }
            } else {
                ahead = false;
            }
        }
        if (ahead) {
            Pipeline pipeline(threads, Pipeline::Read([&](Block& b, const PipelineStop& stop) { reader.read_block(b, stop); }),
                              convert);
            if (pipeline.started()) {
                pipeline.run([&](const Block& b) { writer.write(b); });
                done = true;
            }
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
    end_of_blocks(sh.io);
    return total;
}

}  // namespace travok::columns
