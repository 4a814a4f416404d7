// Whole runs, in-process: start-up, catalog, dialogue, stations, report or
// data file, summary, stop, in a temporary folder with a small grid area.

#include "formats/station_loop.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "system/grid_writer.hpp"
#include "core/metres.hpp"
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

// A synthetic area over the contiguous states with smooth shifts of the size
// the real datum shift has there (a fraction of a second north, about a
// second west).
void write_conus(const TempDir& dir) {
    GridPair p = synthetic_conus();
    p.las = [](double lon, double lat) { return 0.3 + 0.004 * (lat - 20.0) + 0.002 * std::sin(lon / 7.0); };
    p.los = [](double lon, double lat) { return 1.2 - 0.01 * (lat - 20.0) + 0.006 * (lon + 131.0); };
    write_grid_pair(dir.file("conus"), p);
}

// Two start-up pauses and the catalog's pause.
const Lines start_up = {"", "", ""};
// NAD 27 to NAD 83, the default output file, stations typed.
const Lines keyboard_forward = {"y", "", "n"};

// Where the run's lines hold `want` as consecutive lines, or npos.
std::size_t find_lines(const Lines& have, const Lines& want, std::size_t from = 0) {
    if (want.empty() || have.size() < want.size()) return std::string::npos;
    for (std::size_t k = from; k + want.size() <= have.size(); ++k)
        if (std::equal(want.begin(), want.end(), have.begin() + static_cast<std::ptrdiff_t>(k))) return k;
    return std::string::npos;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(Run, KeyboardStationsGoToFileAndScreenAlike) {
    TempDir dir;
    write_conus(dir);
    const RunResult r = test::run_in(dir, start_up + keyboard_forward +
                                              Lines{"AAA", "34.4444444", "98.8888888", "", "", "25 55.55555", "76 56.66666", "n"});
    EXPECT_EQ(r.status, 0);
    const Lines file = records_of(dir.read("travok.out"));
    ASSERT_GE(file.size(), 30u);
    EXPECT_EQ(file[0], std::string(70, ' ') + "Page    1");
    EXPECT_EQ(file[3], std::string(20, ' ') + "         NAD 27 to NAD 83");
    EXPECT_EQ(file[8], std::string(27, ' ') + "Transformation #:    1        Region: Conus          ");
    EXPECT_EQ(file[10], "  Station name:  AAA" + std::string(77, ' '));
    EXPECT_EQ(file[13], "  NAD 27 datum values:           34 26 39.99984           98 53 19.99968");
    // The second station has a blank name: no name record and no empty record after it.
    const auto second = find_lines(file, {std::string(27, ' ') + "Transformation #:    2        Region: Conus          ", "",
                                          std::string(36, ' ') + "Latitude" + std::string(17, ' ') + "Longitude"});
    EXPECT_NE(second, std::string::npos);
    EXPECT_NE(find_lines(file, {" The total number of conversions:        2"}), std::string::npos);

    // The screen shows the same records, each without its first character.
    Lines shown;
    for (const auto& rec : file) shown.push_back(rec.empty() ? rec : rec.substr(1));
    const Lines screen = lines_of(r.screen);
    const Lines first_entry(shown.begin(), shown.begin() + 19);  // page header and the first block
    EXPECT_NE(find_lines(screen, first_entry), std::string::npos);
    const auto summary = find_lines(file, {std::string(30, ' ') + "Statistics for Region"});
    ASSERT_NE(summary, std::string::npos);
    EXPECT_NE(find_lines(screen, Lines(shown.begin() + static_cast<std::ptrdiff_t>(summary), shown.end())), std::string::npos);
    EXPECT_EQ(screen.back(), "Stop - Program terminated.");
}

// Seconds just below the carry threshold stay as typed; those that would show
// as 60.00000 carry into the minutes.
TEST(Run, TypedSecondsAtTheCarryThreshold) {
    TempDir dir;
    write_conus(dir);
    test::run_in(dir, start_up + keyboard_forward + Lines{"A", "34 26 59.99995", "98 53 59.999995", "n"});
    const Lines file = records_of(dir.read("travok.out"));
    EXPECT_NE(find_lines(file, {"  NAD 27 datum values:           34 26 59.99995           98 54  0.00000"}),
              std::string::npos);
}

// A small area whose shifts are linear in the position and a multiple of an
// eighth of a second at every node: a station on a node gets the node's own
// shifts, which the test works out from these fields.
double lat_shift(double lon, double lat) { return 0.5 + 0.25 * (lat - 30.0) + 0.25 * (lon + 106.0); }
double lon_shift(double lon, double lat) { return 2.0 - 0.5 * (lat - 30.0) + 0.25 * (lon + 106.0); }

void write_linear_area(const TempDir& dir) {
    GridPair p;
    p.lon0 = -106.0;
    p.lat0 = 30.0;
    p.dlon = p.dlat = 0.5;
    p.ncol = 23;  // to 95 W
    p.nrow = 5;   // to 32 N
    p.las = lat_shift;
    p.los = lon_shift;
    write_grid_pair(dir.file("conus"), p);
}

std::string shortest(double v) {
    char out[32];
    const auto end = std::to_chars(out, out + sizeof out, v).ptr;
    return std::string(out, end);
}

// An angle on a whole minute and some seconds more, as typed.
std::string dms_text(double degrees_on_minute, double seconds) {
    const int d = static_cast<int>(degrees_on_minute);
    const int m = static_cast<int>(std::lround((degrees_on_minute - d) * 60.0));
    return std::to_string(d) + " " + std::to_string(m) + " " + shortest(seconds);
}

// The least, greatest and mean value, and the sample variance and deviation.
struct Spread {
    double least, greatest, mean, variance, deviation;
};
Spread spread_of(const std::vector<double>& x) {
    Spread s{*std::min_element(x.begin(), x.end()), *std::max_element(x.begin(), x.end()), 0.0, 0.0, 0.0};
    for (double v : x) s.mean += v / static_cast<double>(x.size());
    for (double v : x) s.variance += (v - s.mean) * (v - s.mean) / static_cast<double>(x.size() - 1);
    s.deviation = std::sqrt(s.variance);
    return s;
}

// The number a record shows in the columns first to first + width - 1.
double shown(const std::string& record, std::size_t first, std::size_t width) {
    return std::stod(record.substr(first - 1, width));
}

// The summary of three stations on nodes, converted either way: the range of
// each shift, its mean, variance and deviation, and the NAD 27 corners.
TEST(Run, SummaryGathersEachConvertedStation) {
    struct Node {
        double lat, west;  // NAD 27, the longitude positive west
    };
    const std::vector<Node> nodes = {{30.5, 105.0}, {31.5, 101.5}, {31.0, 98.0}};
    // Latitude and longitude shift in metres, then in seconds, station by station.
    std::vector<double> shifts[4];
    for (const Node& n : nodes) {
        const double DLATS = lat_shift(-n.west, n.lat), DLONS = lon_shift(-n.west, n.lat);
        double DLATM = 0.0, DLONM = 0.0;
        core::SHFMTR(n.lat, -n.west, n.lat + DLATS / 3600.0, -n.west - DLONS / 3600.0, DLATM, DLONM);
        shifts[0].push_back(DLATM);
        shifts[1].push_back(DLONM);
        shifts[2].push_back(DLATS);
        shifts[3].push_back(DLONS);
    }
    // The westernmost station on the left, the northernmost on top.
    const std::string lon_line =
        "   Longitude:" + std::string(8, ' ') + " 105 00  0.000" + std::string(13, ' ') + "  98 00  0.000";
    const auto lat_line = [](const std::string& lat) {
        return "   Latitude:" + std::string(9, ' ') + lat + " ************" + lat;
    };
    constexpr double half_unit = 0.5e-3 + 1e-9;  // of the third decimal shown

    for (std::int32_t IDIR : {1, -1}) {
        SCOPED_TRACE(IDIR == 1 ? "NAD 27 to NAD 83" : "NAD 83 to NAD 27");
        TempDir dir;
        write_linear_area(dir);
        Lines typed = start_up + Lines{IDIR == 1 ? "y" : "n", "", "n"};
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (k > 0) typed.push_back("");  // another station
            typed.push_back("STATION");
            const Node& n = nodes[k];
            if (IDIR == 1) {
                typed = typed + Lines{shortest(n.lat), shortest(n.west)};
            } else {  // the node's NAD 83 position
                typed = typed + Lines{dms_text(n.lat, shifts[2][k]), dms_text(n.west, shifts[3][k])};
            }
        }
        typed.push_back("n");
        ASSERT_EQ(test::run_in(dir, typed).status, 0);

        const Lines file = records_of(dir.read("travok.out"));
        const std::size_t S7 = find_lines(file, {std::string(30, ' ') + "Statistics for Region"});
        ASSERT_NE(S7, std::string::npos);
        ASSERT_EQ(file.size(), S7 + 46);
        // Reversed, the summary shows NAD 27 minus NAD 83: the ranges and means negated.
        for (std::size_t q = 0; q < 4; ++q) {
            const Spread s = spread_of(shifts[q]);
            const std::string& range = file[S7 + 5 + q / 2];
            const std::size_t range_col = q % 2 == 0 ? 29 : 55;
            EXPECT_NEAR(shown(range, range_col, 9), IDIR == 1 ? s.least : -s.greatest, half_unit) << range;
            EXPECT_NEAR(shown(range, range_col + 9, 9), IDIR == 1 ? s.greatest : -s.least, half_unit) << range;
            const std::size_t mean = S7 + 8 + 4 * (q / 2), col = q % 2 == 0 ? 35 : 61;
            EXPECT_NEAR(shown(file[mean], col, 9), IDIR * s.mean, half_unit) << file[mean];
            EXPECT_NEAR(shown(file[mean + 1], col, 9), s.variance, half_unit) << file[mean + 1];
            EXPECT_NEAR(shown(file[mean + 2], col, 9), s.deviation, half_unit) << file[mean + 2];
        }
        EXPECT_EQ(file[S7 + 17], " The total number of conversions:        3");
        EXPECT_EQ(file[S7 + 27], lon_line);
        EXPECT_EQ(file[S7 + 28], lat_line("  31 30  0.000"));
        EXPECT_EQ(file[S7 + 42], lat_line("  30 30  0.000"));
        EXPECT_EQ(file[S7 + 43], lon_line);
    }
}

