// Station files converted on four threads give the output file, the screen
// and the exit status of the run on one thread, byte for byte: with refused
// records, points out of bounds, records passed through, page breaks, and an
// output that fails in the middle.

#include "formats/parallel_loop.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "system/grid_writer.hpp"
#include "command_line/command_line.hpp"
#include "support/process.hpp"
#include "support/scripted_console.hpp"
#include "support/dialogue_run.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::Lines;
using test::operator+;
using test::RunResult;
using test::TempDir;

const Lines start_up = {"", "", ""};  // two start-up pauses, the catalog's pause

// TRAVOK_THREADS for one scope (nullptr: unset), as it was afterwards.
class Threads {
public:
    explicit Threads(const char* n) {
        if (const char* old = std::getenv("TRAVOK_THREADS")) old_ = old;
        set(n);
    }
    ~Threads() { set(old_ ? old_->c_str() : nullptr); }

private:
    static void set(const char* n) {
        if (n) ::setenv("TRAVOK_THREADS", n, 1);
        else ::unsetenv("TRAVOK_THREADS");
    }
    std::optional<std::string> old_;
};

std::string columns(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A small random walk over the area, the same on every run.
struct Points {
    std::uint64_t state = 12345;
    double unit() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    }
    double lat() { return 21.0 + 28.0 * unit(); }  // inside 20-50 N
    double lon() { return 65.0 + 64.0 * unit(); }  // inside 63-131 W
};

std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string dms(double v, int decimals) {
    const int d = static_cast<int>(v);
    const double m = (v - d) * 60.0;
    return std::to_string(d) + " " + std::to_string(static_cast<int>(m)) + " " +
           fixed((m - static_cast<int>(m)) * 60.0, decimals);
}

// Coordinates for the free formats: all three forms, and every kind of
// refusal and a point out of bounds now and then. The first point out of
// bounds comes late, in a block after the first.
std::string free_coordinates(int k, Points& p) {
    if (k == 2900 || (k > 2900 && k % 211 == 7)) return "10.5 100.5";  // south of the area
    switch (k % 53) {
    case 3: return "45 30 15 120 30 15";  // no decimal point
    case 9: return "95.5 100.5";          // latitude beyond 90
    case 17: return "45.5 -120.5";        // negative
    case 21: return "45.5 361.0";         // longitude beyond 360
    case 30: return "";                   // a blank record when the name is blank too
    default: break;
    }
    switch (k % 3) {
    case 0: return fixed(p.lat(), 9) + "   " + fixed(p.lon(), 9);
    case 1: {
        const double lat = p.lat(), lon = p.lon();
        return std::to_string(static_cast<int>(lat)) + " " + fixed((lat - static_cast<int>(lat)) * 60.0, 7) + "  " +
               std::to_string(static_cast<int>(lon)) + " " + fixed((lon - static_cast<int>(lon)) * 60.0, 7);
    }
    default: return dms(p.lat(), 5) + " " + dms(p.lon(), 5);
    }
}

std::string control_point(int k, Points& p) {
    if (k % 7 == 4) return "004560*10*096 RECORD " + std::to_string(k);  // passed through
    if (k % 101 == 50) return "";                                        // a blank record, passed through too
    const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    std::string lat = k == 2900 || (k > 2900 && k % 211 == 7) ? "1030" : std::to_string(21 + k % 28) + two(k % 60);
    const auto seconds = [&] { return std::to_string(10000000 + static_cast<int>(p.unit() * 5999999)).substr(1); };
    lat += seconds();
    std::string lon = std::to_string(65 + k % 60);
    lon = (lon.size() < 3 ? "0" : "") + lon + two((k * 7) % 60) + seconds();
    const char ns = k % 89 == 5 ? 'S' : 'N';  // refused: message P
    if (k % 97 == 11) lat.replace(2, 2, "61");  // refused: message X
    return columns("004560*80*096 STATION " + std::to_string(k), 44) + lat + ns + lon + "W 277";
}

