#include "formats/parallel_loop.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch.hpp"
#include "core/metres.hpp"
#include "formats/results.hpp"
#include "engine/block_pipeline.hpp"
#include "engine/block_reader.hpp"
#include "formats/station_loop.hpp"
#include "engine/locate.hpp"
#include "system/record_buffer.hpp"

namespace travok {

namespace {

// Bytes of records for the output file per byte of input that a block
// claims for writing before it is converted: a Type 2 or control-point
// record is about as long as the line it comes from; a report, several
// times longer, claims the rest as it goes.
constexpr std::size_t FILE_PER_INPUT = 2;
// Characters kept of a line: more than any reader takes, so that a longer
// line reads the same however long it is, and an endless one holds no memory.
constexpr std::size_t LINE_KEPT = 1024;

// What the steps in order read of a converted station beside its AREA.
constexpr std::array<double Station::*, 6> KEPT = {&Station::DLATM, &Station::DLONM, &Station::DLATS,
                                                   &Station::DLONS, &Station::XLON, &Station::XLAT};

// One station as a worker left it, in one cache line (they pass from thread
// to thread by the million): where its writes end in the block's capture,
// and what counting and the statistics need of it.
struct alignas(64) StationMark {
    std::array<double, KEPT.size()> kept;  // the fields of KEPT, of a converted station
    std::uint32_t file_end;                // its records for the output file end here
    std::uint32_t screen_end;              // its screen lines end here
    std::uint16_t before_entry;            // of a converted station's screen lines, those before its entry
    StationOutcome outcome;                // one byte
    bool tail;                  // the end of its out-of-bounds message is due after its screen lines
    // What it added to the tally (one record each at most): stations not
    // converted, and records passed through.
    std::uint8_t refused : 2;
    std::uint8_t dropped : 2;
    std::uint8_t passed : 2;
    std::uint16_t area;         // the area that converted it, in the area table
};
static_assert(sizeof(StationMark) == 64, "a station's mark is one cache line");

// What the run's thread writes of a block, in order: the bytes of the
// block's file records or screen lines up to `end`, or the end of an
// out-of-bounds message.
struct Run {
    enum Kind : std::uint8_t { file, screen, tail };
    std::uint32_t end;
    Kind kind;
};

// The counts a block's headings depend on, as they stand before its first station.
struct BlockStart {
    std::int32_t NDONE = 0;
    std::int32_t NPAGE = 0;
};

struct alignas(128) Block : InputBlock {
    Capture capture;
    std::vector<StationMark> stations;  // the block's stations in [0, count)
    std::size_t count = 0;
    BlockStart start;       // set when taken on in order
    std::vector<Run> runs;  // set when assembled
};


// A worker's own record layer (capturing), CARD, lookup state and station,
// on cache lines of its own.
struct alignas(128) Worker {
    Worker(Shared& run, const RunState& run_state) : sh(keyboard, screen, run.areas), rs(run_state) {
        sh.ch = run.ch;
        sh.worker = true;
    }
    std::istringstream keyboard;  // never read: the worker reads its block
    std::ostringstream screen;    // never written: the worker captures its lines
    Shared sh;
    RunState rs;
    Station st;
    std::uint16_t last_area = 0;  // the area of the last station marked
    // Where a block's records are put together with their headings; it then
    // changes places with the block's capture.
    Capture assembly;
    // The stations of a block read ahead and converted together.
    struct Ahead {
        std::vector<Station> st;
        std::vector<Text<80>> card;
        std::vector<double> lon, lat, XT, YT, XLON2, XLAT2, DLATS, DLONS, DLATM, DLONM;
        std::vector<std::int32_t> area;
        std::vector<core::Settled> settled;
        std::vector<core::Inverse> last;
        std::vector<Converted> done;
        // The record that ended the reading ahead (left in the worker's
        // station): a station to convert on its own, or none, with what its
        // reading wrote, added to the tally and, when it stopped the run, threw.
        Text<80> odd_card;
        Capture written;
        Tally added;
        std::exception_ptr failure;
    } ahead;
};

// The most areas a station's mark can name; a run with more (an NTv2 file of
// that many subgrids) is converted on one thread.
constexpr std::size_t MARKED_AREAS = std::size_t{UINT16_MAX} + 1;

// A place in the area table of an area named AREA (0 when none is); only its
// name is read back. Stations in a row mostly share their area, so the place
// found last is tried first: an NTv2 file brings hundreds of areas.
std::uint16_t area_number(const AreaTable& areas, const Text<15>& AREA, std::uint16_t& last) {
    if (last < areas.area.size() && areas.area[last].ARNAME == AREA) return last;
    for (std::size_t k = 0; k < areas.area.size() && k < MARKED_AREAS; ++k)
        if (areas.area[k].ARNAME == AREA) return last = static_cast<std::uint16_t>(k);
    return 0;
}

// What a station file puts into the engine's pipeline: its stations read,
// converted and formatted on the workers, counted in input order, their
// headings put in, and the blocks written on the run's thread.
class StationBlocks {
public:
    // rs, acc and st are the run's: the stations are counted and added up
    // into them in input order while the loop runs.
    StationBlocks(Shared& sh, RunState& rs, Accumulators& acc, Station& st, int threads);

