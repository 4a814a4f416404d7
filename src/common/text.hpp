#pragma once
// Fixed-length texts: every name, answer and record of the program is a text of
// a declared length, padded on the right with blanks, so that column numbers
// of the record layouts are plain indices.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace travok {

template <std::size_t N>
struct Text {
    std::array<char, N> c;

    Text() { c.fill(' '); }
    Text(std::string_view s) { assign(s); }  // NOLINT: texts take literals freely

    static constexpr std::size_t size() { return N; }

    // Copies the first N characters of s; a shorter s is padded with blanks.
    void assign(std::string_view s) {
        const std::size_t n = std::min(s.size(), N);
        std::copy_n(s.data(), n, c.begin());
        std::fill(c.begin() + static_cast<std::ptrdiff_t>(n), c.end(), ' ');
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

}  // namespace travok
