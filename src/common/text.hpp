#pragma once
// Fixed-length texts: every name, answer and record of the program is a text of
// a declared length, padded on the right with blanks, so that column numbers
// of the record layouts are plain indices.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace travok {

// Copies n characters without a library call for the short pieces that
// records are made of (two overlapping moves of the largest size that fits);
// the regions must not overlap.
inline void copy_chars(char* dst, const char* src, std::size_t n) {
    if (n >= 16) {
        if (n > 64) {
            std::memcpy(dst, src, n);
            return;
        }
        // 16 at a time, the last 16 overlapping what went before.
        for (std::size_t k = 0; k + 16 < n; k += 16) std::memcpy(dst + k, src + k, 16);
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

// Blanks over n characters, in the same moves as copy_chars.
inline void blank_chars(char* dst, std::size_t n) {
    static constexpr char BLANKS[] = "                ";
    if (n >= 16) {
        if (n > 64) {
            std::memset(dst, ' ', n);
            return;
        }
        for (std::size_t k = 0; k + 16 < n; k += 16) std::memcpy(dst + k, BLANKS, 16);
        std::memcpy(dst + n - 16, BLANKS, 16);
    } else if (n >= 8) {
        std::memcpy(dst, BLANKS, 8);
        std::memcpy(dst + n - 8, BLANKS, 8);
    } else if (n >= 4) {
        std::memcpy(dst, BLANKS, 4);
        std::memcpy(dst + n - 4, BLANKS, 4);
    } else if (n > 0) {
        dst[0] = dst[n / 2] = dst[n - 1] = ' ';
    }
}

template <std::size_t N>
struct Text {
    std::array<char, N> c;

    Text() { c.fill(' '); }
    Text(std::string_view s) { assign(s); }  // NOLINT: texts take literals freely

    static constexpr std::size_t size() { return N; }

    // Copies the first N characters of s; a shorter s is padded with blanks.
    void assign(std::string_view s) {
        const std::size_t n = std::min(s.size(), N);
        // Blanks over the whole text first: one store of known size.
        if (n < N) c.fill(' ');
        std::copy_n(s.data(), n, c.begin());
    }
    void fill_blanks() { c.fill(' '); }

    std::string_view view() const { return {c.data(), N}; }
    operator std::string_view() const { return view(); }  // NOLINT
    std::string str() const { return std::string(view()); }

    // Columns from..to, counted from 1, both included.
    std::string_view cols(std::size_t from, std::size_t to) const {
        return view().substr(from - 1, to - from + 1);
    }
    char col(std::size_t k) const { return c[k - 1]; }
    char& col(std::size_t k) { return c[k - 1]; }

    bool blank() const {
        return std::all_of(c.begin(), c.end(), [](char ch) { return ch == ' '; });
    }
    friend bool operator==(const Text& a, const Text& b) { return a.c == b.c; }
};

// The text from its first to its last non-blank character: how messages quote
// answers, records and file names.
inline std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// The text up to its last non-blank character.
inline std::string_view right_trimmed(std::string_view s) {
    const auto last = s.find_last_not_of(' ');
    if (last == std::string_view::npos) return {};
    return s.substr(0, last + 1);
}

// The text between single quotes, as messages name a file or a value. Built by
// appending: g++ 12 warns of a false overlap in "'" + std::string(s) + "'".
inline std::string single_quoted(std::string_view s) {
    std::string q(1, '\'');
    q.append(s).push_back('\'');
    return q;
}

}  // namespace travok
