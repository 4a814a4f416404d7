// Station files and answers that other people made, damaged or hostile: NUL
// bytes, bytes above 127, one line of 100 MB, CR LF and lone CR, a folder or
// a FIFO named as a file, an output that cannot be written, and a number
// too long for its reader in the middle of a file. None may crash or hang the
// run, or lose what it had converted.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/child_run.hpp"
#include "support/scripted_console.hpp"
#include "support/dialogue_run.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::records_of;
using test::RunResult;
using test::TempDir;
using test::Lines;
using test::operator+;

const Lines start_up = {"", "", ""};  // two start-up pauses, the catalog's pause

// A folder with the synthetic area in it.
struct Area : TempDir {
    Area() { write_grid_pair(file("conus"), synthetic_conus()); }
};

std::string type1(std::string name, const std::string& coords) {
    name.resize(40, ' ');
    return name + coords;
}
std::string type2(std::string coords, const std::string& name) {
    coords.resize(40, ' ');
    return coords + name;
}
std::string control_point(const std::string& name) {
    std::string head = "004560*80*096 " + name;
    head.resize(44, ' ');
    return head + "351906578  N0900548534  W 277";
}

// The answers for a station file "TESLY" in a format (1, 2 or 3, "" the
// default), NAD 27 to NAD 83, results to "travok.out", none on the screen.
Lines from_file(const std::string& format) { return start_up + Lines{"y", "", "y", "", format, "n"}; }

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// A control-point file of an 80-column record of another kind and a control
// point named `name`: the first is copied unchanged, the second keeps its
// columns 1-44 (the name among them).
void expect_passed_through(const std::string& other, const std::string& name) {
    Area dir;
    dir.write("TESLY", other + "\n" + control_point(name) + "\n");
    const RunResult r = test::run_in(dir, from_file("3"));
    EXPECT_EQ(r.status, 0);
    const Lines out = records_of(dir.read("travok.out"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], other);
    EXPECT_EQ(out[1].substr(0, 44), control_point(name).substr(0, 44));
}

TEST(DamagedInput, NulBytesPassThroughNamesAndRefuseCoordinates) {
    const std::string nul_name = std::string("NUL\0IN NAME", 11);
    {
        Area dir;
        dir.write("TESLY", type1(nul_name, "35.5 90.5") + "\n" +
                               type1("COORDS", std::string("35.5 9\0.5", 9)) + "\n" + type1("AFTER", "36.5 91.5") + "\n");
        const RunResult r = test::run_in(dir, from_file("1"));
        EXPECT_EQ(r.status, 0);
        const std::string out = dir.read("travok.out");
        EXPECT_TRUE(holds(out, "  Station name:  " + nul_name)) << "the name is not cut at its NUL";
        EXPECT_TRUE(holds(out, "Station name:  AFTER"));
        EXPECT_TRUE(holds(out, "The total number of conversions:        2"));
        // A NUL among the numbers makes the longitude unreadable: reported, skipped.
        EXPECT_TRUE(holds(r.screen, "ERROR - Illogical values for longitude in the following record:"));
    }
    {
        // A file that is nothing but NULs, without a line end: one record, refused.
        Area dir;
        dir.write("TESLY", std::string(200, '\0'));
        const RunResult r = test::run_in(dir, from_file("2"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(holds(r.screen, "does not have a decimal point"));
        EXPECT_EQ(dir.read("travok.out"), "");
    }
    // Control-point files copy every other record unchanged, NULs and all.
    expect_passed_through(std::string("004560*10*\0\0\0 HEADER", 21) + std::string(59, '\0'), nul_name);
}

TEST(DamagedInput, BytesAbove127PassThroughUnchanged) {
    // Latin-1 and UTF-8 alike: the program moves bytes, it does not read characters.
    const std::string latin1 = "CH\xC2TEAU D'EAU \xE9\xE8";
    const std::string utf8 = "M\xC3\xBC" "NCHEN \xE2\x82\xAC \xF0\x9F\x97\xBA";
    {
        Area dir;
        dir.write("TESLY", type1(latin1, "35.5 90.5") + "\n" + type1(utf8, "36.5 91.5") + "\n");
        const RunResult r = test::run_in(dir, start_up + Lines{"y", "", "y", "", "1", "y"});
        EXPECT_EQ(r.status, 0);
        const std::string out = dir.read("travok.out");
        for (const std::string& name : {latin1, utf8}) {
            EXPECT_TRUE(holds(out, "  Station name:  " + name)) << name;
            EXPECT_TRUE(holds(r.screen, " Station name:  " + name)) << name;
        }
    }
    {
        Area dir;
        const std::string coords = "35 30 15.5 90 15 10.5";
        dir.write("TESLY", type2(coords, utf8) + "\n");
        const RunResult r = test::run_in(dir, from_file("2"));
        EXPECT_EQ(r.status, 0);
        const Lines out = records_of(dir.read("travok.out"));
        ASSERT_EQ(out.size(), 2u);
        std::string name = utf8;
        name.resize(40, ' ');
        EXPECT_EQ(out[1].substr(40), name);
    }
    std::string other = "004560*10*096 " + latin1 + " \xFF\x80";
    other.resize(80, '\xA0');
    expect_passed_through(other, utf8);
    {
        // Typed names too.
        Area dir;
        const RunResult r = test::run_in(dir, start_up + Lines{"y", "", "n", utf8, "35.5", "90.5", "n"});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(holds(dir.read("travok.out"), "  Station name:  " + utf8));
    }
}

// Writes a file of `size` bytes: head, then sevens, streamed so that the test
// itself never holds it (a child started for the program inherits what the
// test holds, and would count it).
void write_long(const TempDir& dir, const std::string& name, const std::string& head, std::size_t size,
                const std::string& tail = "") {
    std::ofstream f(dir.file(name), std::ios::binary);
    f << head;
    const std::string chunk(1 << 20, '7');
    for (std::size_t at = head.size(); at < size; at += chunk.size())
        f.write(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), size - at)));
    f << tail;
}

