// The record layer: field formatting, field reading, the screen's first
// character, the files' CR LF, line reading and opening rules.

#include "system/field_reads.hpp"
#include "system/file_access.hpp"
#include "system/record_buffer.hpp"
#include "system/records.hpp"
#include "system/stops.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <sstream>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::TempDir;

std::string F(double v, int w, int d) {
    std::string s(static_cast<std::size_t>(w), '?');
    format_f(s.data(), v, w, d);
    return s;
}

std::string I(long long v, int w, int m = 1) {
    std::string s(static_cast<std::size_t>(w), '?');
    format_i(s.data(), v, w, m);
    return s;
}

TEST(FormatF, Cases) {
    struct Case { double v; int w, d; const char* want; };
    const Case cases[] = {
        {33.3534, 8, 3, "  33.353"},
        {-0.5, 8, 3, "  -0.500"},
        {0.28873, 9, 5, "  0.28873"},
        {0.28873, 7, 5, "0.28873"},
        {0.28873, 6, 5, ".28873"},    // the zero gives way first
        {0.28873, 5, 5, "*****"},
        {-0.28873, 7, 5, "-.28873"},
        {0.125, 5, 2, " 0.12"},       // exact tie goes to even, as printf
        {0.375, 5, 2, " 0.38"},
        {2.675, 5, 2, " 2.67"},       // 2.675 is below the tie in binary
        {-0.0001, 6, 3, "-0.000"},    // keeps its sign when it rounds to zero
        {-0.0, 6, 3, "-0.000"},
        {2.0, 4, 2, "2.00"},
        {2.0, 5, 2, " 2.00"},
        {12345.678, 8, 3, "********"},
        {1e300, 9, 3, "*********"},
        {59.999996, 9, 5, " 60.00000"},
        {3.0, 4, 0, "  3."},
    };
    for (const auto& c : cases) EXPECT_EQ(F(c.v, c.w, c.d), c.want) << c.v << " F" << c.w << "." << c.d;
    EXPECT_EQ(F(std::numeric_limits<double>::quiet_NaN(), 6, 2), "******");
    EXPECT_EQ(F(std::numeric_limits<double>::infinity(), 6, 2), "******");
    EXPECT_EQ(F(-std::numeric_limits<double>::infinity(), 6, 2), "******");
}

// Beside the random values below: binary ties (k/8), every number of
// decimals from 0 to 9, and magnitudes from 2^53 down to 2^-26, across the
// edges where the integer path of the formatting hands over to to_chars.
TEST(FormatF, TiesDecimalsAndMagnitudesAgreeWithPrintf) {
    std::mt19937_64 rng(7);
    char want[64];
    for (int k = 0; k < 200000; ++k) {
        const int d = static_cast<int>(rng() % 10);
        double v = 0;
        switch (k % 4) {
        case 0: v = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80)); break;
        case 1: v = static_cast<double>(static_cast<std::int64_t>(rng() % 2000000001) - 1000000000) / 1e5; break;
        case 2: v = static_cast<double>(rng() % 100000) / 8.0 - 5000.0; break;  // exact ties
        default: v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 6) - 53) * 400.0; break;
        }
        if (rng() % 2) v = -v;
        std::snprintf(want, sizeof want, "%30.*f", d, v);
        std::string want_s(want);
        if (d == 0) want_s = want_s.substr(1) + ".";
        ASSERT_EQ(F(v, 30, d), want_s) << std::hexfloat << v << " d=" << d;
    }
}

TEST(FormatI, Cases) {
    EXPECT_EQ(I(12345, 4), "****");
    EXPECT_EQ(I(5, 2, 2), "05");
    EXPECT_EQ(I(0, 2, 2), "00");
    EXPECT_EQ(I(1, 4), "   1");
    EXPECT_EQ(I(-12, 4), " -12");
    EXPECT_EQ(I(-12, 3), "-12");
    EXPECT_EQ(I(-12, 2), "**");
    EXPECT_EQ(I(-5, 4, 3), "-005");
    EXPECT_EQ(I(9999, 4), "9999");
    EXPECT_EQ(I(std::numeric_limits<long long>::min(), 25), "     -9223372036854775808");
}

