#include "run/parallel_loop.hpp"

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

#include "output/results.hpp"
#include "run/dtmain.hpp"
#include "run/signals.hpp"
#include "shift/lookup.hpp"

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
    std::uint8_t refused;       // what it added to the tally of stations not converted
    std::uint8_t dropped;
    std::uint8_t area;          // the area that converted it, in the area table
};
static_assert(sizeof(StationMark) == 64, "a station's mark is one cache line");

struct alignas(128) Block {
    // Whole lines of the input data file in text[0, length).
    std::vector<char> text = std::vector<char>(BLOCK_BYTES + LINE_KEPT);
    std::size_t length = 0;
    Capture capture;
    std::vector<StationMark> stations;  // the block's stations in [0, count)
    std::size_t count = 0;
    // What stops the run after the block's last station: a read of the file
    // that failed, or a stop in the middle of that station.
    std::exception_ptr failure;
    bool last = false;   // nothing comes after this block
    bool ready = false;  // converted: for the run's thread to write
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
};

// The place in the area table of the area named AREA (0 when none is).
std::uint8_t area_number(const AreaTable& areas, const Text<15>& AREA) {
    for (std::size_t k = 0; k < areas.area.size(); ++k)
        if (areas.area[k].ARNAME == AREA) return static_cast<std::uint8_t>(k);
    return 0;
}

// The length of t[0, n) up to and with its last line end (0 without one).
std::size_t line_end(const char* t, std::size_t n) {
    const void* nl = n ? ::memrchr(t, '\n', n) : nullptr;
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - t) + 1 : 0;
}

class Loop {
public:
    Loop(Shared& sh, const RunState& rs, int threads);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    bool started() const { return reader_.joinable() && !threads_.empty(); }
    // Writes the blocks in order: the loop of the run's thread.
    void run(RunState& rs, Accumulators& acc, Station& st);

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
    static void convert(Worker& w, Block& b);
    void write(const Block& b, RunState& rs, Accumulators& acc, Station& st);

    Shared& sh_;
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
    std::condition_variable converted_;  // a block was converted
    std::condition_variable written_;    // a block was written: its slot is free
    std::uint64_t read_ = 0;             // blocks read
    std::uint64_t taken_ = 0;            // blocks taken by the workers
    std::uint64_t done_ = 0;             // blocks written
    bool ending_ = false;                // no block is read any more
    bool stopping_ = false;              // the threads leave
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
    std::thread reader_;
};

Loop::Loop(Shared& sh, const RunState& rs, int threads) : sh_(sh) {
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
            ++read_;
            if (b->last) ending_ = true;
        }
        filled_.notify_one();
    }
}

void Loop::work(Worker& w) {
    pthread_setname_np(pthread_self(), "travok-convert");
    for (;;) {
        Block* b = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            filled_.wait(lock, [&] { return stopping_ || taken_ < read_; });
            if (stopping_) return;
            b = &blocks_[taken_++ % blocks_.size()];
        }
        convert(w, *b);
        {
            const std::lock_guard<std::mutex> lock(m_);
            b->ready = true;
            if (b->last) ending_ = true;
        }
        converted_.notify_one();
    }
}

// The output file written by a thread of its own while the loop runs: the
// run's thread only fills its buffers.
class WrittenBehind {
public:
    WrittenBehind(Records& io, int unit) : io_(io), unit_(unit) {
        try {
            io.write_behind(unit, true);
        } catch (const std::system_error&) {
            // Without a thread of its own the file is written as the buffers fill.
        }
    }
    ~WrittenBehind() { io_.write_behind(unit_, false); }
    WrittenBehind(const WrittenBehind&) = delete;
    WrittenBehind& operator=(const WrittenBehind&) = delete;

private:
    Records& io_;
    int unit_;
};

