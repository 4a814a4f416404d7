#pragma once
// The engine: blocks of an input file through threads, in order. A reader
// thread fills the free slots one block after another (it alone takes the
// run's signals, so that a signal ends its wait for input as it would on one
// thread), worker threads convert the blocks in the order read, then, where
// the run asks for it, one worker at a time takes them on in input order
// (what depends on the records before) and finishes them; the calling
// thread takes them in that order and writes them. The slots bound the
// memory of the run. Station files, coordinate columns and CSV rows go
// through it on several threads: their reader, their signals and their end
// are one.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/block_reader.hpp"
#include "system/file_access.hpp"
#include "system/records.hpp"
#include "system/signals.hpp"

namespace travok {

// The output file of a run written by a thread of its own while the
// pipeline runs: the thread that writes the blocks only fills its buffers.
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

// The threads that convert a file: TRAVOK_THREADS when it holds a whole
// number from 1 to 32, 32 for a larger one, otherwise the default: the
// processors this process may run on (at most 32), less two from four
// processors up. A value that is set and cannot be used as
// it is has a note: one line that names it and says what is used instead,
// for standard error.
struct ThreadSetting {
    int threads = 1;
    std::string note;  // empty for a usable value or none
};
ThreadSetting thread_setting();
int conversion_threads();

// After a block is written: what stops the run after it (a failed read, a
// signal, a fault in a record) does so once a write that failed before it
// is reported, as the run on one thread would.
inline void stop_after(Records& io, const InputBlock& b) {
    if (!b.failure) return;
    io.settle();
    std::rethrow_exception(b.failure);
}

// After the last block is written: a write that failed at the end is
// reported before the summary; so is a signal that came after the last
// record was read.
inline void end_of_blocks(Records& io) {
    io.settle();
    stop_if_signalled();
}

// Block: default-constructible, with a member `bool last` that the reader or
// a worker sets on the block after which nothing comes.
template <typename Block>
class BlockPipeline {
public:
    using Read = std::function<void(Block&, const PipelineStop&)>;
    using ReadAt = std::function<void(std::uint64_t, Block&)>;
    using Step = std::function<void(std::size_t, Block&)>;

    // read(block, stop) fills a block on the reader thread, a wait for input
    // ending at stop too; convert(k, block) converts one on worker k (0 to
    // threads - 1). in_order(k, block), when given, then takes the converted
    // blocks on worker k one at a time in input order, and finish(k, block)
    // finishes each after that, on the same worker while the next block may
    // be taken in order on another.
    BlockPipeline(int threads, Read read, Step convert, Step in_order = {}, Step finish = {})
        : BlockPipeline(threads, std::move(read), {}, std::move(convert), std::move(in_order), std::move(finish)) {}

    // The same with the blocks read on the workers: read_at(n, block) fills
    // block n of the input on the worker that then converts it (a regular
    // file, read at offsets), so that no worker waits for a reader; the
    // reader thread only watches for signals then.
    BlockPipeline(int threads, ReadAt read_at, Step convert, Step in_order = {}, Step finish = {})
        : BlockPipeline(threads, {}, std::move(read_at), std::move(convert), std::move(in_order), std::move(finish)) {}

    ~BlockPipeline() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
            changed();
        }
        filled_.cv.notify_all();
        converted_.cv.notify_all();
        written_.notify_all();
        // A reader that waits for more of a pipe leaves at once (a failed
        // write ends the run while the writer of the input pauses).
        if (stop_write_.get() >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t w = ::write(stop_write_.get(), &byte, 1);
        }
        if (reader_.joinable()) reader_.join();
        for (std::thread& t : threads_) t.join();
        pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
    }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