// The built program, its peak memory measured on an input file of one line
// of 100 MB without a line end and, apart, on a keyboard answer as long: each
// read holds a bounded part of a line, so the peak stays near that of a
// small run.
TEST(DamagedInput, OneLineOf100MegabytesKeepsMemoryBounded) {
    constexpr std::size_t size = 100u << 20;
    std::string typed;
    for (const auto& a : from_file("1")) typed += a + "\n";
    // The record's 80 columns convert; the rest of the line is dropped.
    std::string record = type1("HUGE", "35.5 90.5");
    record.resize(80, ' ');

    Area small;
    small.write("TESLY", record + "\n");
    const test::ChildRun base = test::start_bounded(TRAVOK_BIN, small, typed, 60);
    ASSERT_TRUE(base.ended);
    ASSERT_EQ(base.status, 0);

    Area dir;
    write_long(dir, "TESLY", record, size);
    const test::ChildRun r = test::start_bounded(TRAVOK_BIN, dir, typed, 120);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(holds(dir.read("travok.out"), "The total number of conversions:        1"));
    std::printf("peak memory: %ld KB on a small station file, %ld KB on one line of 100 MB\n", base.peak_kb, r.peak_kb);
    EXPECT_LT(r.peak_kb - base.peak_kb, 16 * 1024) << "the long line was held in memory";
    RecordProperty("peak_kb_small", static_cast<int>(base.peak_kb));
    RecordProperty("peak_kb_100MB_line", static_cast<int>(r.peak_kb));

    // The same line typed as a station's name.
    Area keyboard;
    write_long(keyboard, "keys", "\n\n\ny\n\nn\nNAME", size, "\n35.5\n90.5\nn\n");
    const test::ChildRun k = test::start_bounded_from(TRAVOK_BIN, keyboard, "keys", 120);
    ASSERT_TRUE(k.ended);
    EXPECT_EQ(k.status, 0);
    std::printf("peak memory: %ld KB on a typed answer of 100 MB\n", k.peak_kb);
    EXPECT_LT(k.peak_kb - base.peak_kb, 16 * 1024) << "the long answer was held in memory";
    EXPECT_TRUE(holds(keyboard.read("travok.out"), "  Station name:  NAME7777"));
    RecordProperty("peak_kb_100MB_answer", static_cast<int>(k.peak_kb));
}