TEST(Run, OutOfBoundsFirstPointAsksForTheNextStationDirectly) {
    TempDir dir;
    write_conus(dir);
    const RunResult r =
        test::run_in(dir, start_up + keyboard_forward + Lines{"FAR", "10", "10", "NEAR", "40", "100", "", "OUT", "60", "100"});
    EXPECT_EQ(r.status, 0);
    const Lines screen = lines_of(r.screen);
    const auto oob = find_lines(screen, {"*** THE POINT IS OUT OF BOUNDS ***",
                                         " It must be within one of the following grid areas;"});
    ASSERT_NE(oob, std::string::npos);
    // No go-on question before the first conversion.
    const auto next = std::find(screen.begin() + static_cast<std::ptrdiff_t>(oob), screen.end(),
                                " What is the NAME for this station or point?");
    ASSERT_NE(next, screen.end());
    EXPECT_EQ(std::count(screen.begin() + static_cast<std::ptrdiff_t>(oob), next,
                         " Do you want to do another datum transformation (Y/N)?"), 0);
    // A keyboard run shows the area list after every out-of-bounds point.
    EXPECT_EQ(count_of(r.screen, " It must be within one of the following grid areas;"), 2u);
    // The keyboard ended while stations were asked for: a normal end, with the summary.
    EXPECT_NE(r.screen.find("The total number of conversions:        1"), std::string::npos);
}