// A station file of the format with about 6000 records (several blocks),
// some ended by CR LF, one line of 100,000 characters, and a last line
// without a line end.
std::string station_file(int format) {
    Points p;
    std::string file;
    for (int k = 0; k < 6000; ++k) {
        std::string line;
        const std::string name = k % 13 == 0 ? "" : "STATION " + std::to_string(k);
        if (format == 3) line = control_point(k, p);
        else if (format == 2) line = columns(free_coordinates(k, p), 40) + name;
        else line = columns(name, 40) + free_coordinates(k, p);
        if (k == 4000) line = columns(line, 80) + std::string(100000, 'x');
        file += line + (k % 10 == 3 ? "\r\n" : "\n");
    }
    file.pop_back();
    return file;
}

struct Outcome {
    int status = -1;
    std::string screen, output;
};

Outcome run_with(const char* threads, const std::string& stations, const Lines& answers, const std::string& output,
                 const GridPair& grid = synthetic_conus()) {
    TempDir dir;
    write_grid_pair(dir.file("conus"), grid);
    dir.write("TESLY", stations);
    const Threads t(threads);
    const RunResult r = test::run_in(dir, start_up + answers);
    return {r.status, r.screen, output == "out" ? dir.read("out") : std::string()};
}

TEST(ParallelLoop, EachFormatEachDirectionAsOnOneThread) {
    for (const int format : {1, 2, 3}) {
        const std::string stations = station_file(format);
        for (const char* direction : {"y", "n"}) {
            for (const char* echo : {"n", "y"}) {
                SCOPED_TRACE("format " + std::to_string(format) + " direction " + direction + " echo " + echo);
                const Lines answers = {direction, "out", "y", "", std::to_string(format), echo};
                const Outcome one = run_with("1", stations, answers, "out");
                const Outcome four = run_with("4", stations, answers, "out");
                EXPECT_EQ(one.status, 0);
                EXPECT_EQ(four.status, one.status);
                EXPECT_TRUE(four.output == one.output) << "the output files differ";
                EXPECT_TRUE(four.screen == one.screen) << "the screens differ";
                // The run met what it is to show: refusals, points out of
                // bounds with the area list once, passed-through records.
                EXPECT_NE(one.screen.find("ERROR - "), std::string::npos);
                EXPECT_NE(one.screen.find("*** THIS POINT IS OUT OF BOUNDS ***"), std::string::npos);
                EXPECT_EQ(one.screen.find("following grid areas;"), one.screen.rfind("following grid areas;"));
                if (format == 3) {
                    EXPECT_NE(one.output.find("*10*096 RECORD 4"), std::string::npos);
                }
            }
        }
    }
}

// Blocks of stations that are all refused or out of bounds before the first
// one converted: the heading of a Type 2 file and the title page of a report
// come with a station of a later block, and the counts start there.
TEST(ParallelLoop, TheFirstConvertedStationSeveralBlocksIn) {
    std::string refused;
    for (int k = 0; k < 4000; ++k) {
        const std::string coordinates = k % 2 ? "10.5 100.5" : "45.5 -120.5";
        refused += columns(coordinates, 40) + "REFUSED " + std::to_string(k) + "\n";
    }
    for (const int format : {1, 2}) {
        const std::string stations = refused + station_file(format);
        for (const char* echo : {"n", "y"}) {
            SCOPED_TRACE("format " + std::to_string(format) + " echo " + echo);
            const Lines answers = {"y", "out", "y", "", std::to_string(format), echo};
            const Outcome one = run_with("1", stations, answers, "out");
            const Outcome four = run_with("4", stations, answers, "out");
            EXPECT_EQ(four.status, one.status);
            EXPECT_TRUE(four.output == one.output) << "the output files differ";
            EXPECT_TRUE(four.screen == one.screen) << "the screens differ";
            EXPECT_NE(one.output.find(format == 2 ? "TRAVOK Version" : "Transformation #:    1"), std::string::npos);
        }
    }
}