// Small integers in narrow fields take a short path; every one of them, on
// both sides of its edges, must read as printf's minimum-digit form.
TEST(FormatI, SmallValuesInNarrowFieldsAgreeWithPrintf) {
    char want[32];
    for (long long v = -150; v <= 150; ++v) {
        for (int w = 1; w <= 10; ++w) {
            for (int m = 0; m <= 3; ++m) {
                std::snprintf(want, sizeof want, "%*.*lld", w, std::max(m, 1), v);
                std::string want_s(want);
                if (static_cast<int>(want_s.size()) > w) want_s.assign(static_cast<std::size_t>(w), '*');
                ASSERT_EQ(I(v, w, m), want_s) << v << " I" << w << "." << m;
            }
        }
    }
}

// Iw.w (the seconds of a control point, up to seven digits) takes a path of
// its own: on both sides of each width's edges it must agree with printf.
TEST(FormatI, FieldsFilledWithLeadingZerosAgreeWithPrintf) {
    char want[32];
    long long edge = 1;
    for (int w = 1; w <= 11; ++w, edge *= 10) {
        for (const long long v : {0LL, 1LL, edge / 10 - 1, edge / 10, edge - 1, edge, edge + 1, -1LL, -(edge / 10)}) {
            std::snprintf(want, sizeof want, "%*.*lld", w, w, v);
            std::string want_s(want);
            if (static_cast<int>(want_s.size()) > w) want_s.assign(static_cast<std::size_t>(w), '*');
            EXPECT_EQ(I(v, w, w), want_s) << v << " I" << w << "." << w;
        }
    }
}

TEST(Record, BuildsFromFieldsLeftToRight) {
    Record r;
    r.blanks(2).text("NAD 27 datum values:         ").blanks(2).i(34, 2).blanks(1).i0(26, 2).f(39.99984, 9, 5);
    EXPECT_EQ(r.view(), "  NAD 27 datum values:           34 26 39.99984");
    r.clear().text("ab").tab(6).text("x").a("hello", 3).a("yz");
    EXPECT_EQ(r.view(), "ab   xhelyz");
    r.clear().ff();
    EXPECT_EQ(r.view(), "\f");
}

TEST(ReadFields, Reals) {
    struct Case { const char* field; int d; bool bz; bool ok; double want; };
    const Case cases[] = {
        {"45", 0, false, true, 45.0},
        {"45.5", 0, false, true, 45.5},
        {"+45.5", 0, false, true, 45.5},
        {"-45.5", 0, false, true, -45.5},
        {"4.55E1", 0, false, true, 45.5},
        {"4.55e1", 0, false, true, 45.5},
        {"4.55D+1", 0, false, true, 45.5},
        {"4.55d-1", 0, false, true, 0.455},
        {"4.55+1", 0, false, true, 45.5},
        {"455-1", 0, false, true, 45.5},
        {".5", 0, false, true, 0.5},
        {"5.", 0, false, true, 5.0},
        {"", 0, false, true, 0.0},
        {"     ", 0, false, true, 0.0},
        {"45N", 0, false, false, 0},
        {"12:30", 0, false, false, 0},
        {"+", 0, false, false, 0},
        {"-", 0, false, false, 0},
        {".", 0, false, false, 0},
        {"1.5E", 0, false, false, 0},
        {"1.5E+", 0, false, false, 0},
        {"1..5", 0, false, false, 0},
        {"inf", 0, false, false, 0},
        {"nan", 0, false, false, 0},
        {"1e400", 0, false, false, 0},
        {"0e400", 0, false, true, 0.0},
        {"1512345", 5, true, true, 15.12345},
        {"15     ", 5, true, true, 15.0},
        {"15.12  ", 5, true, true, 15.12},
        {".123456", 5, true, true, 0.123456},
        {"     5.", 5, true, true, 5.0},
        {"  -1 5", 0, true, true, -105.0},
        {"1 5", 0, false, true, 15.0},
        {"12345E2", 5, false, true, 12.345},
    };
    for (const auto& c : cases) {
        double v = -999;
        EXPECT_EQ(read_real_field(c.field, c.d, c.bz, v), c.ok) << "'" << c.field << "'";
        if (c.ok && read_real_field(c.field, c.d, c.bz, v)) {
            EXPECT_EQ(v, c.want) << "'" << c.field << "'";
        }
    }
    double v = 0;
    ASSERT_TRUE(read_real_field("0.1", 0, false, v));
    EXPECT_EQ(v, 0.1);  // correctly rounded, not 1 * 10^-1 by hand
    ASSERT_TRUE(read_real_field("-0", 0, false, v));
    EXPECT_TRUE(std::signbit(v));
}

