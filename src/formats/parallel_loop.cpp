#include "formats/parallel_loop.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/batch.hpp"
#include "formats/results.hpp"
#include "formats/station_loop.hpp"
#include "system/signals.hpp"
#include "engine/locate.hpp"

namespace travok {

namespace {

// Beyond this many the run's own thread, which writes every station, sets the
// pace anyway, and each thread more only holds more blocks in memory.
constexpr int MAX_THREADS = 32;
// Input per block: enough stations that handing a block over costs little
// beside converting it, and few enough that a block, its marks and its
// results stay in the cache of the processors that pass it on.
constexpr std::size_t BLOCK_BYTES = 1 << 15;
// Bytes of records for the output file per byte of input that a block
// claims for writing before it is converted: a Type 2 or control-point
// record is about as long as the line it comes from; a report, several
// times longer, claims the rest as it goes.
constexpr std::size_t FILE_PER_INPUT = 2;
// The file is read in the pieces of the line reads of one thread, so that a
// read that fails does so after the same record.
constexpr std::size_t PIECE_BYTES = 1 << 16;
// How long the reader waits for input watching for a signal, in milliseconds,
// before it waits in the read itself (where a signal interrupts it too).
constexpr int SIGNAL_WATCH_MS = 100;
// How often the reader kicks the writes of the run again after a signal.
constexpr std::chrono::milliseconds KICK_AGAIN{50};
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

struct alignas(128) Block {
    // A block goes from stage to stage in this order. Once converted, its
    // stations are counted and added up in input order, by one worker at a
    // time, and that worker then puts their headings in (assembled).
    enum State : std::uint8_t { free, read, converted, assembled };
    // Whole lines of the input data file in text[0, length).
    std::vector<char> text = std::vector<char>(BLOCK_BYTES + LINE_KEPT);
    std::size_t length = 0;
    Capture capture;
    std::vector<StationMark> stations;  // the block's stations in [0, count)
    std::size_t count = 0;
    BlockStart start;      // set when counted
    std::vector<Run> runs;  // set when assembled
    // What stops the run after the block's last station: a read of the file
    // that failed, or a stop in the middle of that station.
    std::exception_ptr failure;
    bool last = false;  // nothing comes after this block
    State state = free;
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
        std::vector<double> lon, lat, XT, YT, XLON2, XLAT2, DLATS, DLONS;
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

// The length of t[0, n) up to and with its last line end (0 without one).
std::size_t line_end(const char* t, std::size_t n) {
    const void* nl = n ? ::memrchr(t, '\n', n) : nullptr;
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - t) + 1 : 0;
}

class Loop {
public:
    // rs, acc and st are the run's: the stations are counted and added up
    // into them in input order while the loop runs.
    Loop(Shared& sh, RunState& rs, Accumulators& acc, Station& st, int threads);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool started() const { return reader_.joinable() && !threads_.empty(); }
    // Writes the blocks in order: the loop of the run's thread.
    void run();

private:
    void read_all();
    void read_block(Block& b);
    bool ending_loop() {
        const std::lock_guard<std::mutex> lock(m_);
        return stopping_;
    }
    // Gives the first n pending bytes to a block.
    void give(Block& b, std::size_t n);
    // Keeps the line being read within LINE_KEPT characters: t[from, n) was
    // just read; returns the length that stays.
    std::size_t keep_bounded(char* t, std::size_t from, std::size_t n);
    void work(Worker& w);
    // Reads the block's stations ahead into w.ahead while they read
    // cleanly, up to the first record that does not (or the end).
    static void read_ahead(Worker& w, Capture& c);
    // Converts the stations read ahead together, in the run's direction.
    static void convert_ahead(Worker& w);
    static void convert(Worker& w, Block& b);
    // Counts the blocks converted next in input order, if no other thread
    // does, and assembles them; called and left with the lock held.
    void count_converted(Worker& w, std::unique_lock<std::mutex>& lock);
    // The counts and sums of a converted block's stations, and where its
    // headings start.
    void count(Block& b);
    static void assemble(Worker& w, Block& b);
    void write(const Block& b);

