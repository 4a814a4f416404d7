#include "engine/block_reader.hpp"

#include <algorithm>
#include <cstring>

namespace travok {

namespace {

// The input is read in the pieces of the line reads of one thread, so that
// a read that fails does so after the same record.
constexpr std::size_t PIECE_BYTES = 1 << 16;
// How long the reader waits for input watching for a signal, in
// milliseconds, before it waits in the read itself (where a signal
// interrupts it too).
constexpr int SIGNAL_WATCH_MS = 100;

}  // namespace

std::size_t LineEnds::first_end(std::string_view text) const {
    const void* nl = text.empty() ? nullptr : std::memchr(text.data(), '\n', text.size());
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
}

std::size_t LineEnds::last_end(std::string_view text, State&) const {
    const void* nl = text.empty() ? nullptr : ::memrchr(text.data(), '\n', text.size());
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : 0;
}

void BlockReader::read_more() {
    try {
        const std::size_t have = end_ - start_;
        if (have > 0) std::memmove(pending_.data(), pending_.data() + start_, have);
        whole_ -= start_;
        end_ = have;
        start_ = 0;
        if (end_ + PIECE_BYTES > pending_.size()) pending_.resize(std::max(end_ + PIECE_BYTES, BLOCK_BYTES + PIECE_BYTES));
        char* const t = pending_.data() + end_;
        std::size_t got = io_.read_piece(unit_, t, PIECE_BYTES);
        if (got == 0) {
            at_end_ = true;
            return;
        }
        seen_input_ = true;
        if (skipping_) {
            const std::size_t e = ends_.first_end({t, got});
            if (e == 0) return;
            // The end of the record passed over ends the part of it kept.
            std::memmove(t, t + e - 1, got - (e - 1));
            got -= e - 1;
            skipping_ = false;
        }
        const std::size_t e = ends_.last_end({t, got}, state_);
        if (e > 0) whole_ = end_ + e;
        end_ += got;
        if (end_ - whole_ > overlong_.limit) {
            if (overlong_.kind == Overlong::cut) {
                end_ = whole_ + overlong_.limit;
                state_ = 0;
                skipping_ = true;
            } else {
                too_long_ = true;
            }
        }
    } catch (...) {
        failed_ = std::current_exception();
    }
}

std::optional<std::string> BlockReader::first_record() {
    while (whole_ == start_ && !at_end_ && !too_long_ && !failed_) {
        try {
            io_.input_ready(unit_, SIGNAL_WATCH_MS);
        } catch (...) {
            failed_ = std::current_exception();
            break;
        }
        read_more();
    }
    if (failed_) std::rethrow_exception(failed_);
    if (too_long_ && whole_ == start_) return std::nullopt;
    const std::string_view rest(pending_.data() + start_, end_ - start_);
    const std::size_t e = ends_.first_end(rest);
    std::string record(rest.substr(0, e > 0 ? e : rest.size()));
    start_ += record.size();
    whole_ = std::max(whole_, start_);
    return record;
}

void BlockReader::rescan() {
    state_ = 0;
    whole_ = start_ + ends_.last_end({pending_.data() + start_, end_ - start_}, state_);
    too_long_ = overlong_.kind == Overlong::stop && end_ - whole_ > overlong_.limit;
}

void BlockReader::read_block(InputBlock& b, const PipelineStop& stop) {
    b.failure = nullptr;
    b.overlong = false;
    b.last = false;
    for (;;) {
        const std::size_t whole = whole_ - start_;
        if (whole >= BLOCK_BYTES) {
            // At most BLOCK_BYTES of whole records, unless one record is
            // longer: the blocks in flight bound the memory of the run.
            RecordEnds::State fresh = 0;
            const std::size_t cut = ends_.last_end({pending_.data() + start_, BLOCK_BYTES}, fresh);
            return give(b, cut > 0 ? cut : whole);
        }
        if (at_end_ || failed_ || too_long_) {
            // At the end the last record counts without its end; after a
            // failure the records read whole before it are converted, and
            // then the run stops.
            give(b, at_end_ && !failed_ ? end_ - start_ : whole);
            b.failure = failed_;
            b.overlong = too_long_ && !at_end_;
            b.last = true;
            return;
        }
        try {
            // Records that have come go on at once when no more are there
            // yet (a pipe): their results must not wait for the next ones.
            // Without any, a wait for input watches for signals a while
            // before the read waits on (a FIFO that never had a writer only
            // tells a read that it is at its end); once the input has given
            // bytes its end shows in a poll as well (a pipe whose writers
            // went), and the wait is a poll that the end of the pipeline
            // ends too.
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

void BlockReader::give(InputBlock& b, std::size_t n) {
    if (b.text.size() < n) b.text.resize(n);
    if (n > 0) std::memcpy(b.text.data(), pending_.data() + start_, n);
    b.length = n;
    start_ += n;
    whole_ = std::max(whole_, start_);
}

}  // namespace travok