TEST(ReadFields, Integers) {
    struct Case { const char* field; bool bz; bool ok; std::int32_t want; };
    const Case cases[] = {
        {"41", true, true, 41}, {"4 ", true, true, 40}, {" 4", true, true, 4}, {"  ", true, true, 0},
        {"-5", false, true, -5}, {"+7", false, true, 7}, {"4 1", false, true, 41},
        {"2147483647", false, true, 2147483647}, {"-2147483648", false, true, -2147483647 - 1},
        {"2147483648", false, false, 0}, {"99999999999999", false, false, 0},
        {"+", false, false, 0}, {"1.0", false, false, 0}, {"1e3", false, false, 0}, {"x", false, false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = -999;
        const bool ok = read_int_field(c.field, c.bz, v);
        EXPECT_EQ(ok, c.ok) << "'" << c.field << "'";
        if (ok && c.ok) {
            EXPECT_EQ(v, c.want) << "'" << c.field << "'";
        }
    }
}

struct Io {
    explicit Io(const TempDir& dir, std::string typed = "") : keyboard(std::move(typed)), io(keyboard, screen, dir.fd()) {}
    std::istringstream keyboard;
    std::ostringstream screen;
    Records io;
};

TEST(Records, ScreenTakesTheFirstCharacterAsControl) {
    TempDir dir;
    Io t(dir);
    t.io.write(6, " ERROR");
    t.io.write(6, "0Skip a line");
    t.io.write(6, "1New page");
    t.io.write(6, "");
    t.io.write(6, "\f");
    t.io.list(6, {" What is", " its name?"});
    t.io.flush_screen();
    EXPECT_EQ(t.screen.str(), "ERROR\n\nSkip a line\n\fNew page\n\n\n What is its name?\n");
}

TEST(Records, FilesKeepEveryCharacterAndEndWithCrLf) {
    TempDir dir;
    {
        Io t(dir);
        ASSERT_EQ(t.io.open_output(101, "out"), 0);
        t.io.write(101, " ERROR");
        t.io.write(101, "0kept");
        t.io.write(101, "\f");
        t.io.write(101, "");
        t.io.close(101);
        t.io.close(101);  // closing a closed unit has no effect
    }
    EXPECT_EQ(dir.read("out"), " ERROR\r\n0kept\r\n\f\r\n\r\n");
}

// A file written behind, in buffers that wait their turn, and the disk's
// space taken ahead of its writes: every record in order, and no space held
// past the file's end once it is closed.
TEST(Records, AFileWrittenBehindHasItsRecordsAndNoSpacePastItsEnd) {
    TempDir dir;
    std::string want;
    {
        Io t(dir);
        ASSERT_EQ(t.io.open_output(101, "out"), 0);
        t.io.write_behind(101, true);
        for (int k = 0; k < 300000; ++k) {
            const std::string record = "record " + std::to_string(k) + std::string(k % 50, 'x');
            t.io.write(101, record);
            want += record + "\r\n";
        }
        t.io.write_behind(101, false);
        t.io.write(101, "after");
        want += "after\r\n";
        t.io.close(101);
    }
    EXPECT_TRUE(dir.read("out") == want);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), want.size());
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, static_cast<std::uint64_t>(st.st_size) + (1u << 20));
}

// After the first screen write that fails the screen is left alone, and the
// record layer says so.
TEST(Records, AScreenThatFailsIsWrittenNoMore) {
    struct Failing : std::streambuf {
        int calls = 0;
        int_type overflow(int_type) override {
            ++calls;
            return traits_type::eof();
        }
    } failing;
    TempDir dir;
    std::istringstream keyboard("answer\n");
    std::ostream screen(&failing);
    Records io(keyboard, screen, dir.fd());
    EXPECT_FALSE(io.screen_failed());
    io.write(6, " lost");
    EXPECT_TRUE(io.screen_failed());
    const int calls = failing.calls;
    io.write(6, " lost too");
    io.flush_screen();
    Text<6> ans;
    ASSERT_EQ(io.read(5, ans), ReadResult::record);  // the keyboard still reads
    EXPECT_EQ(ans.view(), "answer");
    EXPECT_EQ(failing.calls, calls);
}