private:
    BlockPipeline(int threads, Read read, ReadAt read_at, Step convert, Step in_order, Step finish)
        : read_(std::move(read)), read_at_(std::move(read_at)), convert_(std::move(convert)),
          in_order_(std::move(in_order)), finish_(std::move(finish)) {
        // Slots enough that every worker finds a block while the calling
        // thread takes one.
        const std::size_t slots = static_cast<std::size_t>(threads + std::min(threads, 16) + 2);
        blocks_.resize(slots);
        state_.assign(slots, free);
        // The kick stays: a write of the calling thread that waits is given up at a signal.
        block_signals_but_kick(run_mask_);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            stop_read_.reset(ends[0]);
            stop_write_.reset(ends[1]);
        }
        try {
            for (int k = 0; k < threads; ++k)
                threads_.emplace_back([this, k] { work(static_cast<std::size_t>(k)); });
            if (!threads_.empty()) reader_ = std::thread([this] { read_all(); });
        } catch (const std::system_error&) {
            // The threads that started do the work, if the reader is among them.
        }
    }

public:
    // Whether the reader and at least one worker run; if not, nothing was read.
    bool started() const { return reader_.joinable() && !threads_.empty(); }

    // Hands every block in input order to take(block) on the calling thread,
    // up to and with the last one. What take throws ends the loop.
    template <typename Take>
    void run(Take take) {
        const std::uint64_t slots = blocks_.size();
        for (std::uint64_t next = 0;; ++next) {
            const std::size_t slot = next % slots;
            {
                std::unique_lock<std::mutex> lock(m_);
                await(lock, converted_, [&] { return state_[slot] == ready; });
            }
            take(static_cast<const Block&>(blocks_[slot]));
            if (blocks_[slot].last) return;
            {
                const std::lock_guard<std::mutex> lock(m_);
                state_[slot] = free;
                done_ = next + 1;
                changed();
            }
            // The slot is for the reader, or for a worker that reads.
            if (read_at_) wake_one(filled_);
            else written_.notify_one();
        }
    }