TEST(DamagedInput, CrLfAndLoneCr) {
    const std::string a = type2("35 30 15.5 90 15 10.5", "A"), b = type2("36.5 91.5", "B");
    {
        // CR LF lines read as LF lines do, at the keyboard too.
        Area lf, crlf;
        lf.write("TESLY", a + "\n" + b + "\n");
        crlf.write("TESLY", a + "\r\n" + b + "\r\n");
        Lines answers = from_file("2");
        EXPECT_EQ(test::run_in(lf, answers).status, 0);
        for (auto& l : answers) l += "\r";
        EXPECT_EQ(test::run_in(crlf, answers).status, 0);
        EXPECT_EQ(records_of(crlf.read("travok.out")).size(), 3u);
        EXPECT_EQ(crlf.read("travok.out"), lf.read("travok.out"));
    }
    {
        // A lone CR ends no line: a file of CR-ended records is one record,
        // whose CR is an ordinary character of it.
        Area dir;
        dir.write("TESLY", a + "\r" + b + "\r");
        const RunResult r = test::run_in(dir, from_file("2"));
        EXPECT_EQ(r.status, 0);
        const Lines out = records_of(dir.read("travok.out"));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].substr(40), ("A\r" + b).substr(0, 40));
    }
    {
        Area dir;
        const std::string bad = type1("CR", "35.5\r90.5");
        dir.write("TESLY", bad + "\n");
        const RunResult r = test::run_in(dir, from_file("1"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(holds(r.screen, "'" + bad + "'"));
        EXPECT_EQ(dir.read("travok.out"), "");
    }
}

TEST(DamagedInput, AFolderOrAFifoNamedAsAFileNeitherFailsNorHangs) {
    Area dir;
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0644), 0);
    // As the input: the folder cannot be opened (21) and the question comes
    // again; a FIFO that nobody writes reads as an empty file.
    test::ChildRun r = test::run_bounded(dir, start_up + Lines{"y", "", "y", "folder", "y", "pipe", "1", "n"});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(holds(r.output, "ERROR (   21) - The operating system could not open the file \n'folder'\nTry again."));
    EXPECT_EQ(dir.read("travok.out"), "");
    // As the output: the folder exists (the overwrite question) and cannot be
    // opened; a FIFO that nobody reads cannot be opened for writing (6).
    r = test::run_bounded(dir, start_up + Lines{"y", "folder", "y", "pipe", "y", "out", "n", "A", "35.5", "90.5", "n"});
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(holds(r.output, "ERROR (   21)"));
    EXPECT_TRUE(holds(r.output, "ERROR (    6) - The operating system could not open the file \n'pipe'"));
    EXPECT_TRUE(holds(dir.read("out"), "The total number of conversions:        1"));
}

TEST(DamagedInput, AnOutputThatCannotBeWrittenIsReportedOnceWithStatusOne) {
    // Enough passed-through records that the output fails in the middle of
    // the stations, and the data files of both other formats at the end.
    std::string many;
    for (int k = 0; k < 2000; ++k) many += "004560*10*096 RECORD " + std::to_string(k) + "\n";
    struct Case {
        std::string format, stations;
    };
    const std::vector<Case> cases = {
        {"3", many + control_point("LAST") + "\n"},
        {"2", type2("35.5 90.5", "A") + "\n"},
        {"1", type1("A", "35.5 90.5") + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + c.format);
        Area dir;
        dir.write("TESLY", c.stations);
        // "/dev/full" exists: the overwrite question is answered first.
        const RunResult r = test::run_in(dir, start_up + Lines{"y", "/dev/full", "y", "y", "", c.format, "n"});
        EXPECT_EQ(r.status, 1);
        const std::string report = "The file '/dev/full' could not be written: No space left on device";
        const auto at = r.screen.find(report);
        ASSERT_NE(at, std::string::npos) << r.screen;
        EXPECT_EQ(r.screen.find(report, at + 1), std::string::npos) << "reported more than once";
        EXPECT_EQ(lines_of(r.screen).back(), report);
    }
}