TEST(Records, ReadsLinesIntoFixedTexts) {
    TempDir dir;
    const std::string longline(200000, 'x');
    dir.write("in", std::string("0123456789\n") + "crlf\r\n" + longline + "\r\n" + "a\rb\n" + "\n" +
                        std::string("nul\0in", 6) + "\n" + "last");
    Io t(dir);
    ASSERT_EQ(t.io.open_input(102, "in"), 0);
    Text<80> card;
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_EQ(card.view(), "0123456789" + std::string(70, ' '));
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_EQ(right_trimmed(card.view()), "crlf");
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_EQ(card.view(), std::string(80, 'x'));
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_EQ(right_trimmed(card.view()), "a\rb");  // a lone CR is part of the record
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_TRUE(card.blank());
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);
    EXPECT_EQ(right_trimmed(card.view()), std::string_view("nul\0in", 6));
    ASSERT_EQ(t.io.read(102, card), ReadResult::record);  // last line without a line end
    EXPECT_EQ(right_trimmed(card.view()), "last");
    EXPECT_EQ(t.io.read(102, card), ReadResult::end);
    EXPECT_EQ(t.io.read(102, card), ReadResult::end);
}

TEST(Records, CarriageReturnAtTheEdgeOfTheText) {
    TempDir dir;
    dir.write("in", "abc\r\nabcd\r\n");
    Io t(dir);
    ASSERT_EQ(t.io.open_input(102, "in"), 0);
    Text<3> three;
    Text<4> four;
    ASSERT_EQ(t.io.read(102, three), ReadResult::record);
    EXPECT_EQ(three.view(), "abc");
    ASSERT_EQ(t.io.read(102, four), ReadResult::record);
    EXPECT_EQ(four.view(), "abcd");
}

TEST(Records, KeyboardLinesAndTheirEnd) {
    TempDir dir;
    Io t(dir, "yes\r\n\nno");
    t.io.write(6, " Prompt?");
    Text<1> ans;
    ASSERT_EQ(t.io.read(5, ans), ReadResult::record);
    EXPECT_EQ(t.screen.str(), "Prompt?\n");  // on the screen before the answer is awaited
    EXPECT_EQ(ans.view(), "y");
    t.io.answer(ans);
    EXPECT_EQ(ans.view(), " ");
    t.io.answer(ans);
    EXPECT_EQ(ans.view(), "n");
    EXPECT_EQ(t.io.read(5, ans), ReadResult::end);
    try {
        t.io.answer(ans);
        FAIL() << "no stop at the end of the keyboard";
    } catch (const Stop& s) {
        EXPECT_EQ(s.status, 1);
        EXPECT_EQ(s.message, "Stop - Program terminated.");
    }
}

TEST(Records, OpenStatuses) {
    TempDir dir;
    dir.write("grid.las", "x");
    dir.write("input", "data\n");
    ::mkdir(dir.file("sub").c_str(), 0755);
    Io t(dir);
    EXPECT_EQ(t.io.open_input(102, "missing"), ENOENT);
    EXPECT_EQ(t.io.open_input(102, "sub"), EISDIR);
    EXPECT_EQ(t.io.open_output(101, "sub"), EISDIR);
    EXPECT_TRUE(t.io.exists("sub"));
    EXPECT_FALSE(t.io.exists("missing"));
    const std::string nul("grid.las\0x", 10);
    EXPECT_FALSE(t.io.exists(nul));
    EXPECT_EQ(t.io.open_output(101, nul), EINVAL);
    EXPECT_FALSE(dir.exists("grid.las\\0x"));

    ASSERT_EQ(t.io.open_binary(11, "grid.las"), 0);
    EXPECT_TRUE(t.io.is_open_name("grid.las"));
    EXPECT_FALSE(t.io.is_open_name("./grid.las"));
    EXPECT_TRUE(t.io.is_open_file("./grid.las"));
    // A file the run holds open is never emptied as output, however spelled.
    EXPECT_EQ(t.io.open_output(101, "./grid.las"), EBUSY);
    EXPECT_EQ(dir.read("grid.las"), "x");
    ASSERT_EQ(t.io.open_input(102, "input"), 0);
    EXPECT_EQ(t.io.open_output(101, "input"), EBUSY);
    EXPECT_EQ(dir.read("input"), "data\n");
    std::array<unsigned char, 4> bytes{};
    std::size_t got = 0;
    EXPECT_EQ(t.io.read_binary(11, 0, bytes, got), 0);
    EXPECT_EQ(got, 1u);  // the file ends there
    EXPECT_EQ(bytes[0], 'x');
}