private:
    // A slot goes from state to state in this order.
    enum State : std::uint8_t { free, converted, ready };

    // The threads that wait for one kind of change: asleep on cv, or awake
    // (counted under the lock).
    struct Waiters {
        std::condition_variable cv;
        std::atomic<int> awake{0};
    };

    // Something a thread may wait for has changed (under the lock).
    void changed() { changes_.fetch_add(1, std::memory_order_release); }

    // Waits under lock until ready(): a short while awake first, watching
    // for changes without the lock, then asleep on cv. Waking a thread that
    // sleeps costs the waker more than handing a block over, and the waits
    // of a run that flows are mostly shorter than that while.
    template <typename Ready>
    void await(std::unique_lock<std::mutex>& lock, Waiters& w, Ready ready) {
        if (ready()) return;
        const auto until = std::chrono::steady_clock::now() + STAY_AWAKE;
        w.awake.fetch_add(1, std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t seen = changes_.load(std::memory_order_acquire);
            lock.unlock();
            bool change = false;
            for (unsigned i = 1; !change; ++i) {
                relax();
                change = changes_.load(std::memory_order_acquire) != seen;
                if (!change && i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
            }
            lock.lock();
            if (ready() || !change) break;
        }
        // Under the lock: one who changes something after this sees that
        // this thread may sleep.
        w.awake.fetch_sub(1, std::memory_order_relaxed);
        w.cv.wait(lock, ready);
    }

    // Wakes one thread that sleeps on w, unless one waits awake and takes
    // the change itself. After a change made under the lock.
    static void wake_one(Waiters& w) {
        if (w.awake.load(std::memory_order_relaxed) == 0) w.cv.notify_one();
    }

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    void read_all() {
        pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
        // Named for profiles, which then show each kind of thread apart.
        pthread_setname_np(pthread_self(), "travok-read");
        const std::uint64_t slots = blocks_.size();
        if (read_at_) {
            // The workers read: what is left is the kicking after a signal.
            std::unique_lock<std::mutex> lock(m_);
            while (!written_.wait_for(lock, KICK_AGAIN, [&] { return stopping_; }))
                if (signal_pending()) kick_writers();
            return;
        }
        for (;;) {
            Block* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(m_);
                const auto go_on = [&] { return stopping_ || (!ending_ && read_count_ < done_ + slots); };
                // After a signal, the writes of the run that wait are given
                // up: kicked again for one that was just about to begin.
                while (!written_.wait_for(lock, KICK_AGAIN, go_on))
                    if (signal_pending()) kick_writers();
                if (stopping_) return;
                b = &blocks_[read_count_ % slots];
            }
            read_(*b, PipelineStop{stop_read_.get()});
            {
                const std::lock_guard<std::mutex> lock(m_);
                ++read_count_;
                if (b->last) ending_ = true;
                changed();
            }
            wake_one(filled_);
        }
    }

    void work(std::size_t k) {
        pthread_setname_np(pthread_self(), "travok-convert");
        const std::uint64_t slots = blocks_.size();
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            // Reading on the workers, a block is there to read while its
            // slot is free and the input has not ended before it.
            await(lock, filled_, [&] {
                return stopping_ || (read_at_ ? !ending_ && taken_ < done_ + slots : taken_ < read_count_);
            });
            if (stopping_) return;
            const std::uint64_t n = taken_++;
            const std::size_t slot = n % slots;
            lock.unlock();
            if (read_at_) read_at_(n, blocks_[slot]);
            convert_(k, blocks_[slot]);
            lock.lock();
            if (read_at_) read_count_ = std::max(read_count_, n + 1);
            if (blocks_[slot].last) {
                ending_ = true;
                last_ = std::min(last_, n);
            }
            if (!in_order_) {
                state_[slot] = ready;
                changed();
                // The calling thread wakes to a free lock.
                lock.unlock();
                wake_one(converted_);
                lock.lock();
                continue;
            }
            state_[slot] = converted;
            // The blocks converted next in input order, if no other worker
            // takes them on.
            while (!stopping_ && !in_order_busy_ && in_order_count_ < read_count_ && in_order_count_ <= last_ &&
                   state_[in_order_count_ % slots] == converted) {
                const std::size_t next = in_order_count_ % slots;
                in_order_busy_ = true;
                lock.unlock();
                in_order_(k, blocks_[next]);
                lock.lock();
                // Nothing after a block that the step made the last is taken on.
                if (blocks_[next].last) last_ = std::min(last_, in_order_count_);
                in_order_busy_ = false;
                ++in_order_count_;
                // The next block may be taken in order by another worker
                // while this one finishes the block just taken.
                lock.unlock();
                if (finish_) finish_(k, blocks_[next]);
                lock.lock();
                state_[next] = ready;
                changed();
                lock.unlock();
                wake_one(converted_);
                lock.lock();
            }
        }
    }

    // How often the reader kicks the writes of the run again after a signal.
    static constexpr std::chrono::milliseconds KICK_AGAIN{50};
    // How long a thread waits awake before it sleeps.
    static constexpr std::chrono::microseconds STAY_AWAKE{50};

    Read read_;
    ReadAt read_at_;
    Step convert_, in_order_, finish_;
    std::vector<Block> blocks_;  // block n in slot n modulo the slot count
    std::vector<State> state_;
    sigset_t run_mask_{};        // the signal mask of the calling thread before
    FileHandle stop_read_, stop_write_;  // readable once the pipeline ends
    std::mutex m_;
    std::atomic<std::uint64_t> changes_{0};  // counts the changes a thread may wait for
    Waiters filled_;     // a block was read or a slot freed, or the threads are to leave
    Waiters converted_;  // a block is ready for the calling thread
    std::condition_variable written_;    // a block was taken: its slot is free
    std::uint64_t read_count_ = 0;       // blocks read
    std::uint64_t taken_ = 0;            // blocks taken by the workers
    std::uint64_t in_order_count_ = 0;   // blocks taken on in input order
    bool in_order_busy_ = false;         // a worker takes a block on in order
    std::uint64_t done_ = 0;             // blocks taken by the calling thread
    bool ending_ = false;                // no block is read any more
    std::uint64_t last_ = UINT64_MAX;    // the number of the last block, once it is converted
    bool stopping_ = false;              // the threads leave
    std::vector<std::thread> threads_;
    std::thread reader_;
};

}  // namespace travok