TEST(Run, GoOnQuestionAnswers) {
    struct Case { const char* answer; bool goes_on; };
    const Case cases[] = {{"n", false}, {"N", false}, {"no", false}, {"y", true}, {"x", true}, {"", true}};
    for (const auto& c : cases) {
        TempDir dir;
        write_conus(dir);
        const RunResult r = test::run_in(dir, start_up + keyboard_forward +
                                                  Lines{"A", "40", "100", c.answer, "B", "41", "101", "n"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_of(r.screen, "Transformation #:"), c.goes_on ? 2u : 1u) << "'" << c.answer << "'";
    }
}

TEST(Run, NoConversionWritesNoSummary) {
    TempDir dir;
    write_conus(dir);
    const RunResult r = test::run_in(dir, start_up + keyboard_forward + Lines{"A", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("travok.out"), "");
    EXPECT_EQ(r.screen.find("Statistics for Region"), std::string::npos);
    EXPECT_EQ(r.screen.find('\f'), std::string::npos);
}

// A station converted to NAD 83 and its result converted back gives the start.
TEST(Run, ReverseDirectionRecoversTheStart) {
    TempDir dir;
    write_conus(dir);
    test::run_in(dir, start_up + keyboard_forward + Lines{"A", "38 12 34.56789", "104 45 12.34567", "n"});
    const Lines forward = records_of(dir.read("travok.out"));
    const auto nad83 = std::find_if(forward.begin(), forward.end(),
                                    [](const std::string& s) { return s.rfind("  NAD 83 datum values:", 0) == 0; });
    ASSERT_NE(nad83, forward.end());
    const std::string lat83 = nad83->substr(33, 14), lon83 = nad83->substr(57, 15);

    const RunResult r = test::run_in(dir, start_up + Lines{"n", "", "y", "n", "A", lat83, lon83, "n"});
    EXPECT_EQ(r.status, 0);
    const Lines back = records_of(dir.read("travok.out"));
    EXPECT_NE(find_lines(back, {std::string(20, ' ') + "         NAD 83 to NAD 27"}), std::string::npos);
    EXPECT_NE(find_lines(back, {"  NAD 27 datum values:           38 12 34.56789          104 45 12.34567"}), std::string::npos);
    EXPECT_NE(find_lines(back, {"  NAD 83 datum values:           " + lat83 + "          " + lon83}), std::string::npos);
    const auto label = std::find_if(back.begin(), back.end(),
                                    [](const std::string& s) { return s.rfind("  NAD 27 - NAD 83 shift values: ", 0) == 0; });
    ASSERT_NE(label, back.end());
    EXPECT_NE(label->find("-0."), std::string::npos) << *label;  // the opposite sign
}

TEST(Run, TypeTwoFileRoundTrip) {
    TempDir dir;
    write_conus(dir);
    const std::string stations =
        "45 45 45.55555 111 11 11.11111          one\n"
        "25 55.5555555   76 56.6666666           two\n"
        "34.444444444    98.888888888            three\n";
    dir.write("stations", stations);
    const Lines to_file = {"y", "stations", "2", "n"};
    RunResult r = test::run_in(dir, start_up + Lines{"y", "nad83.txt"} + to_file);
    EXPECT_EQ(r.status, 0);
    const Lines out = records_of(dir.read("nad83.txt"));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "TRAVOK Version 2.00 - NAD 83 datum values converted from NAD 27 datum values");
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(out[k].size(), 80u);
    EXPECT_EQ(out[1].substr(40), "one" + std::string(37, ' '));
    // The summary goes to the screen only.
    EXPECT_NE(r.screen.find("Statistics for Region"), std::string::npos);

    std::string back_in;
    for (std::size_t k = 1; k < out.size(); ++k) back_in += out[k] + "\n";
    dir.write("nad83.in", back_in);
    r = test::run_in(dir, start_up + Lines{"n", "nad27.txt", "y", "nad83.in", "2", "n"});
    EXPECT_EQ(r.status, 0);
    const Lines back = records_of(dir.read("nad27.txt"));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], "TRAVOK Version 2.00 - NAD 27 datum values converted from NAD 83 datum values");
    EXPECT_EQ(back[1], "  45 45 45.55555 111 11 11.11111        one" + std::string(37, ' '));
    EXPECT_EQ(back[2], "  25 55.5555555   76 56.6666666         two" + std::string(37, ' '));
    EXPECT_EQ(back[3], "  34.444444444    98.888888888          three" + std::string(35, ' '));
}