    Shared& sh_;
    RunState& rs_;
    Accumulators& acc_;
    Station& st_;
    std::vector<Block> blocks_;  // block k in slot k modulo the slot count
    // What the reader has read and not yet given to a block: pending_[start_, end_).
    std::vector<char> pending_ = std::vector<char>(BLOCK_BYTES + PIECE_BYTES + LINE_KEPT);
    std::size_t start_ = 0, end_ = 0;
    bool at_end_ = false;        // the file has no more
    std::exception_ptr failed_;  // a read that failed (or a signal while it waited)
    bool skipping_ = false;      // the rest of an overlong line is being passed over
    bool seen_input_ = false;    // the file has given bytes
    FileHandle stop_read_, stop_write_;  // readable once the loop ends
    sigset_t run_mask_{};        // the signal mask of the run's thread before the loop

    std::mutex m_;
    std::condition_variable filled_;     // a block was read, or the threads are to leave
    std::condition_variable converted_;  // a block was converted or assembled
    std::condition_variable written_;    // a block was written: its slot is free
    std::uint64_t read_ = 0;             // blocks read
    std::uint64_t taken_ = 0;            // blocks taken by the workers to convert
    std::uint64_t counted_ = 0;          // blocks counted, in input order
    bool counting_ = false;              // a thread counts a block
    std::uint64_t done_ = 0;             // blocks written
    bool ending_ = false;                // no block is read any more
    bool stopping_ = false;              // the threads leave
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    std::thread reader_;
};

Loop::Loop(Shared& sh, RunState& rs, Accumulators& acc, Station& st, int threads)
    : sh_(sh), rs_(rs), acc_(acc), st_(st) {
    rs.NDONE = 0;
    // Slots enough that every worker finds a block while the run's thread
    // writes; their number bounds the memory of the run.
    blocks_.resize(static_cast<std::size_t>(threads + std::min(threads, 16) + 2));
    // Signals go to the reader alone, which waits for input as the loop on
    // one thread does, so that a signal ends the wait as it would there. At a
    // signal it reads no more: the stations read before it are written, and
    // then the run stops. The reader stays until the loop ends, to take
    // signals to the last station.
    // The kick stays: a write of the run's thread that waits is given up at a signal.
    block_signals_but_kick(run_mask_);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        stop_read_.reset(ends[0]);
        stop_write_.reset(ends[1]);
    }
    try {
        for (int k = 0; k < threads; ++k) {
            workers_.push_back(std::make_unique<Worker>(sh, rs));
            Worker& w = *workers_.back();
            threads_.emplace_back([this, &w] { work(w); });
        }
        if (!threads_.empty()) reader_ = std::thread([this] { read_all(); });
    } catch (const std::system_error&) {
        // The threads that started do the work, if the reader is among them.
    }
}

Loop::~Loop() {
    {
        const std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    filled_.notify_all();
    written_.notify_all();
    // A reader that waits for more of a pipe leaves at once (a failed write
    // ends the run while the writer of the station file pauses).
    if (stop_write_.get() >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t w = ::write(stop_write_.get(), &byte, 1);
    }
    if (reader_.joinable()) reader_.join();
    for (std::thread& t : threads_) t.join();
    pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
}

void Loop::read_all() {
    pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
    // Named for profiles, which then show each kind of thread apart.
    pthread_setname_np(pthread_self(), "travok-read");
    const std::uint64_t slots = blocks_.size();
    for (;;) {
        Block* b = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            const auto go_on = [&] { return stopping_ || (!ending_ && read_ < done_ + slots); };
            // After a signal, the writes of the run that wait are given up:
            // kicked again for one that was just about to begin.
            while (!written_.wait_for(lock, KICK_AGAIN, go_on))
                if (signal_pending()) kick_writers();
            if (stopping_) return;
            b = &blocks_[read_ % slots];
        }
        read_block(*b);
        {
            const std::lock_guard<std::mutex> lock(m_);
            b->state = Block::read;
            ++read_;
            if (b->last) ending_ = true;
        }
        filled_.notify_one();
    }
}

void Loop::work(Worker& w) {
    pthread_setname_np(pthread_self(), "travok-convert");
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        filled_.wait(lock, [&] { return stopping_ || taken_ < read_; });
        if (stopping_) return;
        Block& b = blocks_[taken_++ % blocks_.size()];
        lock.unlock();
        convert(w, b);
        lock.lock();
        b.state = Block::converted;
        if (b.last) ending_ = true;
        count_converted(w, lock);
    }
}


