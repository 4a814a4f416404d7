/*
 * Checks the readers that take one token at a time off the front of a text field, and the search
 * for its first and last non-blank character. A reader gets the characters, the count L of those
 * still to be read and an error flag. When it succeeds it moves the rest to the front, fills the
 * tail with blanks and lowers L, so repeated calls on the same text and L walk through the field.
 * A token that does not read leaves both as they were, and the tests compare text and L after the
 * call as well as the value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "system/fields.hpp"

namespace travok {
namespace {

// The span looks at the string's own characters, so what a reader shifts or blanks can be checked
// in the string afterwards. The string keeps its size and must outlive the span.
std::span<char> span_of(std::string& s) { return {s.data(), s.size()}; }

TEST(Dcard, WorkedExampleTakesTheTokensOneByOne) {
    std::string text = "45 30 5";
    std::int32_t L = 7;
    // Starting from the failing value shows that the first successful read sets the flag to none
    // itself.
    CardError error = CardError::unreadable;
    struct Step {
        double value;
        std::int32_t L;
        std::string text;
    };
    // L falls by the characters used up: 7 less the two of "45" leaves 5. The blank that ended the
    // token stays in front and is skipped by the next call, which uses " 30" and leaves 2.
    const std::vector<Step> steps = {
        {45.0, 5, " 30 5  "},
        {30.0, 2, " 5     "},
        {5.0, 0, "       "},
        {0.0, 0, "       "},  // nothing left: 0 without an error
    };
    for (const Step& step : steps) {
        EXPECT_EQ(DCARD(span_of(text), L, error), step.value);
        EXPECT_EQ(error, CardError::none);
        EXPECT_EQ(L, step.L);
        EXPECT_EQ(text, step.text);
    }
}

// L, not the length of the string, bounds the read. With "4512" and L = 2 the value is 45, and the
// "12" behind it keeps its place while the two counted characters become blanks.
TEST(Dcard, ReadsOneTokenWithinTheCountedLength) {
    struct Case {
        std::string text;
        std::int32_t L;
        double value;
        std::int32_t L_after;
        std::string text_after;
    };
    const std::vector<Case> cases = {
        {",, ,45", 6, 45.0, 0, "      "},       // any mix of leading separators
        {"45 5", 4, 45.0, 2, " 5  "},           // the rest moves to the front
        {"4512", 2, 45.0, 0, "  12"},           // beyond L is never part of a token, nor touched
        {"45,30", 5, 45.0, 3, ",30  "},         // a comma ends the token like a blank
        {"45.5", 4, 45.5, 0, "    "},
        {"+45.5", 5, 45.5, 0, "     "},
        {"-45.5", 5, -45.5, 0, "     "},
        {"4.55E1", 6, 45.5, 0, "      "},
        {"4.55e1", 6, 45.5, 0, "      "},
        {"4.55D+1", 7, 45.5, 0, "       "},
        {"12", 2, 12.0, 0, "  "},               // no point: a whole number
        {".5", 2, 0.5, 0, "  "},
        {"12345678901234567890", 20, 12345678901234567890.0, 0, std::string(20, ' ')},
        {"   ", 3, 0.0, 0, "   "},              // only separators
        {"45", 0, 0.0, 0, "45"},                // nothing counted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        std::int32_t L = c.L;
        CardError error = CardError::unreadable;
        EXPECT_EQ(DCARD(span_of(text), L, error), c.value);
        EXPECT_EQ(error, CardError::none);
        EXPECT_EQ(L, c.L_after);
        EXPECT_EQ(text, c.text_after);
    }
}

// The " 7" behind each bad token would read well, so unchanged text and L show that the reader
// neither skips the bad token nor takes the next one. "1E999" is well formed but too large for a
// double, and is refused like the others.
TEST(Dcard, UnreadableTokenConsumesNothing) {
    for (const std::string bad : {"45N", "12:30", "+", "-", ".", "1E", "1E+", "1.2.3", "inf", "nan", "1E999"}) {
        SCOPED_TRACE(bad);
        std::string text = bad + " 7";
        std::int32_t L = static_cast<std::int32_t>(text.size());
        const std::string before = text;
        CardError error = CardError::none;
        DCARD(span_of(text), L, error);
        EXPECT_EQ(error, CardError::unreadable);
        EXPECT_EQ(L, static_cast<std::int32_t>(before.size()));
        EXPECT_EQ(text, before);
    }
}

// One mistyped number is a refused answer, not the end of the run: a token
// longer than the member's field does not read and consumes nothing; at its
// longest it reads.
TEST(FieldReaders, TokenLongerThanTheMemberAcceptsDoesNotRead) {
    struct Case {
        char member;
        std::size_t longest;
    };
    for (const Case c : {Case{'D', 20}, Case{'I', 13}, Case{'R', 15}}) {
        // Each reader is tried at its limit and one character past it, so a limit moved by one in
        // either direction fails here.
        for (const std::size_t n : {c.longest, c.longest + 1}) {
            SCOPED_TRACE(std::string(1, c.member) + "CARD, " + std::to_string(n) + " characters");
            // Small digits, so that the longest integer token fits 32 bits.
            std::string text = " " + std::string(n - 1, '0') + "7 5";
            // For DCARD at 20 characters the text is 23 long: a blank, nineteen zeros with the 7,
            // then " 5". A read leaves L = 2 for that " 5", while a refusal leaves all 23.
            const std::string before = text;
            std::int32_t L = static_cast<std::int32_t>(text.size());
            CardError error = CardError::none;
            double value = 0;
            if (c.member == 'D') value = DCARD(span_of(text), L, error);
            if (c.member == 'I') value = ICARD(span_of(text), L, error);
            if (c.member == 'R') value = RCARD(span_of(text), L, error);
            if (n == c.longest) {
                EXPECT_EQ(error, CardError::none);
                EXPECT_EQ(value, 7.0);
                EXPECT_EQ(L, 2);
            } else {
                EXPECT_EQ(error, CardError::unreadable);
                EXPECT_EQ(L, static_cast<std::int32_t>(before.size()));
                EXPECT_EQ(text, before);
            }
        }
    }
}

// A point or an exponent makes the token unreadable, even where the value would be whole, as in
// "1E2". 2147483647 is the largest 32-bit value; one more is refused, not wrapped round.
TEST(Icard, ReadsSignedIntegersOnly) {
    struct Case {
        std::string text;
        bool reads;
        std::int32_t value;
    };
    const std::vector<Case> cases = {
        {"12", true, 12},       {"-7", true, -7},         {"+2147483647", true, 2147483647},
        {"1.5", false, 0},      {"1E2", false, 0},        {"2147483648", false, 0},
        {"-", false, 0},        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text + " 9";
        std::int32_t L = static_cast<std::int32_t>(text.size());
        CardError error = CardError::none;
        const std::int32_t v = ICARD(span_of(text), L, error);
        EXPECT_EQ(error, c.reads ? CardError::none : CardError::unreadable);
        // The value is compared just for tokens that read; after a refusal the flag is what
        // counts.
        if (c.reads) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The expected values are float literals, since 0.1 rounded to a float differs from 0.1 as a
// double. After the first read ", 0.1" is left, and the comma and blank together count as one gap.
TEST(Rcard, ReadsSinglePrecision) {
    std::string text = "4.55E1, 0.1";
    std::int32_t L = static_cast<std::int32_t>(text.size());
    CardError error = CardError::unreadable;
    EXPECT_EQ(RCARD(span_of(text), L, error), 45.5f);
    EXPECT_EQ(RCARD(span_of(text), L, error), 0.1f);
    EXPECT_EQ(error, CardError::none);
    EXPECT_EQ(L, 0);
}

TEST(Ccard, TakesTextTokensAndLeavesAnEmptyRemainderAlone) {
    std::string text = " ab,cd";
    std::int32_t L = 6;
    CardError error = CardError::unreadable;
    EXPECT_EQ(CCARD(span_of(text), L, error), Text<80>("ab"));
    EXPECT_EQ(error, CardError::none);
    EXPECT_EQ(L, 3);
    EXPECT_EQ(text, ",cd   ");
    EXPECT_EQ(CCARD(span_of(text), L, error), Text<80>("cd"));
    EXPECT_EQ(L, 0);

    // With nothing but blanks CCARD returns an empty text and leaves L at 5. DCARD differs: on
    // three blanks it brings L down to 0, so a loop that waits for L to reach 0 would not end with
    // CCARD here.
    std::string blank = "     ";
    L = 5;
    EXPECT_EQ(CCARD(span_of(blank), L, error), Text<80>());
    EXPECT_EQ(L, 5);
    EXPECT_EQ(blank, "     ");
}

// Positions count from 1, and 0 means that none was found or that the mode is neither 1 (first)
// nor 2 (last). In "  AB C  " they are 3 and 6. Tabs and commas count as non-blank here, although
// a comma separates tokens for the readers.
TEST(Nbpos, FirstAndLastNonBlank) {
    struct Case {
        std::string text;
        std::int32_t mode;
        std::int32_t position;
    };
    const std::vector<Case> cases = {
        {"     ", 1, 0}, {"     ", 2, 0}, {"  AB C  ", 1, 3}, {"  AB C  ", 2, 6},
        {"  AB C  ", 3, 0}, {"  AB C  ", 0, 0}, {"", 1, 0}, {"\t,", 1, 1}, {"x,\t ", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " mode " + std::to_string(c.mode));
        // No case expects -1, so NBPOS has to store a result even when that result is 0.
        std::int32_t position = -1;
        NBPOS(c.text, c.mode, position);
        EXPECT_EQ(position, c.position);
    }
}

}  // namespace
}  // namespace travok
