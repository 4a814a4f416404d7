#include "run/parallel_loop.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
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

constexpr int MAX_THREADS = 64;
// Input per block: enough stations that handing a block over costs little
// beside converting it, and few enough that the blocks in flight stay small.
constexpr std::size_t BLOCK_BYTES = 1 << 16;
// The file is read in the pieces of the line reads of one thread, so that a
// read that fails does so after the same record.
constexpr std::size_t PIECE_BYTES = 1 << 16;
// How long the reader waits for input watching for a signal, in milliseconds,
// before it waits in the read itself (where a signal interrupts it too).
constexpr int SIGNAL_WATCH_MS = 100;
// Characters kept of a line: more than any reader takes, so that a longer
// line reads the same however long it is, and an endless one holds no memory.
constexpr std::size_t LINE_KEPT = 1024;

// One station as a worker left it: where its writes end in the block's
// capture, and what counting and the statistics need of it.
struct StationMark {
    StationOutcome outcome = StationOutcome::skipped;
    bool tail = false;           // the end of its out-of-bounds message is due after its screen writes
    std::size_t file_end = 0;    // its records for the output file end here
    std::size_t echo_start = 0;  // a converted station's screen entry starts here
    std::size_t screen_end = 0;  // its screen lines end here
    Tally tally;                 // what it added to the tally of stations not converted
    std::array<double, 6> kept{};  // the fields of KEPT
    Text<15> AREA;
};

// What the steps in order read of a converted station beside its AREA.
constexpr std::array<double Station::*, 6> KEPT = {&Station::DLATM, &Station::DLONM, &Station::DLATS,
                                                   &Station::DLONS, &Station::XLON, &Station::XLAT};

struct Block {
    // Whole lines of the input data file in text[0, length): room enough for
    // a block, a piece read beyond it and a line kept from the block before.
    std::vector<char> text = std::vector<char>(BLOCK_BYTES + PIECE_BYTES + LINE_KEPT);
    std::size_t length = 0;
    Capture capture;
    std::vector<StationMark> stations;
    // What stops the run after the block's last station: a read of the file
    // that failed, or a stop in the middle of that station.
    std::exception_ptr failure;
    bool last = false;   // nothing comes after this block
    bool ready = false;  // converted: for the run's thread to write
};

// A worker's own record layer (capturing), CARD, lookup state and station.
struct Worker {
    Worker(Shared& run, const RunState& run_state) : sh(keyboard, screen, run.areas), rs(run_state) {
        sh.ch = run.ch;
        sh.lookup.tail_deferred = true;
    }
    std::istringstream keyboard;  // never read: the worker reads its block
    std::ostringstream screen;    // never written: the worker captures its lines
    Shared sh;
    RunState rs;
    Station st;
};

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
    // Keeps the line being read within LINE_KEPT characters: t[from, n) was
    // just read; returns the length that stays.
    std::size_t keep_bounded(char* t, std::size_t from, std::size_t n);
    void work(Worker& w);
    static void convert(Worker& w, Block& b);
    void write(const Block& b, RunState& rs, Accumulators& acc, Station& st);

    Shared& sh_;
    std::vector<Block> blocks_;  // block k in slot k modulo the slot count
    std::string carry_;          // the beginning of a line that the next block ends
    bool skipping_ = false;      // the rest of an overlong line is being passed over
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
    // one thread does, so that a signal ends the wait as it would there. The
    // reader stays until the loop ends, to take them to the last station.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &run_mask_);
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
    // A reader that waits for a pipe to go on is left only when it does.
    if (reader_.joinable()) reader_.join();
    for (std::thread& t : threads_) t.join();
    pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
}