// A file read by record number must be a regular file: a FIFO would make the
// open or the read wait for a writer, a device could be read without end.
// They are refused by kind, before they are opened.
TEST(Records, BinaryOpensRefuseEveryKindButARegularFile) {
    TempDir dir;
    dir.write("grid.las", "x");
    ::mkdir(dir.file("sub").c_str(), 0755);
    dir.fifo("fifo");
    dir.symlink("to-fifo", "fifo");
    dir.symlink("to-grid", "grid.las");
    dir.socket("socket");
    Io t(dir);
    EXPECT_EQ(NOT_REGULAR, 29);  // the status the README names
    struct Case {
        const char* name;
        int status;
    };
    for (const Case c : {Case{"grid.las", 0}, Case{"to-grid", 0}, Case{"sub", EISDIR}, Case{"fifo", NOT_REGULAR},
                         Case{"to-fifo", NOT_REGULAR}, Case{"socket", NOT_REGULAR}, Case{"missing", ENOENT}}) {
        EXPECT_EQ(t.io.open_binary(11, c.name), c.status) << c.name;
        EXPECT_EQ(t.io.is_open(11), c.status == 0) << c.name;
        t.io.close(11);
    }
}

TEST(Records, BinaryOpensRefuseADeviceNode) {
    TempDir dir;
    if (!dir.device("null")) GTEST_SKIP() << "making a device node needs privileges this test does not have";
    Io t(dir);
    EXPECT_EQ(t.io.open_binary(11, "null"), NOT_REGULAR);
    EXPECT_FALSE(t.io.is_open(11));
}

// An existing output file keeps its old contents until the run replaces it
// or its first records reach it: a run that stops before either leaves the
// file as it was.
TEST(Records, ExistingOutputIsReplaced) {
    TempDir dir;
    dir.write("out", "old contents that are longer\n");
    {
        Io t(dir);
        ASSERT_EQ(t.io.open_output(101, "out"), 0);
        t.io.close(101);
        EXPECT_EQ(dir.read("out"), "old contents that are longer\n");
        ASSERT_EQ(t.io.open_output(101, "out"), 0);
        t.io.write(101, "new");
        EXPECT_EQ(dir.read("out"), "old contents that are longer\n");  // the record is still in the buffer
        t.io.close(101);
    }
    EXPECT_EQ(dir.read("out"), "new\r\n");
    Io t(dir);
    ASSERT_EQ(t.io.open_output(101, "out"), 0);
    t.io.replace_output(101);
    EXPECT_EQ(dir.read("out"), "");
}

TEST(Records, AFailedWriteIsNoSuccess) {
    TempDir dir;
    Io t(dir);
    ASSERT_EQ(t.io.open_output(101, "/dev/full"), 0);
    t.io.write(101, "lost");
    try {
        t.io.close(101);
        FAIL() << "closing /dev/full succeeded";
    } catch (const Stop& s) {
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.message.find("/dev/full"), std::string::npos);
        EXPECT_NE(s.message.find("No space left on device"), std::string::npos);
    }
    EXPECT_FALSE(t.io.is_open(101));
}

TEST(Records, ManyRecordsPassTheBufferIntact) {
    TempDir dir;
    std::string want;
    {
        Io t(dir);
        ASSERT_EQ(t.io.open_output(101, "out"), 0);
        for (int k = 0; k < 20000; ++k) {
            t.io.rec().i(k, 6).text(" record");
            t.io.write(101);
            Record r;
            r.i(k, 6).text(" record");
            want += std::string(r.view()) + "\r\n";
        }
        t.io.close(101);
    }
    EXPECT_EQ(dir.read("out"), want);
    {
        Io t(dir);
        ASSERT_EQ(t.io.open_input(102, "out"), 0);
        Text<13> rec;
        for (int k = 0; k < 20000; ++k) {
            ASSERT_EQ(t.io.read(102, rec), ReadResult::record);
            Record r;
            r.i(k, 6).text(" record");
            ASSERT_EQ(rec.view(), r.view());
        }
        EXPECT_EQ(t.io.read(102, rec), ReadResult::end);
    }
}

