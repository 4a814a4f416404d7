#pragma once
// The scan of text eight bytes at a time, for the searches of fields and
// separators that run once per character of every record.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace travok {

// Whether words of eight bytes can be scanned: on a little-endian machine the
// lowest set bit of a mask is the first byte in the text.
constexpr bool EIGHT_BYTE_SCAN = std::endian::native == std::endian::little;

// The eight bytes of text from p, as one word.
inline std::uint64_t eight_bytes(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    return word;
}

// A word of eight bytes c.
constexpr std::uint64_t eight_of(char c) { return 0x0101010101010101ULL * static_cast<unsigned char>(c); }

// The high bit of each byte of word that equals c, and of no other byte.
inline std::uint64_t bytes_equal(std::uint64_t word, char c) {
    constexpr std::uint64_t LOW = 0x7f7f7f7f7f7f7f7fULL;
    const std::uint64_t x = word ^ eight_of(c);
    return ~(((x & LOW) + LOW) | x | LOW);
}

// The position in its word of the byte a mask's lowest bit flags.
inline std::size_t first_flagged(std::uint64_t mask) { return static_cast<std::size_t>(std::countr_zero(mask)) / 8; }

}  // namespace travok
