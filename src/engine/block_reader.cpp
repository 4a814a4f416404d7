#include "engine/block_reader.hpp"

#include <algorithm>
#include <cstring>

#include "system/signals.hpp"

namespace travok {

namespace {

// The input is read in the pieces of the line reads of one thread, so that
// a read that fails does so after the same record.
constexpr std::size_t PIECE_BYTES = 1 << 16;
// How long the reader waits for input watching for a signal, in
// milliseconds, before it waits in the read itself (where a signal
// interrupts it too).
constexpr int SIGNAL_WATCH_MS = 100;
// Bytes read past a chunk at once: the record that runs over its end
// mostly ends in them.
constexpr std::size_t RUN_OVER = 512;

const char* find_end(const char* from, const char* to) {
    return from < to ? static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from))) : nullptr;
}

const char* find_last_end(const char* from, const char* to) {
    return from < to ? static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(to - from))) : nullptr;
}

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
    b.start = 0;
    b.length = n;
    start_ += n;
    whole_ = std::max(whole_, start_);
}

BlockReader::BlockReader(Records& io, int unit, const RecordEnds& ends, Overlong overlong)
    : io_(io), unit_(unit), ends_(ends), overlong_(overlong) {
    std::optional<Records::PositionedInput> in = io.positioned_input(unit);
    if (!in || in->piece == 0) return;
    origin_ = base_ = in->offset;
    if (ends.at_every_line_end() && judged_at_offsets()) at_ = std::move(in);
}

bool BlockReader::judged_at_offsets() const {
    // A record that runs over a block's end is the only one judged overlong
    // at offsets: a block must hold no longer one that stops the blocks.
    return overlong_.kind == Overlong::cut || overlong_.limit > BLOCK_BYTES + RUN_OVER;
}

bool BlockReader::read_at_offsets_from_here() {
    const char q = ends_.quote();
    if (at_ || q == 0 || !judged_at_offsets() || failed_ || too_long_ || skipping_) return false;
    const char* pending = pending_.data() + start_;
    if (end_ > start_ && std::memchr(pending, q, end_ - start_) != nullptr) return false;
    std::optional<Records::PositionedInput> in = io_.positioned_input(unit_);
    if (!in || in->piece == 0 || in->offset < end_ - start_) return false;
    // The bytes read and not yet given come first.
    base_ = in->offset - (end_ - start_);
    at_ = std::move(in);
    return true;
}

void BlockReader::read_ahead_from(std::uint64_t at) {
    io_.seek_input(unit_, at);
    start_ = end_ = whole_ = 0;
    state_ = 0;
    at_end_ = skipping_ = too_long_ = false;
    failed_ = nullptr;
    at_.reset();
}

std::uint64_t BlockReader::piece_start(std::uint64_t at) const {
    return origin_ + (at - origin_) / at_->piece * at_->piece;
}

std::size_t BlockReader::read_span(std::uint64_t at, char* dst, std::size_t n, std::uint64_t& failed,
                                   std::exception_ptr& failure) const {
    try {
        return Records::read_positioned(*at_, at, dst, n);
    } catch (...) {
        // Read again a piece of the line reads at a time, to find the one
        // that fails: the records before it are read whole, as they are on
        // one thread.
    }
    std::size_t got = 0;
    while (got < n) {
        const std::uint64_t here = at + got;
        const std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(piece_start(here) + at_->piece - here, n - got));
        try {
            const std::size_t r = Records::read_positioned(*at_, here, dst + got, len);
            got += r;
            if (r < len) break;
        } catch (...) {
            failed = piece_start(here);
            failure = std::current_exception();
            break;
        }
    }
    return got;
}

void BlockReader::read_block_at(std::uint64_t k, InputBlock& b) const {
    const std::size_t have = read_chunk(k, b);
    // The lead and the records, or all that was read of a block of none:
    // together the blocks' bytes cover the input without a gap.
    const std::size_t scanned = b.length > 0 ? b.start + b.length : have;
    const char q = ends_.quote();
    b.quote_free = q == 0 || std::memchr(b.text.data(), q, std::min(scanned, b.text.size())) == nullptr;
}

