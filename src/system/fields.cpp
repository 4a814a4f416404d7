#include "system/fields.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "system/bytes.hpp"
#include "system/field_reads.hpp"

namespace travok {

namespace {

bool is_separator(char c) { return c == ' ' || c == ','; }

}  // namespace

std::size_t first_separator(const char* text, std::size_t j, std::size_t n) {
    if constexpr (EIGHT_BYTE_SCAN) {
        for (; j + 8 <= n; j += 8) {
            const std::uint64_t x = eight_bytes(text + j);
            const std::uint64_t found = bytes_equal(x, ' ') | bytes_equal(x, ',');
            if (found != 0) return j + first_flagged(found);
        }
    }
    while (j < n && !is_separator(text[j])) ++j;
    return j;
}

std::size_t first_non_blank(const char* text, std::size_t j, std::size_t n) {
    if constexpr (EIGHT_BYTE_SCAN) {
        for (; j + 8 <= n; j += 8) {
            const std::uint64_t other = ~bytes_equal(eight_bytes(text + j), ' ') & 0x8080808080808080ULL;
            if (other != 0) return j + first_flagged(other);
        }
    }
    while (j < n && text[j] == ' ') ++j;
    return j;
}

namespace {

// The next token among the first n characters of a text, as 0-based
// positions [first, last]; false when only separators are left.
[[gnu::always_inline]] inline bool find_token(std::span<const char> text, std::size_t n, std::size_t& first,
                                              std::size_t& last) {
    std::size_t i = 0;
    while (i < n && is_separator(text[i])) ++i;
    if (i == n) return false;
    first = i;
    last = first_separator(text.data(), i + 1, n) - 1;
    return true;
}

// How many leading characters count: L, but never more than the text holds.
std::size_t counted(std::span<const char> text, std::int32_t L) {
    if (L < 1) return 0;
    return std::min(static_cast<std::size_t>(L), text.size());
}

// Takes the characters up to and including position `last` off the front:
// the rest of the counted part moves to the front and blanks fill in behind
// it, while characters beyond the counted part stay as they are.
void consume(std::span<char> text, std::size_t n, std::size_t last, std::int32_t& L) {
    const std::size_t taken = last + 1;
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(taken), text.begin() + static_cast<std::ptrdiff_t>(n),
              text.begin());
    blank_chars(text.data() + (n - taken), taken);
    L = static_cast<std::int32_t>(n - taken);
}

// The numeric members differ only in their type and their longest token;
// read(token, value) says whether the token reads. A token longer than the
// member's field does not read: one mistyped number is a refused answer or
// record, never the end of the run.
template <typename T, typename Read>
T numeric_card(std::span<char> text, std::int32_t& L, CardError& error, std::size_t longest, Read read) {
    error = CardError::none;
    const std::size_t n = counted(text, L);
    std::size_t first = 0, last = 0;
    if (!find_token(text, n, first, last)) {
        L = 0;
        return T{};
    }
    T value{};
    if (last - first + 1 > longest || !read(std::string_view(text.data() + first, last - first + 1), value)) {
        error = CardError::unreadable;
        return T{};
    }
    consume(text, n, last, L);
    return value;
}

}  // namespace

Text<80> CCARD(std::span<char> text, std::int32_t& L, CardError& error) {
    error = CardError::none;
    const std::size_t n = counted(text, L);
    std::size_t first = 0, last = 0;
    if (!find_token(text, n, first, last)) return {};
    Text<80> token(std::string_view(text.data() + first, last - first + 1));
    consume(text, n, last, L);
    return token;
}

double DCARD(std::span<char> text, std::int32_t& L, CardError& error) {
    return numeric_card<double>(text, L, error, 20, [](std::string_view token, double& v) {
        return read_real_field(token, 0, false, v);
    });
}

std::int32_t ICARD(std::span<char> text, std::int32_t& L, CardError& error) {
    return numeric_card<std::int32_t>(text, L, error, 13, [](std::string_view token, std::int32_t& v) {
        return read_int_field(token, false, v);
    });
}

float RCARD(std::span<char> text, std::int32_t& L, CardError& error) {
    return numeric_card<float>(text, L, error, 15, [](std::string_view token, float& v) {
        return read_real_field(token, 0, false, v);
    });
}

void NBPOS(std::string_view text, std::int32_t mode, std::int32_t& position) {
    position = 0;
    std::size_t at = std::string_view::npos;
    if (mode == 1) {
        at = text.find_first_not_of(' ');
    } else if (mode == 2) {
        // Eight blanks at a time from the end: the padding of a fixed-length
        // text is most of what is scanned.
        std::size_t n = text.size();
        while (n >= 8 && eight_bytes(text.data() + n - 8) == eight_of(' ')) n -= 8;
        at = text.substr(0, n).find_last_not_of(' ');
    }
    if (at != std::string_view::npos) position = static_cast<std::int32_t>(at + 1);
}

}  // namespace travok