void Loop::count_converted(Worker& w, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t slots = blocks_.size();
    while (!stopping_ && !counting_ && counted_ < read_ && blocks_[counted_ % slots].state == Block::converted) {
        Block& c = blocks_[counted_ % slots];
        counting_ = true;
        lock.unlock();
        count(c);
        lock.lock();
        counting_ = false;
        ++counted_;
        // The next block may be counted by another thread while this one
        // puts the headings into the block just counted.
        lock.unlock();
        assemble(w, c);
        lock.lock();
        c.state = Block::assembled;
        lock.unlock();
        converted_.notify_one();
        lock.lock();
    }
}

void Loop::run() {
    const WrittenBehind behind(sh_.io, sh_.ch.IUOUT);
    const std::uint64_t slots = blocks_.size();
    for (std::uint64_t next = 0;; ++next) {
        Block& b = blocks_[next % slots];
        {
            std::unique_lock<std::mutex> lock(m_);
            converted_.wait(lock, [&] { return b.state == Block::assembled; });
        }
        write(b);
        if (b.last) break;
        {
            const std::lock_guard<std::mutex> lock(m_);
            b.state = Block::free;
            done_ = next + 1;
        }
        written_.notify_one();
    }
    rs_.NEWPAG = false;
    // A write that failed at the end is reported before the summary; so is
    // a signal that came after the last station was read, as on one thread.
    sh_.io.settle();
    stop_if_signalled();
}

void Loop::read_block(Block& b) {
    b.failure = nullptr;
    b.last = false;
    const int IUIN = sh_.ch.IUIN;
    for (;;) {
        const char* p = pending_.data() + start_;
        const std::size_t have = end_ - start_;
        const std::size_t whole = line_end(p, have);
        if (whole >= BLOCK_BYTES) {
            // A block of whole lines, at most BLOCK_BYTES long unless one line is longer.
            const std::size_t cut = line_end(p, BLOCK_BYTES);
            give(b, cut > 0 ? cut : whole);
            return;
        }
        if (at_end_ || failed_) {
            // At the end of the file its last line counts without a line
            // end; after a failed read (or a signal) the lines read whole
            // before it are converted, then the run stops.
            give(b, failed_ ? whole : have);
            b.failure = failed_;
            b.last = true;
            return;
        }
        try {
            // Lines that have come go on at once when no more are there yet
            // (a pipe): their results must not wait for the ones to come.
            // Without any, a wait for input watches for signals a while
            // before the read waits on: a FIFO that never had a writer only
            // tells a read that it is at its end.
            // Once the file has given bytes its end shows in a poll as well
            // (a pipe whose writers went), so the wait is a poll that the
            // end of the loop ends too.
            if (whole > 0) {
                if (!sh_.io.input_ready(IUIN, 0)) {
                    give(b, whole);
                    return;
                }
            } else if (!sh_.io.input_ready(IUIN, seen_input_ ? -1 : SIGNAL_WATCH_MS, stop_read_.get()) &&
                       ending_loop()) {
                give(b, 0);
                b.last = true;
                return;
            }
            std::memmove(pending_.data(), p, have);
            start_ = 0;
            end_ = have;
            if (end_ + PIECE_BYTES > pending_.size()) pending_.resize(end_ + PIECE_BYTES);
            const std::size_t got = sh_.io.read_piece(IUIN, pending_.data() + end_, PIECE_BYTES);
            if (got == 0) at_end_ = true;
            else end_ = keep_bounded(pending_.data(), end_, end_ + got);
            seen_input_ = seen_input_ || got > 0;
        } catch (...) {
            failed_ = std::current_exception();
        }
    }
}