void Loop::run(RunState& rs, Accumulators& acc, Station& st) {
    const WrittenBehind behind(sh_.io, sh_.ch.IUOUT);
    rs.NDONE = 0;
    const std::uint64_t slots = blocks_.size();
    for (std::uint64_t next = 0;; ++next) {
        Block& b = blocks_[next % slots];
        {
            std::unique_lock<std::mutex> lock(m_);
            converted_.wait(lock, [&] { return b.ready; });
        }
        write(b, rs, acc, st);
        if (b.last) break;
        {
            const std::lock_guard<std::mutex> lock(m_);
            b.ready = false;
            done_ = next + 1;
        }
        written_.notify_one();
    }
    rs.NEWPAG = false;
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
    w.sh.io.capture(&c);
    for (bool stopped = false; !stopped;) {
        const Tally before = w.sh.tally;
        const std::size_t screen_start = c.screen.size();
        std::size_t entry_start = screen_start;
        StationOutcome got = StationOutcome::skipped;
        try {
            w.sh.lookup.tail_due = false;
            got = convert_next(w.sh, w.rs, w.st);
            if (got == StationOutcome::ended) break;
            if (got == StationOutcome::converted) {
                result_body(w.sh, w.sh.ch.IUOUT, w.rs, w.st);
                entry_start = c.screen.size();
                if (w.rs.ECHO) result_body(w.sh, w.sh.ch.IUSCR, w.rs, w.st);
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
        m.file_end = static_cast<std::uint32_t>(c.file.size());
        m.screen_end = static_cast<std::uint32_t>(c.screen.size());
        m.before_entry = static_cast<std::uint16_t>(entry_start - screen_start);
        if (got == StationOutcome::converted) {
            for (std::size_t k = 0; k < KEPT.size(); ++k) m.kept[k] = w.st.*KEPT[k];
            m.area = area_number(w.sh.areas, w.st.AREA);
        }
    }
    b.count = count;
    w.sh.io.capture(nullptr);
}

void Loop::write(const Block& b, RunState& rs, Accumulators& acc, Station& st) {
    const std::string_view file = b.capture.file.view();
    const std::string_view screen = b.capture.screen.view();
    const std::int32_t IUOUT = sh_.ch.IUOUT;
    const std::int32_t IUSCR = sh_.ch.IUSCR;
    // The stations' bytes go out in runs, of the file or of the screen, never
    // both at once: whatever a station writes keeps its place among the rest.
    std::size_t file_from = 0, file_to = 0, screen_from = 0, screen_to = 0;
    const auto flush = [&] {
        if (file_to > file_from) sh_.io.write_records(IUOUT, file.substr(file_from, file_to - file_from));
        if (screen_to > screen_from) sh_.io.write_shown(screen.substr(screen_from, screen_to - screen_from));
        file_from = file_to;
        screen_from = screen_to;
    };
    const auto to_file = [&](std::size_t end) {
        if (end == file_to) return;
        if (screen_to > screen_from) flush();
        file_to = end;
    };
    const auto to_screen = [&](std::size_t end) {
        if (end == screen_to) return;
        if (file_to > file_from) flush();
        screen_to = end;
    };
    for (const StationMark& m : std::span(b.stations).first(b.count)) {
        rs.NEWPAG = false;
        sh_.tally.refused += m.refused;
        sh_.tally.dropped += m.dropped;
        if (m.outcome != StationOutcome::converted) {
            to_file(m.file_end);
            to_screen(m.screen_end);
            if (m.tail) {
                flush();
                out_of_bounds_tail(sh_, rs.ISRC);
            }
            continue;
        }
        rs.NDONE = rs.NDONE + 1;
        for (std::size_t k = 0; k < KEPT.size(); ++k) st.*KEPT[k] = m.kept[k];
        st.AREA = sh_.areas.area[m.area].ARNAME;
        accumulate(acc, st);
        count_pages(rs);
        if (result_head_due(sh_, IUOUT, rs)) {
            flush();
            result_head(sh_, IUOUT, rs, st);
        }
        to_file(m.file_end);
        to_screen(screen_to + m.before_entry);
        if (rs.ECHO) {
            flush();
            result_head(sh_, IUSCR, rs, st);
        }
        to_screen(m.screen_end);
    }
    flush();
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
    const int threads = conversion_threads();
    if (threads < 2) return false;
    Loop loop(sh, rs, threads);
    if (!loop.started()) return false;
    loop.run(rs, acc, st);
    return true;
}

}  // namespace travok