// A pair that crosses the Greenwich meridian: a station a hair west of it
// whose converted position lies a hair east is 359.99975 degrees west, in the
// data record and in the region of the summary, never 0.
TEST(Run, AResultEastOfGreenwichCountsOnTo360) {
    struct Case {
        const char* direction;
        double los;  // the longitude shift, arc-seconds positive west
        const char* region;
    };
    // NAD 27 to NAD 83 moves the station 2.7" east; NAD 83 to NAD 27 the other way.
    const Case cases[] = {{"y", -2.7, "    0 00  1.800"}, {"n", 2.7, "  359 59 59.100"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        TempDir dir;
        GridPair p;
        p.lon0 = -2.0;
        p.lat0 = 40.0;
        p.nrow = 5;
        p.los = [&](double, double) { return c.los; };
        write_grid_pair(dir.file("conus"), p);
        dir.write("TESLY", "42.5 0.0005\n");
        const RunResult r = test::run_in(dir, start_up + Lines{c.direction, "", "y", "", "2", ""});
        EXPECT_EQ(r.status, 0);
        const Lines out = records_of(dir.read("travok.out"));
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1].substr(0, 32), "  42.500000000   359.999750000  ");
        EXPECT_NE(r.screen.find("Longitude:       " + std::string(c.region)), std::string::npos) << r.screen;
    }
}