void Loop::read_all() {
    pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
    const std::uint64_t slots = blocks_.size();
    for (;;) {
        Block* b = nullptr;
        {
            std::unique_lock<std::mutex> lock(m_);
            written_.wait(lock, [&] { return stopping_ || (!ending_ && read_ < done_ + slots); });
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
    // A write that failed at the end is reported before the summary.
    sh_.io.settle();
}

void Loop::read_block(Block& b) {
    char* const t = b.text.data();
    std::copy(carry_.begin(), carry_.end(), t);
    std::size_t n = carry_.size();
    carry_.clear();
    b.failure = nullptr;
    b.last = false;
    const int IUIN = sh_.ch.IUIN;
    try {
        while (n < BLOCK_BYTES) {
            // Lines that have come go on at once when no more are there yet
            // (a pipe): their results must not wait for the ones to come.
            // Without any, a wait for input watches for signals a while
            // before the read waits on: a FIFO that never had a writer only
            // tells a read that it is at its end.
            if (line_end(t, n) > 0) {
                if (!sh_.io.input_ready(IUIN, 0)) break;
            } else {
                sh_.io.input_ready(IUIN, SIGNAL_WATCH_MS);
            }
            const std::size_t got = sh_.io.read_piece(IUIN, t + n, PIECE_BYTES);
            if (got == 0) {
                // The end of the file: its last line counts without a line end.
                b.last = true;
                b.length = n;
                return;
            }
            n = keep_bounded(t, n, n + got);
        }
    } catch (...) {
        // The lines read whole before the failure (or the signal) are
        // converted, then the run stops.
        b.failure = std::current_exception();
        b.last = true;
        b.length = line_end(t, n);
        return;
    }
    // The line that the block ends in goes on in the next block.
    b.length = line_end(t, n);
    carry_.assign(t + b.length, n - b.length);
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
    b.stations.clear();
    w.sh.io.capture(&c);
    for (;;) {
        StationMark m;
        const Tally before = w.sh.tally;
        // What the station added to the worker's tally, for the run's in its place.
        const auto tallied = [&] {
            m.tally.refused = w.sh.tally.refused - before.refused;
            m.tally.dropped = w.sh.tally.dropped - before.dropped;
        };
        try {
            w.sh.lookup.tail_due = false;
            const StationOutcome got = convert_next(w.sh, w.rs, w.st);
            if (got == StationOutcome::ended) break;
            m.outcome = got;
            m.tail = w.sh.lookup.tail_due;
            if (got == StationOutcome::converted) {
                for (std::size_t k = 0; k < KEPT.size(); ++k) m.kept[k] = w.st.*KEPT[k];
                m.AREA = w.st.AREA;
                result_body(w.sh, w.sh.ch.IUOUT, w.rs, w.st);
                m.echo_start = c.screen.size();
                if (w.rs.ECHO) result_body(w.sh, w.sh.ch.IUSCR, w.rs, w.st);
            }
        } catch (...) {
            // The run stops in this station, after what it wrote before.
            b.failure = std::current_exception();
            b.last = true;
            m = StationMark{};
            tallied();
            m.file_end = c.file.size();
            m.screen_end = c.screen.size();
            b.stations.push_back(m);
            break;
        }
        tallied();
        m.file_end = c.file.size();
        m.screen_end = c.screen.size();
        b.stations.push_back(m);
    }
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
    for (const StationMark& m : b.stations) {
        if (signal_pending()) {
            // A signal ends the run between two stations, every record
            // written so far whole (and a write that failed before it first).
            flush();
            sh_.io.settle();
            stop_if_signalled();
        }
        rs.NEWPAG = false;
        sh_.tally.refused += m.tally.refused;
        sh_.tally.dropped += m.tally.dropped;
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
        st.AREA = m.AREA;
        accumulate(acc, st);
        count_pages(rs);
        if (result_head_due(sh_, IUOUT, rs)) {
            flush();
            result_head(sh_, IUOUT, rs, st);
        }
        to_file(m.file_end);
        to_screen(m.echo_start);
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

int conversion_threads() {
    if (const char* v = std::getenv("TRAVOK_THREADS")) {
        const std::string_view s(v);
        int n = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && end == s.data() + s.size() && n >= 1) return std::min(n, MAX_THREADS);
        if (ec == std::errc::result_out_of_range && end == s.data() + s.size() && s.front() != '-') return MAX_THREADS;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::clamp(CPU_COUNT(&set), 1, MAX_THREADS);
}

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