void Loop::give(Block& b, std::size_t n) {
    if (b.text.size() < n) b.text.resize(n);
    std::memcpy(b.text.data(), pending_.data() + start_, n);
    b.length = n;
    start_ += n;
}

std::size_t Loop::keep_bounded(char* t, std::size_t from, std::size_t n) {
    if (skipping_) {
        const char* nl = static_cast<const char*>(std::memchr(t + from, '\n', n - from));
        if (!nl) return from;
        const std::size_t rest = n - static_cast<std::size_t>(nl - t);
        std::memmove(t + from, nl, rest);
        n = from + rest;
        skipping_ = false;
    }
    const std::size_t start = line_end(t, n);
    if (n - start > LINE_KEPT) {
        n = start + LINE_KEPT;
        skipping_ = true;
    }
    return n;
}

void Loop::read_ahead(Worker& w, Capture& c) {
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

void Loop::convert_ahead(Worker& w) {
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
    } else if (w.rs.IDIR == 1) {
        for (auto* v : {&a.XLON2, &a.XLAT2, &a.DLATS, &a.DLONS}) v->resize(n);
        a.area.resize(n);
        core::forward_many(grids, n, a.lon.data(), a.lat.data(), a.XLON2.data(), a.XLAT2.data(), a.area.data(),
                           a.DLATS.data(), a.DLONS.data());
        for (std::size_t k = 0; k < n; ++k) {
            core::Inverse& r = a.done[k].r;
            r.XLON2 = a.XLON2[k];
            r.XLAT2 = a.XLAT2[k];
            r.DLATS = a.DLATS[k];
            r.DLONS = a.DLONS[k];
            r.area = a.area[k];
        }
    }
}

void Loop::convert(Worker& w, Block& b) {
    Capture& c = b.capture;
    c.input = std::string_view(b.text.data(), b.length);
    c.file.clear();
    c.screen.clear();
    // The block's results were last read on the run's thread; they are
    // claimed for writing all at once here (the processor fetches many
    // lines at a time so), not line by line as each station's results land.
    c.file.prepare(b.length * FILE_PER_INPUT);
    std::fill(b.stations.begin(), b.stations.end(), StationMark{});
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
        StationMark& m = b.stations[count++];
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

void Loop::count(Block& b) {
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

void Loop::assemble(Worker& w, Block& b) {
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

void Loop::write(const Block& b) {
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
    if (b.failure) {
        // A write that failed before stopped the run on one thread.
        sh_.io.settle();
        std::rethrow_exception(b.failure);
    }
}

}  // namespace

ThreadSetting thread_setting() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) != 0 ? 1 : std::clamp(CPU_COUNT(&set), 1, MAX_THREADS);
    const char* v = std::getenv("TRAVOK_THREADS");
    // Unset or empty: the default, without a word.
    if (!v || !*v) return {processors, ""};
    const std::string_view s(v);
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    const bool whole = end == s.data() + s.size() && s.front() != '-';
    if (ec == std::errc() && whole && n >= 1 && n <= MAX_THREADS) return {n, ""};
    const std::string value = "TRAVOK_THREADS='" + std::string(s) + "'";
    const std::string most = std::to_string(MAX_THREADS);
    if (whole && (ec == std::errc::result_out_of_range || (ec == std::errc() && n > MAX_THREADS)))
        return {MAX_THREADS, value + " is more than " + most + ": " + most + " threads are used"};
    return {processors, value + " is not a whole number from 1 to " + most + ": " + std::to_string(processors) +
                            (processors == 1 ? " thread is" : " threads are") + " used, one per processor"};
}

int conversion_threads() { return thread_setting().threads; }

bool convert_in_parallel(Shared& sh, RunState& rs, Accumulators& acc, Station& st) {
    if (rs.ISRC < 1 || rs.ISRC > 3 || !sh.io.is_open(sh.ch.IUIN)) return false;
    if (sh.areas.area.size() > MARKED_AREAS) return false;
    const int threads = conversion_threads();
    if (threads < 2) return false;
    Loop loop(sh, rs, acc, st, threads);
    if (!loop.started()) return false;
    loop.run();
    return true;
}

}  // namespace travok