TEST(Run, ControlPointFileRoundTripKeepsEveryRecordInPlace) {
    TempDir dir;
    write_conus(dir);
    const std::string head = "004560*10*096 PROJECT HEADER RECORD";
    // Everything behind the longitude is kept, to the last column.
    const std::string star80 = "004560*80*096 KNOXVILLE CT HSE              411906578  N0930548534  W 277      X";
    const std::string outside = "004570*80*096 FAR AWAY                     101906578  N0100548534  W 277";
    const std::string tail = "004580*86*096 SOMETHING ELSE";
    dir.write("points", head + "\n" + star80 + "\n" + outside + "\n" + tail + "\n");
    RunResult r = test::run_in(dir, start_up + Lines{"y", "nad83.cp", "y", "points", "", "n"});
    EXPECT_EQ(r.status, 0);
    Lines out = records_of(dir.read("nad83.cp"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], head + std::string(80 - head.size(), ' '));
    EXPECT_EQ(out[1].size(), 80u);
    EXPECT_EQ(out[1].substr(0, 44), star80.substr(0, 44));
    EXPECT_EQ(out[1].substr(69), star80.substr(69) + std::string(80 - star80.size(), ' '));
    EXPECT_NE(out[1].substr(44, 25), star80.substr(44, 25));
    EXPECT_EQ(out[2], tail + std::string(80 - tail.size(), ' '));
    // The refused record is quoted on the screen, with the area list once.
    EXPECT_NE(r.screen.find(" '" + outside + "'"), std::string::npos);

    dir.write("back.in", out[1] + "\n");
    r = test::run_in(dir, start_up + Lines{"n", "nad27.cp", "y", "back.in", "3", "n"});
    EXPECT_EQ(r.status, 0);
    out = records_of(dir.read("nad27.cp"));
    ASSERT_EQ(out.size(), 1u);
    // Seconds are truncated to the input's precision each way: within one unit of the last digit.
    const double lat = std::stod(out[0].substr(48, 5)), lon = std::stod(out[0].substr(61, 5));
    EXPECT_EQ(out[0].substr(44, 4), "4119");
    EXPECT_EQ(out[0].substr(56, 5), "09305");
    EXPECT_LE(std::abs(lat - 6578), 1.0);
    EXPECT_LE(std::abs(lon - 48534), 1.0);
}