// A damaged grid whose shifts are absurd (3.0E38 seconds) moves a point by
// more degrees than 32 bits hold: the run used to truncate them, which is
// undefined. Now the report shows the degrees as asterisks and the run goes on.
TEST(DamagedInput, AGridOfAbsurdShiftsGivesAsterisksNotACrash) {
    TempDir dir;
    GridPair p = synthetic_conus();
    p.las = [](double, double) { return 3.0e38; };
    write_grid_pair(dir.file("conus"), p);
    const RunResult r = test::run_in(dir, start_up + Lines{"y", "", "n", "A", "35.5", "90.5", "n"});
    EXPECT_EQ(r.status, 0);
    const std::string out = dir.read("travok.out");
    EXPECT_TRUE(holds(out, "  NAD 83 datum values:           ** 00  0.00000")) << out;
    EXPECT_TRUE(holds(out, "The total number of conversions:        1"));
}

// A station file whose read fails other than at its end (the memory of the
// run itself, unmapped at offset 0) ends the run with the file's name and the
// system's reason, exit status 1, the output file kept.
TEST(DamagedInput, AFailedReadEndsTheRunWithItsReason) {
    Area dir;
    const RunResult r = test::run_in(dir, start_up + Lines{"y", "", "y", "/proc/self/mem", "1", "n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.screen).back(), "The file '/proc/self/mem' could not be read: Input/output error");
    EXPECT_TRUE(dir.exists("travok.out"));
}

// A number longer than its reader's field (21 characters) is a number that
// does not read: in every file format and at the keyboard the record or the
// answer is refused with the reader's message, and the run goes on, its
// output as if the refused station had not been there.
TEST(DamagedInput, AnOverlongNumberIsRefusedAndTheRunGoesOn) {
    const std::string overlong = "35.123456789012345678";  // 21 characters
    ASSERT_EQ(overlong.size(), 21u);
    struct Case {
        std::string format;
        std::string before, bad, after;
    };
    const std::vector<Case> cases = {
        {"1", type1("A", "35.5 90.5"), type1("B", overlong + " 90.5"), type1("C", "36.5 91.5")},
        {"1", type1("A", "35.5 90.5"), type1("B", "35.5 " + overlong), type1("C", "36.5 91.5")},
        {"2", type2("35.5 90.5", "A"), type2(overlong + " 90.5", "B"), type2("36.5 91.5", "C")},
        {"3", control_point("A"), control_point("B").substr(0, 44) + overlong + "W", control_point("C")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        Area with, without;
        with.write("TESLY", c.before + "\n" + c.bad + "\n" + c.after + "\n");
        without.write("TESLY", c.before + "\n" + c.after + "\n");
        const RunResult r = test::run_in(with, from_file(c.format));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(holds(r.screen, "ERROR")) << r.screen;
        EXPECT_TRUE(holds(r.screen, overlong + (c.format == "3" ? "W'" : "")));
        EXPECT_EQ(lines_of(r.screen).back(), "Stop - Program terminated.");
        EXPECT_EQ(test::run_in(without, from_file(c.format)).status, 0);
        EXPECT_EQ(with.read("travok.out"), without.read("travok.out"));
        EXPECT_GE(records_of(with.read("travok.out")).size(), 2u);
    }
    // Typed: the answer is refused, the station asked for again.
    Area typed, clean;
    const Lines head = start_up + Lines{"y", "", "n", "A", "35.5", "90.5", "y"};
    const RunResult r = test::run_in(typed, head + Lines{"B", overlong, "y", "C", "36.5", "91.5", "n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(holds(r.screen, "ERROR - Illogical value for latitude in the answer:\n        '" + overlong + "'"));
    EXPECT_EQ(test::run_in(clean, head + Lines{"C", "36.5", "91.5", "n"}).status, 0);
    EXPECT_EQ(typed.read("travok.out"), clean.read("travok.out"));
    EXPECT_TRUE(holds(typed.read("travok.out"), "The total number of conversions:        2"));
}

}  // namespace
}  // namespace travok