// NAD 83 to 27 where the iteration swings about 89 W: stations that settle,
// that never do (their message gives the last trial point and its area),
// whose trial point leaves the area on a later pass, out of bounds at once,
// and refused, side by side in the blocks converted together.
TEST(ParallelLoop, EveryEndOfTheIterationAsOnOneThread) {
    GridPair swing;
    swing.lon0 = -100.0;
    swing.lat0 = 30.0;
    swing.nrow = 3;
    swing.las = [](double lon, double lat) { return 0.02 * (lon + 100.0) + lat - 30.0; };
    // Near 89 W each pass closes in tenfold; farther off the swing grows
    // until the trial point leaves the area, or the passes run out.
    swing.los = [](double lon, double) { return -(lon + 89.0) * 3600.0 * (lon >= -90.0 && lon <= -88.0 ? 0.1 : 1.05); };
    Points p;
    std::string stations;
    for (int k = 0; k < 3000; ++k) {
        const double lat = 30.1 + 1.8 * p.unit(), lon = k % 2 ? 88.2 + 1.6 * p.unit() : 78.2 + 21.6 * p.unit();
        std::string coordinates = fixed(lat, 9) + " " + fixed(lon, 9);
        if (k % 17 == 5) coordinates = "95.5 100.5";  // refused
        if (k % 23 == 9) coordinates = "31.0 101.5";  // west of the area
        stations += columns(coordinates, 40) + "STATION " + std::to_string(k) + "\n";
    }
    for (const char* echo : {"n", "y"}) {
        SCOPED_TRACE(std::string("echo ") + echo);
        const Lines answers = {"n", "out", "y", "", "2", echo};
        const Outcome one = run_with("1", stations, answers, "out", swing);
        const Outcome four = run_with("4", stations, answers, "out", swing);
        EXPECT_EQ(four.status, one.status);
        EXPECT_TRUE(four.output == one.output) << "the output files differ";
        EXPECT_TRUE(four.screen == one.screen) << "the screens differ";
        EXPECT_NE(one.screen.find("*** MAXIMUM ITERATIONS EXCEEDED!! ***"), std::string::npos);
        EXPECT_NE(one.screen.find("*** THIS POINT IS OUT OF BOUNDS ***"), std::string::npos);
        EXPECT_NE(one.screen.find("ERROR - "), std::string::npos);
        EXPECT_NE(one.output.find(" STATION "), std::string::npos);
    }
}

// The output fails in the middle of the stations: the run stops at the same
// record, the screen (the messages, and the echo of every station written
// before) the same.
TEST(ParallelLoop, AFailedWriteStopsAtTheSameRecord) {
    for (const int format : {1, 2, 3}) {
        const std::string stations = station_file(format);
        for (const char* echo : {"y", "n"}) {
            SCOPED_TRACE("format " + std::to_string(format) + " echo " + echo);
            // "/dev/full" exists: the overwrite question comes first.
            const Lines answers = {"y", "/dev/full", "y", "y", "", std::to_string(format), echo};
            const Outcome one = run_with("1", stations, answers, "");
            const Outcome four = run_with("4", stations, answers, "");
            EXPECT_EQ(one.status, 1);
            EXPECT_EQ(four.status, 1);
            EXPECT_NE(one.screen.find("ERROR - "), std::string::npos) << "failed before any station";
            EXPECT_EQ(one.screen.find("The total number of conversions:"), std::string::npos) << "did not fail";
            EXPECT_TRUE(four.screen == one.screen) << "the screens differ";
        }
    }
}