// Records handed over in runs (as a parallel run writes its stations) reach
// the file in the same pieces as one by one, so a write that fails does so
// at the same record. One record is longer than the buffer.
TEST(Records, RunsOfRecordsReachTheFileAsOneByOne) {
    std::mt19937 rng(7);
    std::vector<std::string> records;
    for (int k = 0; k < 30000; ++k) records.push_back(std::string(rng() % 120, static_cast<char>('a' + k % 26)));
    records[12345] = std::string(300000, 'L');
    TempDir dir;
    Io one(dir), runs(dir);
    ASSERT_EQ(one.io.open_output(101, "one"), 0);
    ASSERT_EQ(runs.io.open_output(101, "runs"), 0);
    const auto size = [&](const char* name) { return std::filesystem::file_size(dir.file(name)); };
    for (std::size_t k = 0; k < records.size();) {
        const std::size_t n = std::min<std::size_t>(1 + rng() % 60, records.size() - k);
        std::string run;
        for (std::size_t j = k; j < k + n; ++j) {
            one.io.write(101, records[j]);
            run += records[j] + "\r\n";
        }
        runs.io.write_records(101, run);
        k += n;
        ASSERT_EQ(size("one"), size("runs")) << "after " << k << " records";
    }
    one.io.close(101);
    runs.io.close(101);
    EXPECT_TRUE(dir.read("one") == dir.read("runs"));
}

}  // namespace
}  // namespace travok

namespace travok {
namespace {

// Fields are formatted and read by hand-tuned paths; they must agree with the
// C library's correctly rounded conversions for every value, not only the
// values of the tables above.
TEST(RecordFields, AgreeWithTheCLibraryOnRandomValues) {
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The layouts' widths, and narrow ones that put the sign, the whole part
    // and each number of decimals from 0 to 9 right at the edge of the field.
    const int widths[][2] = {{9, 5}, {8, 3}, {14, 9}, {11, 7}, {9, 3},  {5, 2}, {22, 12},
                             {6, 5}, {8, 0}, {8, 7},  {10, 8}, {12, 9}, {8, 1}, {13, 9}};
    constexpr int n_widths = sizeof widths / sizeof widths[0];
    char want[64], got[64];
    for (int k = 0; k < 400000; ++k) {
        const auto& wd = widths[k % n_widths];
        const int w = wd[0], d = wd[1];
        double v = std::ldexp(unit(rng), static_cast<int>(rng() % 40) - 20);
        if (k % 7 == 0) v = std::round(v * 1e6) / 1e6;  // near decimal ties
        if (k % 3 == 0) v = -v;
        // Fw.0 still shows its decimal point.
        if (d == 0) std::snprintf(want, sizeof want, "%*.0f.", w - 1, v);
        else std::snprintf(want, sizeof want, "%*.*f", w, d, v);
        std::string ref(want);
        if (static_cast<int>(ref.size()) > w) {
            // The zero before the point gives way, else the field is asterisks.
            const auto z = ref.find("0.");
            if (z != std::string::npos && (z == 0 || ref[z - 1] == '-') && static_cast<int>(ref.size()) - 1 <= w)
                ref.erase(z, 1);
            else
                ref.assign(static_cast<std::size_t>(w), '*');
        }
        format_f(got, v, w, d);
        ASSERT_EQ(std::string(got, static_cast<std::size_t>(w)), ref) << v << " F" << w << "." << d;
    }
    for (int k = 0; k < 200000; ++k) {
        // Decimal texts of 1 to 17 digits with the point anywhere.
        std::string text = k % 5 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(rng() % 17);
        const int point = static_cast<int>(rng() % (digits + 1));
        for (int i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            text += static_cast<char>('0' + rng() % 10);
        }
        if (k % 11 == 0) text += "E" + std::to_string(static_cast<int>(rng() % 40) - 20);
        double v = 0;
        ASSERT_TRUE(read_real_field(text, 0, false, v)) << text;
        ASSERT_EQ(v, std::strtod(text.c_str(), nullptr)) << text;
        // Implied decimals: the same digits read with d = 5 and no point.
        if (text.find('.') == std::string::npos && text.find('E') == std::string::npos) {
            ASSERT_TRUE(read_real_field(text, 5, true, v)) << text;
            ASSERT_EQ(v, std::strtod((text + "e-5").c_str(), nullptr)) << text;
        }
    }
}

}  // namespace
}  // namespace travok
