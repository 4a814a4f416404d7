#pragma once
// The building of records: the number formats Fw.d and Iw.m, and the
// buffers that hold a record while its fields are added left to right.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace travok {

// Formats v as Fw.d into out (exactly w characters). Rounds as printf "%w.df"
// on the exact binary value; leaves out the zero before the point when only
// that does not fit; asterisks when the number still does not fit or is not
// finite.
void format_f(char* out, double v, int w, int d);
// Formats v as Iw.m into out (exactly w characters); asterisks when too wide.
void format_i(char* out, long long v, int w, int m);

// A run of bytes that only ever grows its storage: cleared, it keeps it, so
// that a run's records are built and kept without allocating.
class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t capacity = 0) : buf_(capacity, ' ') {}
    // Room for n more bytes at the end.
    // Inlined: every field of every record comes through here.
    [[gnu::always_inline]] char* grow(std::size_t n) {
        if (len_ + n > buf_.size()) [[unlikely]] enlarge(n);
        char* p = buf_.data() + len_;
        len_ += n;
        return p;
    }
    void clear() { len_ = 0; }
    // Empties the buffer and writes over its first n bytes, grown to hold
    // them: storage last read on another processor is then held for writing
    // here before the records come.
    void prepare(std::size_t n) {
        if (n > buf_.size()) buf_.resize(n);
        std::memset(buf_.data(), ' ', n);
        len_ = 0;
    }
    // Drops the bytes from n on (n at most the size).
    void cut(std::size_t n) { len_ = std::min(len_, n); }
    std::string_view view() const { return {buf_.data(), len_}; }
    std::size_t size() const { return len_; }

private:
    [[gnu::noinline]] void enlarge(std::size_t n) { buf_.resize(std::max(2 * buf_.size(), len_ + n)); }

    std::string buf_;
    std::size_t len_ = 0;
};

// Builds one record from its fields, left to right. A number too wide for its
// field becomes asterisks. The buffer is kept between records.
class Record {
public:
    Record& clear() { buf_.clear(); return *this; }
    Record& text(std::string_view s) { copy_chars(grow(s.size()), s.data(), s.size()); return *this; }
    Record& blanks(int n) {
        if (n > 0) blank_chars(grow(static_cast<std::size_t>(n)), static_cast<std::size_t>(n));
        return *this;
    }
    Record& tab(int column);                          // Tn: continue at column n
    Record& i(long long v, int w) { return i(v, w, 1); }  // Iw
    Record& i(long long v, int w, int m) {                // Iw.m
        if (w > 0) format_i(grow(static_cast<std::size_t>(w)), v, w, m);
        return *this;
    }
    Record& i0(long long v, int w) { return i(v, w, w); }  // Iw.w: leading zeros
    Record& f(double v, int w, int d) {                   // Fw.d
        if (w > 0) format_f(grow(static_cast<std::size_t>(w)), v, w, d);
        return *this;
    }
    Record& a(std::string_view s, int w) { return text(s.substr(0, static_cast<std::size_t>(w))); }  // Aw
    Record& a(std::string_view s) { return text(s); }  // A
    Record& ff() { *grow(1) = '\f'; return *this; }  // the page-break character

    std::string_view view() const { return buf_.view(); }
    std::size_t size() const { return buf_.size(); }

private:
    char* grow(std::size_t n) { return buf_.grow(n); }

    ByteBuffer buf_{256};
};

}  // namespace travok