TEST(Run, TypeOneFileMakesTheReportWithSummary) {
    TempDir dir;
    write_conus(dir);
    std::string stations;
    for (int k = 0; k < 12; ++k) {
        std::string name = "STATION " + std::to_string(k + 1);
        name.resize(40, ' ');
        stations += name + std::to_string(30 + k) + ".5 " + std::to_string(90 + k) + ".25\n";
    }
    dir.write("stations", stations);
    const RunResult r = test::run_in(dir, start_up + Lines{"y", "", "y", "stations", "1", ""});
    EXPECT_EQ(r.status, 0);
    const std::string out = dir.read("travok.out");
    for (const char* page : {"Page    1", "Page    2", "Page    3", "Page    4"}) EXPECT_NE(out.find(page), std::string::npos) << page;
    EXPECT_EQ(count_of(out, "\f\r\n"), 3u);
    EXPECT_NE(out.find("The total number of conversions:       12"), std::string::npos);
    // Screen output was not asked for: only the summary reaches the screen.
    EXPECT_EQ(r.screen.find("Transformation #:"), std::string::npos);
    EXPECT_NE(r.screen.find("Statistics for Region"), std::string::npos);
}

TEST(Run, OutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    write_conus(dir);
    const RunResult r = test::run_in(dir, start_up + Lines{"y", "/dev/full", "y", "n", "A", "40", "100", "n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.screen.find("/dev/full"), std::string::npos);
    EXPECT_NE(r.screen.find("No space left on device"), std::string::npos);
}

// The station file named as the output file, however spelled, is refused as
// the input with status 16, and keeps every byte: an existing output file is
// emptied only when the dialogue is complete, and this one never was.
TEST(Run, TheStationFileNamedAsTheOutputIsRefusedAndKept) {
    for (const char* spelling : {"TESLY", "./TESLY", "hard", "soft"}) {
        SCOPED_TRACE(spelling);
        TempDir dir;
        write_conus(dir);
        const std::string stations = "A                                       35.5 90.5\n";
        dir.write("TESLY", stations);
        ASSERT_EQ(::link(dir.file("TESLY").c_str(), dir.file("hard").c_str()), 0);
        ASSERT_EQ(::symlink("TESLY", dir.file("soft").c_str()), 0);
        const RunResult r = test::run_in(dir, start_up + Lines{"y", spelling, "", "y", ""});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.screen.find("ERROR (   16) - The operating system could not open the file \n'TESLY'"),
                  std::string::npos) << r.screen;
        EXPECT_EQ(dir.read("TESLY"), stations);
    }
}

// A name longer than 80 characters is the name of the file the run writes.
TEST(Run, ALongOutputNameIsTheFilesName) {
    TempDir dir;
    write_conus(dir);
    const std::string name = std::string(111, 'r') + "-long.out";
    ASSERT_EQ(name.size(), 120u);
    const RunResult r = test::run_in(dir, start_up + Lines{"y", " " + name + " ", "n", "A", "35.5", "90.5", "n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(dir.read(name).find("The total number of conversions:        1"), std::string::npos);
    EXPECT_FALSE(dir.exists(name.substr(0, 80)));
}

TEST(Run, EndOfKeyboardInTheDialogueStopsWithStatusOne) {
    TempDir dir;
    write_conus(dir);
    dir.write("travok.out", "kept\n");
    const RunResult r = test::run_in(dir, start_up + Lines{"y", ""});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.screen).back(), "Stop - Program terminated.");
    EXPECT_EQ(dir.read("travok.out"), "kept\n");  // the overwrite question was never answered
}

}  // namespace
}  // namespace travok