std::size_t BlockReader::read_chunk(std::uint64_t k, InputBlock& b) const {
    b.at = 0;
    b.failure = nullptr;
    b.overlong = false;
    b.last = false;
    b.start = 0;
    b.length = 0;
    try {
        // At a signal nothing more is read: the records before are written, then the run stops.
        stop_if_signalled();
    } catch (...) {
        b.failure = std::current_exception();
        b.last = true;
        return 0;
    }
    const std::uint64_t begin = base_ + k * BLOCK_BYTES;
    // The byte before the chunk tells whether a record begins at its first byte.
    const std::uint64_t from = k == 0 ? begin : begin - 1;
    const std::size_t lead = static_cast<std::size_t>(begin - from);
    const std::size_t want = lead + BLOCK_BYTES + RUN_OVER;
    if (b.text.size() < want) b.text.resize(want);
    std::uint64_t failed = 0;
    std::exception_ptr failure;
    std::size_t have = read_span(from, b.text.data(), want, failed, failure);
    bool at_end = !failure && have < want;
    // The records of the chunk: text[first, ...), those that begin before
    // text[past] (the byte after the chunk).
    const std::size_t past = lead + BLOCK_BYTES;
    const char* t = b.text.data();
    std::size_t first = 0;
    if (k > 0) {
        const char* nl = find_end(t, t + std::min(have, past - 1));
        if (nl == nullptr) {
            // No record begins in the chunk.
            b.failure = failure;
            b.last = failure || (at_end && from + have <= begin + BLOCK_BYTES);
            return have;
        }
        first = static_cast<std::size_t>(nl - t) + 1;
    }
    // The records read whole before a failed read, and the failure.
    b.at = from + first;
    const auto fail = [&](std::size_t before) {
        const char* base = b.text.data();
        const char* nl = find_last_end(base + first, base + std::min(before, have));
        b.start = first;
        b.length = nl ? static_cast<std::size_t>(nl - base) + 1 - first : 0;
        b.failure = failure;
        b.last = true;
        return have;
    };
    const auto failed_index = [&] { return failed > from ? static_cast<std::size_t>(failed - from) : 0; };
    b.start = first;
    if (const char* nl = find_end(t + std::min(have, past - 1), t + have)) {
        b.length = static_cast<std::size_t>(nl - t) + 1 - first;
        return have;
    }
    if (failure) return fail(failed_index());
    if (at_end) {
        // The last record counts without its end.
        b.length = have - first;
        b.last = true;
        return have;
    }
    // The record that runs over the chunk's end, from text[run]: read on to
    // its end a piece of the line reads at a time, and judged by the length
    // it had at the end of each piece, as on one thread.
    const char* nl = find_last_end(t + first, t + std::min(have, past - 1));
    const std::size_t run = nl ? static_cast<std::size_t>(nl - t) + 1 : first;
    const std::uint64_t run_at = from + run;
    const std::size_t limit = overlong_.limit;
    const auto too_long_at = [&](std::uint64_t end) { return end > run_at && end - run_at > limit; };
    bool too_long = false;
    std::vector<char> passed_over;  // what is read of a record cut short past its kept bytes
    for (std::uint64_t at = from + have;;) {
        const std::size_t len = static_cast<std::size_t>(piece_start(at) + at_->piece - at);
        char* dst = nullptr;
        if (!too_long) {
            if (b.text.size() < have + len) b.text.resize(have + len);
            dst = b.text.data() + have;
        } else {
            passed_over.resize(len);
            dst = passed_over.data();
        }
        const std::size_t got = read_span(at, dst, len, failed, failure);
        if (const char* end = find_end(dst, dst + got)) {
            const std::uint64_t n = at + static_cast<std::uint64_t>(end - dst);
            if (!too_long && !too_long_at(piece_start(n))) {
                b.length = have + static_cast<std::size_t>(end - dst) + 1 - first;
                return have + got;
            }
            if (overlong_.kind == Overlong::stop) break;
            // Cut to its first bytes, its end kept.
            b.text[run + limit] = '\n';
            b.length = run + limit + 1 - first;
            return std::max(have, run + limit + 1);
        }
        if (!too_long) have += got;
        at += got;
        // The record is not whole: those before the piece that failed are.
        if (failure) return fail(failed_index());
        too_long = too_long || too_long_at(at);
        if (too_long && overlong_.kind == Overlong::stop) break;
        if (too_long) have = std::min(have, run + limit);
        if (got < len) {
            // At the end, the record without its end.
            b.length = have - first;
            b.last = true;
            return have;
        }
    }
    // The blocks end before a record longer than the reader keeps.
    b.length = run - first;
    b.overlong = true;
    b.last = true;
    return have;
}

}  // namespace travok