// The command line: the same records, messages and exit status (3: some
// stations refused or dropped), the stations from standard input and the
// records to standard output, or both as files.
TEST(ParallelLoop, TheCommandLineAsOnOneThread) {
    struct Outcome {
        int status = -1;
        std::string messages, output;
    };
    const auto run = [](const char* threads, int format, bool reverse, bool standard) {
        TempDir dir;
        write_grid_pair(dir.file("conus"), synthetic_conus());
        dir.write("TESLY", station_file(format));
        std::vector<std::string> args = {"-f", std::to_string(format)};
        if (reverse) args.push_back("-r");
        if (!standard) args.insert(args.end(), {"-o", "out", "TESLY"});
        const std::vector<std::string_view> views(args.begin(), args.end());
        const int in = ::open(dir.file("TESLY").c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::ostringstream help, messages;
        const Threads t(threads);
        Outcome o;
        o.status = run_command_line(views, help, messages, dir.fd(), in, out);
        ::close(in);
        ::close(out);
        o.messages = messages.str();
        o.output = dir.read("out");
        return o;
    };
    for (const int format : {1, 2, 3}) {
        for (const bool reverse : {false, true}) {
            const bool standard = format == 1;
            SCOPED_TRACE("format " + std::to_string(format) + (reverse ? " reverse" : ""));
            const Outcome one = run("1", format, reverse, standard);
            const Outcome four = run("4", format, reverse, standard);
            EXPECT_EQ(one.status, 3);
            EXPECT_EQ(four.status, one.status);
            EXPECT_GT(one.output.size(), 100000u);
            EXPECT_TRUE(four.output == one.output) << "the outputs differ";
            EXPECT_TRUE(four.messages == one.messages) << "the messages differ";
        }
    }
}

// An output that fails only at its last write, held behind until the loop's
// end (more than one buffer, less than two): the failure is the one message,
// before any summary, on one thread as on four.
TEST(ParallelLoop, AFailedLastWriteIsTheOnlyMessage) {
    TempDir dir;
    write_grid_pair(dir.file("conus"), synthetic_conus());
    std::string stations;
    for (int k = 0; k < 4500; ++k) {
        std::string coords = "34.5 98.5";
        coords.resize(40, ' ');
        stations += coords + "STATION " + std::to_string(k) + "\n";
    }
    dir.write("stations", stations);
    const test::ProcessResult clean = test::run_process(dir, {TRAVOK_BIN, "-f2", "stations"});
    ASSERT_EQ(clean.status, 0);
    ASSERT_GT(clean.out.size(), std::size_t{256} << 10);
    ASSERT_LT(clean.out.size(), std::size_t{512} << 10);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const Threads t(threads);
        const test::ProcessResult full = test::run_process(dir, {TRAVOK_BIN, "-f2", "stations", "-o", "/dev/full"});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "travok: The file '/dev/full' could not be written: No space left on device\n");
    }
}

TEST(ParallelLoop, ThreadCountFromTheEnvironment) {
    const int available = [] {
        const Threads unset(nullptr);
        return conversion_threads();
    }();
    EXPECT_GE(available, 1);
    struct Case {
        const char* value;
        int threads;
        bool noted;  // a line on standard error names the value
    };
    const Case cases[] = {{"1", 1, false},          {"4", 4, false},          {"32", 32, false},
                          {"33", 32, true},         {"99999999999", 32, true}, {"0", available, true},
                          {"-1", available, true},  {"-2", available, true},  {"4x", available, true},
                          {"abc", available, true}, {" 4", available, true},  {"", available, false}};
    for (const Case& c : cases) {
        const Threads t(c.value);
        const ThreadSetting got = thread_setting();
        EXPECT_EQ(got.threads, c.threads) << "'" << c.value << "'";
        EXPECT_EQ(conversion_threads(), c.threads) << "'" << c.value << "'";
        if (c.noted) EXPECT_NE(got.note.find("TRAVOK_THREADS='" + std::string(c.value) + "'"), std::string::npos) << got.note;
        else EXPECT_EQ(got.note, "");
    }

    // The program says so in one line first, and converts as ever.
    TempDir dir;
    write_grid_pair(dir.file("conus"), synthetic_conus());
    dir.write("stations", station_file(2));
    const auto run = [&](const char* value) {
        const Threads t(value);
        return test::run_process(dir, {TRAVOK_BIN, "-q", "-f2", "stations"});
    };
    const test::ProcessResult usable = run("4"), unusable = run("abc");
    EXPECT_EQ(unusable.out, usable.out);
    EXPECT_EQ(unusable.status, usable.status);
    EXPECT_EQ(unusable.err, "travok: TRAVOK_THREADS='abc' is not a whole number from 1 to 32: " +
                                std::to_string(available) + (available == 1 ? " thread is" : " threads are") +
                                " used, the default\n" + usable.err);
}

}  // namespace
}  // namespace travok