    // Converts the file and writes the blocks in order on the run's thread;
    // false, having read nothing, when the threads could not start.
    bool run();

private:
    // Reads the block's stations ahead into w.ahead while they read
    // cleanly, up to the first record that does not (or the end).
    static void read_ahead(Worker& w, Capture& c);
    // Converts the stations read ahead together, in the run's direction.
    static void convert_ahead(Worker& w);
    static void convert(Worker& w, Block& b);
    // The counts and sums of a converted block's stations, and where its
    // headings start: taken on in input order.
    void count(Block& b);
    // Puts the headings in.
    static void assemble(Worker& w, Block& b);
    void write(const Block& b);

    Shared& sh_;
    RunState& rs_;
    Accumulators& acc_;
    Station& st_;
    int threads_;
    std::vector<std::unique_ptr<Worker>> workers_;
    LineEnds ends_;
    BlockReader reader_;
};

StationBlocks::StationBlocks(Shared& sh, RunState& rs, Accumulators& acc, Station& st, int threads)
    : sh_(sh), rs_(rs), acc_(acc), st_(st), threads_(threads),
      reader_(sh.io, sh.ch.IUIN, ends_, {Overlong::cut, LINE_KEPT}) {
    rs.NDONE = 0;
    for (int k = 0; k < threads; ++k) workers_.push_back(std::make_unique<Worker>(sh, rs));
}

bool StationBlocks::run() {
    // Signals go to the reader alone, which waits for input as the loop on
    // one thread does, so that a signal ends the wait as it would there. At
    // a signal it reads no more: the stations read before it are written,
    // and then the run stops.
    using Pipeline = BlockPipeline<Block>;
    const Pipeline::Step convert = [this](std::size_t k, Block& b) { this->convert(*workers_[k], b); };
    const Pipeline::Step count = [this](std::size_t, Block& b) { this->count(b); };
    const Pipeline::Step assemble = [this](std::size_t k, Block& b) { this->assemble(*workers_[k], b); };
    std::optional<Pipeline> pipeline;
    // A regular file is read by the workers themselves, at offsets.
    if (reader_.reads_at_offsets())
        pipeline.emplace(threads_, Pipeline::ReadAt([this](std::uint64_t n, Block& b) { reader_.read_block_at(n, b); }),
                         convert, count, assemble);
    else
        pipeline.emplace(threads_, Pipeline::Read([this](Block& b, const PipelineStop& stop) { reader_.read_block(b, stop); }),
                         convert, count, assemble);
    if (!pipeline->started()) return false;
    const WrittenBehind behind(sh_.io, sh_.ch.IUOUT);
    pipeline->run([this](const Block& b) { write(b); });
    rs_.NEWPAG = false;
    end_of_blocks(sh_.io);
    return true;
}

void StationBlocks::read_ahead(Worker& w, Capture& c) {
    Worker::Ahead& a = w.ahead;
    a.st.clear();
    a.card.clear();
    a.lon.clear();
    a.lat.clear();
    a.failure = nullptr;
    Capture& written = a.written;
    written.input = c.input;
    written.file.clear();
    written.screen.clear();
    w.sh.io.capture(&written);
    for (;;) {
        const Tally before = w.sh.tally;
        try {
            NXTSTA(w.sh, w.rs, w.st);
        } catch (...) {
            a.failure = std::current_exception();
        }
        const Tally& now = w.sh.tally;
        a.added = {now.refused - before.refused, now.dropped - before.dropped, now.passed - before.passed};
        // A good record is read without a word or a count.
        const bool good = !a.failure && !w.st.SKIP && !w.st.EOD && written.file.size() == 0 &&
                          written.screen.size() == 0 && a.added.refused == 0 && a.added.dropped == 0 &&
                          a.added.passed == 0;
        if (!good) break;
        a.st.push_back(w.st);
        a.card.push_back(w.sh.CARD);
        a.lon.push_back(w.st.XLON);
        a.lat.push_back(w.st.XLAT);
    }
    a.odd_card = w.sh.CARD;
    c.input = written.input;
    w.sh.io.capture(&c);
}

void StationBlocks::convert_ahead(Worker& w) {
    Worker::Ahead& a = w.ahead;
    const std::size_t n = a.st.size();
    a.done.assign(n, Converted{});
    if (n == 0) return;
    const core::Grids grids = w.sh.areas.grids();
    if (w.rs.IDIR == -1) {
        a.XT.resize(n);
        a.YT.resize(n);
        a.settled.resize(n);
        a.last.assign(n, core::Inverse{});
        core::inverse_many(grids, n, a.lon.data(), a.lat.data(), a.XT.data(), a.YT.data(), a.settled.data(),
                           a.last.data());
        for (std::size_t k = 0; k < n; ++k) a.done[k] = {a.last[k], a.settled[k]};
        // The metres of the points that settled, from their last pass (the
        // values CNVPNT takes of it), side by side.
        for (auto* v : {&a.XT, &a.YT, &a.XLON2, &a.XLAT2, &a.DLATM, &a.DLONM}) v->resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            a.XT[k] = a.last[k].XT;
            a.YT[k] = a.last[k].YT;
            a.XLON2[k] = a.last[k].XLON2;
            a.XLAT2[k] = a.last[k].XLAT2;
        }
        core::SHFMTR_many(n, a.YT.data(), a.XT.data(), a.XLAT2.data(), a.XLON2.data(), a.DLATM.data(), a.DLONM.data());
        for (std::size_t k = 0; k < n; ++k) {
            Converted& d = a.done[k];
            d.metres = d.settled == core::Settled::converted;
            d.DLATM = a.DLATM[k];
            d.DLONM = a.DLONM[k];
        }
    } else if (w.rs.IDIR == 1) {
        for (auto* v : {&a.XLON2, &a.XLAT2, &a.DLATS, &a.DLONS, &a.DLATM, &a.DLONM}) v->resize(n);
        a.area.resize(n);
        core::forward_many(grids, n, a.lon.data(), a.lat.data(), a.XLON2.data(), a.XLAT2.data(), a.area.data(),
                           a.DLATS.data(), a.DLONS.data());
        core::SHFMTR_many(n, a.lat.data(), a.lon.data(), a.XLAT2.data(), a.XLON2.data(), a.DLATM.data(), a.DLONM.data());
        for (std::size_t k = 0; k < n; ++k) {
            Converted& d = a.done[k];
            core::Inverse& r = d.r;
            r.XLON2 = a.XLON2[k];
            r.XLAT2 = a.XLAT2[k];
            r.DLATS = a.DLATS[k];
            r.DLONS = a.DLONS[k];
            r.area = a.area[k];
            d.metres = r.area >= 0;
            d.DLATM = a.DLATM[k];
            d.DLONM = a.DLONM[k];
        }
    }
}

void StationBlocks::convert(Worker& w, Block& b) {
    Capture& c = b.capture;
    c.input = b.records();
    c.file.clear();
    c.screen.clear();
    // The block's results were last read on the run's thread; they are
    // claimed for writing all at once here (the processor fetches many
    // lines at a time so), not line by line as each station's results land.
    c.file.prepare(b.length * FILE_PER_INPUT);
    std::size_t count = 0;
    bool stopped = false;
    // One station the usual way: converted (with its result from the block's
    // batch when given) and its results written, then its mark.
    const auto station = [&](const Tally before, std::size_t screen_start, Station& st, const Converted* done) {
        std::size_t entry_start = screen_start;
        StationOutcome got = StationOutcome::skipped;
        try {
            w.sh.lookup.tail_due = false;
            const Worker::Ahead& a = w.ahead;
            if (done == nullptr && a.failure) std::rethrow_exception(a.failure);
            if (done != nullptr || !st.SKIP) got = convert_read(w.sh, w.rs, st, done);
            if (got == StationOutcome::converted) {
                result_body(w.sh, w.sh.ch.IUOUT, w.rs, st);
                entry_start = c.screen.size();
                if (w.rs.ECHO) result_body(w.sh, w.sh.ch.IUSCR, w.rs, st);
            }
        } catch (...) {
            // The run stops in this station, after what it wrote before.
            b.failure = std::current_exception();
            b.last = true;
            stopped = true;
            got = StationOutcome::skipped;
        }
        if (count == b.stations.size()) b.stations.resize(std::max<std::size_t>(2 * count, 64));
        // Each mark made anew as it is written (a converted station's fields alone are kept).
        StationMark& m = b.stations[count++];
        m = StationMark{};
        m.outcome = got;
        m.tail = w.sh.lookup.tail_due && got != StationOutcome::converted;
        m.refused = static_cast<std::uint8_t>(w.sh.tally.refused - before.refused);
        m.dropped = static_cast<std::uint8_t>(w.sh.tally.dropped - before.dropped);
        m.passed = static_cast<std::uint8_t>(w.sh.tally.passed - before.passed);
        m.file_end = static_cast<std::uint32_t>(c.file.size());
        m.screen_end = static_cast<std::uint32_t>(c.screen.size());
        m.before_entry = static_cast<std::uint16_t>(entry_start - screen_start);
        if (got == StationOutcome::converted) {
            for (std::size_t k = 0; k < KEPT.size(); ++k) m.kept[k] = st.*KEPT[k];
            m.area = area_number(w.sh.areas, st.AREA, w.last_area);
        }
    };
    w.sh.io.capture(&c);
    Worker::Ahead& a = w.ahead;
    while (!stopped) {
        read_ahead(w, c);
        convert_ahead(w);
        // Each converted in its place in the list; the worker's station
        // holds the record that ended the reading ahead meanwhile.
        for (std::size_t k = 0; k < a.st.size() && !stopped; ++k) {
            w.sh.CARD = a.card[k];
            station(w.sh.tally, c.screen.size(), a.st[k], &a.done[k]);
        }
        if (stopped) break;
        w.sh.CARD = a.odd_card;
        if (!a.failure && w.st.EOD) break;
        // Its reading's words and counts go in its place, before its conversion's.
        const Tally before = {w.sh.tally.refused - a.added.refused, w.sh.tally.dropped - a.added.dropped,
                              w.sh.tally.passed - a.added.passed};
        const std::size_t screen_start = c.screen.size();
        try {
            for (const auto& [from, to] : {std::pair{&a.written.file, &c.file}, {&a.written.screen, &c.screen}})
                std::memcpy(to->grow(from->size()), from->view().data(), from->size());
        } catch (...) {
            b.failure = std::current_exception();
            b.last = true;
            break;
        }
        station(before, screen_start, w.st, nullptr);
    }
    b.count = count;
    w.sh.io.capture(nullptr);
}

void StationBlocks::count(Block& b) {
    RunState& rs = rs_;
    Station& st = st_;
    b.start = {rs.NDONE, rs.NPAGE};
    for (const StationMark& m : std::span(b.stations).first(b.count)) {
        sh_.tally.refused += m.refused;
        sh_.tally.dropped += m.dropped;
        sh_.tally.passed += m.passed;
        if (m.outcome != StationOutcome::converted) continue;
        rs.NDONE = rs.NDONE + 1;
        for (std::size_t k = 0; k < KEPT.size(); ++k) st.*KEPT[k] = m.kept[k];
        st.AREA = sh_.areas.area[m.area].ARNAME;
        accumulate(acc_, st);
        rs.NEWPAG = false;
        count_pages(rs);
    }
}

void StationBlocks::assemble(Worker& w, Block& b) {
    Capture& c = b.capture;
    const std::string_view file = c.file.view();
    const std::string_view screen = c.screen.view();
    Capture& out = w.assembly;
    RunState rs = w.rs;
    rs.NDONE = b.start.NDONE;
    rs.NPAGE = b.start.NPAGE;
    const std::int32_t IUOUT = w.sh.ch.IUOUT;
    const std::int32_t IUSCR = w.sh.ch.IUSCR;
    b.runs.clear();
    // The block's records are copied only once a heading goes among them;
    // until then its runs are those of the capture as it is.
    bool copying = false;
    std::size_t file_at = 0, screen_at = 0;  // what of the capture is placed
    std::array<std::uint32_t, 2> placed{};  // where the last run of the file and of the screen ends
    const auto extend = [&](Run::Kind kind) {
        const std::size_t end = kind == Run::file ? (copying ? out.file.size() : file_at)
                                                  : (copying ? out.screen.size() : screen_at);
        if (end == placed[kind]) return;
        placed[kind] = static_cast<std::uint32_t>(end);
        if (!b.runs.empty() && b.runs.back().kind == kind) b.runs.back().end = placed[kind];
        else b.runs.push_back({placed[kind], kind});
    };
    // Places the capture's bytes of one kind up to `to`.
    const auto place = [&](Run::Kind kind, std::size_t to) {
        std::size_t& at = kind == Run::file ? file_at : screen_at;
        if (to == at) return;
        if (copying) {
            const std::string_view from = kind == Run::file ? file : screen;
            ByteBuffer& into = kind == Run::file ? out.file : out.screen;
            std::memcpy(into.grow(to - at), from.data() + at, to - at);
        }
        at = to;
        extend(kind);
    };
    // Headings written by the worker's record layer into the assembly.
    const auto head = [&](std::int32_t unit) {
        if (!copying) {
            out.file.prepare(file.size() + file.size() / 4);
            out.screen.clear();
            std::memcpy(out.file.grow(file_at), file.data(), file_at);
            std::memcpy(out.screen.grow(screen_at), screen.data(), screen_at);
            copying = true;
        }
        result_head(w.sh, unit, rs, w.st);
        extend(unit == IUOUT ? Run::file : Run::screen);
    };
    w.sh.io.capture(&out);
    try {
        for (const StationMark& m : std::span(b.stations).first(b.count)) {
            if (m.outcome != StationOutcome::converted) {
                place(Run::file, m.file_end);
                place(Run::screen, m.screen_end);
                if (m.tail) b.runs.push_back({0, Run::tail});
                continue;
            }
            rs.NDONE = rs.NDONE + 1;
            rs.NEWPAG = false;
            count_pages(rs);
            w.st.AREA = w.sh.areas.area[m.area].ARNAME;
            if (result_head_due(w.sh, IUOUT, rs)) head(IUOUT);
            place(Run::file, m.file_end);
            place(Run::screen, screen_at + m.before_entry);
            if (rs.ECHO) head(IUSCR);
            place(Run::screen, m.screen_end);
        }
    } catch (...) {
        // Storage for the headings ran out: the run stops after what was assembled.
        b.failure = std::current_exception();
        b.last = true;
    }
    w.sh.io.capture(nullptr);
    if (copying) std::swap(c, out);
}

void StationBlocks::write(const Block& b) {
    const std::string_view file = b.capture.file.view();
    const std::string_view screen = b.capture.screen.view();
    // The stations' bytes go out in runs, of the file or of the screen, never
    // both at once: whatever a station writes keeps its place among the rest.
    std::size_t file_at = 0, screen_at = 0;
    for (const Run& r : b.runs) {
        switch (r.kind) {
        case Run::file:
            sh_.io.write_records(sh_.ch.IUOUT, file.substr(file_at, r.end - file_at));
            file_at = r.end;
            break;
        case Run::screen:
            sh_.io.write_shown(screen.substr(screen_at, r.end - screen_at));
            screen_at = r.end;
            break;
        case Run::tail:
            out_of_bounds_tail(sh_, rs_.ISRC);
            break;
        }
    }
    stop_after(sh_.io, b);
}

}  // namespace


bool convert_in_parallel(Shared& sh, RunState& rs, Accumulators& acc, Station& st) {
    if (rs.ISRC < 1 || rs.ISRC > 3 || !sh.io.is_open(sh.ch.IUIN)) return false;
    if (sh.areas.area.size() > MARKED_AREAS) return false;
    const int threads = conversion_threads();
    if (threads < 2) return false;
    StationBlocks loop(sh, rs, acc, st, threads);
    return loop.run();
}

}  // namespace travok
