#pragma once
// Blocks of an input file through threads, in order: a reader thread fills
// the free slots one block after another (it alone takes the run's signals,
// so that a signal ends its wait for input as it would on one thread), worker
// threads convert the blocks in the order read, and the calling thread takes
// them in that order. The slots bound the memory of the run. A run of
// coordinate columns or CSV rows goes through it; its reader, its signals
// and its end are those of the station loop on several threads.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "system/records.hpp"
#include "system/signals.hpp"

namespace travok {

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

// Block: default-constructible, with a member `bool last` that the reader or
// a worker sets on the block after which nothing comes.
template <typename Block>
class BlockPipeline {
public:
    // read(block, stop) fills a block on the reader thread, a wait for input
    // ending at stop too; convert(k, block) converts one on worker k (0 to
    // threads - 1).
    BlockPipeline(int threads, std::function<void(Block&, const PipelineStop&)> read,
                  std::function<void(std::size_t, Block&)> convert)
        : read_(std::move(read)), convert_(std::move(convert)) {
        // Slots enough that every worker finds a block while the calling
        // thread takes one.
        const std::size_t slots = static_cast<std::size_t>(threads + std::min(threads, 16) + 2);
        blocks_.resize(slots);
        ready_.assign(slots, false);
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

    ~BlockPipeline() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        filled_.notify_all();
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
                converted_.wait(lock, [&] { return static_cast<bool>(ready_[slot]); });
            }
            take(static_cast<const Block&>(blocks_[slot]));
            if (blocks_[slot].last) return;
            {
                const std::lock_guard<std::mutex> lock(m_);
                ready_[slot] = false;
                done_ = next + 1;
            }
            written_.notify_one();
        }
    }

private:
    void read_all() {
        pthread_sigmask(SIG_SETMASK, &run_mask_, nullptr);
        // Named for profiles, which then show each kind of thread apart.
        pthread_setname_np(pthread_self(), "travok-read");
        const std::uint64_t slots = blocks_.size();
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
            }
            filled_.notify_one();
        }
    }

    void work(std::size_t k) {
        pthread_setname_np(pthread_self(), "travok-convert");
        for (;;) {
            std::size_t slot = 0;
            {
                std::unique_lock<std::mutex> lock(m_);
                filled_.wait(lock, [&] { return stopping_ || taken_ < read_count_; });
                if (stopping_) return;
                slot = taken_++ % blocks_.size();
            }
            convert_(k, blocks_[slot]);
            {
                const std::lock_guard<std::mutex> lock(m_);
                ready_[slot] = true;
                if (blocks_[slot].last) ending_ = true;
            }
            converted_.notify_one();
        }
    }

    // How often the reader kicks the writes of the run again after a signal.
    static constexpr std::chrono::milliseconds KICK_AGAIN{50};

    std::function<void(Block&, const PipelineStop&)> read_;
    std::function<void(std::size_t, Block&)> convert_;
    std::vector<Block> blocks_;  // block n in slot n modulo the slot count
    std::vector<char> ready_;    // converted: for the calling thread to take
    sigset_t run_mask_{};        // the signal mask of the calling thread before
    FileHandle stop_read_, stop_write_;  // readable once the pipeline ends
    std::mutex m_;
    std::condition_variable filled_;     // a block was read, or the threads are to leave
    std::condition_variable converted_;  // a block was converted
    std::condition_variable written_;    // a block was taken: its slot is free
    std::uint64_t read_count_ = 0;       // blocks read
    std::uint64_t taken_ = 0;            // blocks taken by the workers
    std::uint64_t done_ = 0;             // blocks taken by the calling thread
    bool ending_ = false;                // no block is read any more
    bool stopping_ = false;              // the threads leave
    std::vector<std::thread> threads_;
    std::thread reader_;
};

}  // namespace travok
