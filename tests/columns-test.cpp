// travok -f lonlat, -f latlon and -f csv, run as a program: coordinate
// columns and CSV rows converted in place, every other byte kept, a record
// not converted kept in its place and named with its line, the same results
// as Type 2 records, on any number of threads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::ProcessResult;
using test::wait_until_drained;
using test::TempDir;
using Lines = std::vector<std::string>;

// Puts the grid pair under the base name conus in the test's own directory. A test that passes -g
// conus calls this first with the same directory, since the name is given without a path.
void write_area(const TempDir& dir) { write_grid_pair(dir.file("conus"), synthetic_conus()); }

// The program with the arguments; threads, when given, is TRAVOK_THREADS.
ProcessResult travok(const TempDir& dir, std::vector<std::string> args, const std::string& typed = "",
                     const std::string& threads = "") {
    // The program goes to the front first and env goes in front of it second, so the final order
    // is env, TRAVOK_THREADS=n, program, arguments. With the two steps swapped, env would become
    // an argument of travok.
    args.insert(args.begin(), TRAVOK_BIN);
    if (!threads.empty()) args.insert(args.begin(), {"/usr/bin/env", "TRAVOK_THREADS=" + threads});
    return test::run_process(dir, args, typed);
}

// Without a separator, runs of blanks, tabs and CRs count as one break and yield no empty words: "
// a  b" gives "a", "b". With one, every separator ends a field, so "a,,b" split at ',' gives "a",
// "", "b".
std::vector<std::string> words(const std::string& line, char sep = 0) {
    std::vector<std::string> w;
    std::string cur;
    for (const char c : line) {
        const bool split = sep ? c == sep : (c == ' ' || c == '\t' || c == '\r');
        if (!split) {
            cur += c;
        } else if (sep || !cur.empty()) {
            w.push_back(cur);
            cur.clear();
        }
    }
    // With a separator the text after the last one is a field even when empty, so "a," gives two
    // fields and an empty line gives one. Without one, trailing blanks add nothing.
    if (sep || !cur.empty()) w.push_back(cur);
    return w;
}


// Points spread over the synthetic area, away from its edges, with many digits.
std::vector<std::pair<double, double>> sample_points() {
    std::vector<std::pair<double, double>> p;  // latitude, longitude east-positive
    // Latitudes run from 21 to about 48.78 and longitudes from -130 to about -65.48, in 40 uneven
    // steps.
    for (int k = 0; k < 40; ++k) p.emplace_back(21.0 + k * 0.7123456789, -130.0 + k * 1.6543210987);
    return p;
}

// Every input format gets its coordinates through this one function, so all of them carry the same
// decimal digits and the outputs can be compared as text instead of within a tolerance.
std::string fixed(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9f", v);
    return b;
}

// The positive-west text of an east-positive longitude as Type 2 records write it.
std::string west(const std::string& east) { return east.starts_with('-') ? east.substr(1) : "-" + east; }

TEST(Columns, EveryFormatGivesTheValuesOfType2RecordsInBothDirections) {
    TempDir dir;
    write_area(dir);
    const auto points = sample_points();
    std::string type2, lonlat, latlon, csv = "name;lat;lon\n";
    for (const auto& [lat, lon] : points) {
        std::string rec = fixed(lat) + " " + fixed(-lon);
        rec.resize(40, ' ');
        type2 += rec + "P\n";
        lonlat += fixed(lon) + "\t" + fixed(lat) + " P\n";
        latlon += fixed(lat) + "," + fixed(lon) + ",P\n";
        std::string c = "P;" + fixed(lat) + ";" + fixed(lon) + "\n";
        for (char& ch : c) if (ch == '.') ch = ',';
        csv += c;
    }
    dir.write("t2", type2);
    dir.write("lonlat", lonlat);
    dir.write("latlon", latlon);
    dir.write("csv", csv);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "NAD 83 to NAD 27" : "NAD 27 to NAD 83");
        const std::vector<std::string> r = reverse ? std::vector<std::string>{"-r"} : std::vector<std::string>{};
        // The summary on standard error is that of the Type 2 records too.
        std::string summary;
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.end(), r.begin(), r.end());
            args.insert(args.end(), {"-g", "conus"});
            // Standard error is no terminal here: the full summary is asked for.
            std::vector<std::string> full = args;
            full.push_back("--summary");
            const ProcessResult p = travok(dir, full);
            EXPECT_EQ(p.status, 0) << p.err;
            if (summary.empty()) summary = p.err;
            EXPECT_EQ(p.err, summary);
            // Without the summary only the positions are computed: the same ones.
            args.insert(args.begin(), "-q");
            EXPECT_EQ(travok(dir, args).out, p.out);
            return lines_of(p.out);
        };
        const Lines t2 = run({"-f", "2", "t2"});
        ASSERT_NE(summary.find("The total number of conversions:       40"), std::string::npos);
        const Lines ll = run({"-f", "lonlat", "lonlat"});
        const Lines la = run({"-f", "latlon", "latlon"});
        const Lines cs = run({"-f", "csv", "csv"});
        ASSERT_EQ(t2.size(), points.size() + 1);
        ASSERT_EQ(ll.size(), points.size());
        ASSERT_EQ(la.size(), points.size());
        ASSERT_EQ(cs.size(), points.size() + 1);
        for (std::size_t k = 0; k < points.size(); ++k) {
            const auto w = words(t2[k + 1]);
            const std::string lat = w[0], lon = west(w[1]);
            EXPECT_EQ(ll[k], lon + "\t" + lat + " P");
            EXPECT_EQ(la[k], lat + "," + lon + ",P");
            std::string want = "P;" + lat + ";" + lon;
            for (char& ch : want) if (ch == '.') ch = ',';
            EXPECT_EQ(cs[k + 1], want);
        }
    }
}

// Each hostile line with the line it becomes and the message that names it.
TEST(Columns, HostileLinesKeepTheirPlaceWithTheirReason) {
    struct Case {
        std::string in, out, message;  // message: empty when the line is converted or passed through
    };
    const std::string too_long(41, '1');
    const Case cases[] = {
        {"\xEF\xBB\xBF-98.5 34.5 45 0 name", "\xEF\xBB\xBF-98.500686955 34.500168694 45 0 name", ""},
        {"  -98.5,34.5\r", "  -98.500686955,34.500168694\r", ""},
        {"# a comment -98.5 34.5", "# a comment -98.5 34.5", ""},
        {"\t", "\t", ""},
        {"-98.5", "# not converted: the latitude is missing: -98.5", "the latitude is missing"},
        {"-98.5,,34.5", "# not converted: the latitude is missing: -98.5,,34.5", "the latitude is missing"},
        {"abc 34.5", "# not converted: the longitude 'abc' is not a number: abc 34.5", "the longitude 'abc' is not a number"},
        {"-98.5 NaN", "# not converted: the latitude 'NaN' is not a number: -98.5 NaN", "the latitude 'NaN' is not a number"},
        {"inf 34.5", "# not converted: the longitude 'inf' is not a number: inf 34.5", "the longitude 'inf' is not a number"},
        {"-98.5 1e999", "# not converted: the latitude '1e999' is out of range: -98.5 1e999", "the latitude '1e999' is out of range"},
        {"-98.5 " + too_long, "# not converted: the latitude '" + too_long.substr(0, 40) + "...' is longer than 40 characters: -98.5 " + too_long,
         "the latitude '" + too_long.substr(0, 40) + "...' is longer than 40 characters"},
        {"34.5 -98.5", "# not converted: the latitude '-98.5' is not between -90 and 90 degrees (-f latlon reads the latitude first): 34.5 -98.5",
         "the latitude '-98.5' is not between -90 and 90 degrees (-f latlon reads the latitude first)"},
        {"-98.5 10.5", "# not converted: no open area holds the point: -98.5 10.5", "no open area holds the point"},
        {"-98.5 +34.5", "-98.500686955 34.500168694", ""},
        {"+-98.5 34.5", "# not converted: the longitude '+-98.5' is not a number: +-98.5 34.5", "the longitude '+-98.5' is not a number"},
        {"-98.5 34.5", "-98.500686955 34.500168694", ""},  // the last line, without a line end
    };
    TempDir dir;
    write_area(dir);
    std::string in;
    for (const Case& c : cases) in += c.in + (&c == std::end(cases) - 1 ? "" : "\n");
    const ProcessResult p = travok(dir, {"-q", "-f", "lonlat", "-g", "conus"}, in);
    EXPECT_EQ(p.status, 3);
    std::string want;
    Lines messages;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        want += cases[k].out + (k + 1 == std::size(cases) ? "" : "\n");
        if (!cases[k].message.empty())
            messages.push_back("travok: line " + std::to_string(k + 1) + ": not converted: " + cases[k].message);
    }
    EXPECT_EQ(p.out, want);
    messages.push_back("travok: 10 stations not converted (9 records refused, 1 point out of bounds or not settled)");
    EXPECT_EQ(lines_of(p.err), messages);
}

TEST(Columns, HostileRowsKeepTheirPlaceWithTheirCoordinatesEmpty) {
    struct Case {
        std::string in, out, message;
    };
    const Case cases[] = {
        {"1,\"a, \"\"b\"\"\",34.5,-98.5,x\r\n", "1,\"a, \"\"b\"\"\",34.500168694,-98.500686955,x\r\n", ""},
        {"2,\"two\nlines\",\"34.5\", -98.5 ,x\n", "2,\"two\nlines\",34.500168694,-98.500686955,x\n", ""},
        {"\n", "\n", ""},
        {"3,a,34.5\n", "3,a,\n", "the row has 3 fields, the header 5"},
        {"4,a,34.5,-98.5,x,extra\n", "4,a,,,x,extra\n", "the row has 6 fields, the header 5"},
        {"5,a,N34.5,-98.5,x\n", "5,a,,,x\n", "the latitude 'N34.5' is not a number"},
        {"6,a,34.5,nan,x\n", "6,a,,,x\n", "the longitude 'nan' is not a number"},
        {"7,a,,-98.5,x\n", "7,a,,,x\n", "the latitude is missing"},
        {"8,a,95,-98.5,x\n", "8,a,,,x\n", "the latitude '95' is not between -90 and 90 degrees"},
        // A quote inside a field is a character of it: the rows after it are rows.
        {"10,PIPE 6\" N,34.5,-98.5,x\n", "10,PIPE 6\" N,34.500168694,-98.500686955,x\n", ""},
        {"11,\"a\" 6\",34.5,-98.5,x\"\n", "11,\"a\" 6\",34.500168694,-98.500686955,x\"\n", ""},
        {"12, \"b,c\",34.5,+-98.5,x\n", "12, \"b,c\",,,x\n", "the longitude '+-98.5' is not a number"},
        {"13\n", "13\n", "the row has 1 field, the header 5"},
        {"9,\"a,34.5,-98.5,x\n", "9,\"a,34.5,-98.5,x\n", "a quoted field does not end"},
    };
    TempDir dir;
    write_area(dir);
    std::string in = "\xEF\xBB\xBFid,Name,LATITUDE,Long,note\n", want = in;
    Lines messages;
    std::size_t line = 2;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        in += cases[k].in;
        want += cases[k].out;
        if (!cases[k].message.empty())
            messages.push_back("travok: row " + std::to_string(k + 1) + " (line " + std::to_string(line) +
                               "): not converted: " + cases[k].message);
        line += static_cast<std::size_t>(std::count(cases[k].in.begin(), cases[k].in.end(), '\n'));
    }
    const ProcessResult p = travok(dir, {"-q", "-f", "csv", "-g", "conus"}, in);
    EXPECT_EQ(p.status, 3);
    EXPECT_EQ(p.out, want);
    messages.push_back("travok: 9 stations not converted (9 records refused, 0 points out of bounds or not settled)");
    EXPECT_EQ(lines_of(p.err), messages);
}

TEST(Columns, CsvHeadersSeparatorsAndShiftColumns) {
    TempDir dir;
    write_area(dir);
    struct Case {
        std::vector<std::string> args;
        std::string in, out;
        int status;
        std::string err;  // the last line of standard error
    };
    const Case cases[] = {
        {{}, "Y\tX\n34.5\t-98.5\n", "Y\tX\n34.500168694\t-98.500686955\n", 0, ""},
        {{"--lat", "north", "--lon", "east", "-d", "3"}, "east;north;lat\n-98,5;34,5;1\n",
         "east;north;lat\n-98,501;34,500;1\n", 0, ""},
        {{"--separator", "tab"}, "lat,lon\n34.5,-98.5\n", "", 1,
         "travok: the first line is no CSV header for -f csv: the header names no latitude column (lat, latitude or y; "
         "or name it with --lat)"},
        {{"--shifts"}, "lat,lon\r\n34.5,-98.5\r\n34.5,-98.5", "lat,lon,dlat_m,dlon_m,dlat_s,dlon_s,area\r\n"
         "34.500168694,-98.500686955,18.713,-63.090,0.60730,-2.47304,conus\r\n"
         "34.500168694,-98.500686955,18.713,-63.090,0.60730,-2.47304,conus", 0, ""},
        {{"--shifts"}, "lat;lon\n10.5;-98.5\n", "lat;lon;dlat_m;dlon_m;dlat_s;dlon_s;area\n;;;;;;\n", 3,
         "travok: 1 station not converted (0 records refused, 1 point out of bounds or not settled)"},
        {{"--lon", "lat"}, "lat,lon\n34.5,-98.5\n", "", 1,
         "travok: the first line is no CSV header for -f csv: the latitude and the longitude are the same column"},
        {{"-d", "0"}, "lat,lon\n34.5,-98.5\n", "lat,lon\n35,-99\n", 0, ""},
        // The separator is guessed from the separators outside quotes.
        {{}, "\"x,y,z\";lat;lon\n\"a,b\";34,5;-98,5\n", "\"x,y,z\";lat;lon\n\"a,b\";34,500168694;-98,500686955\n", 0, ""},
        {{}, "lat\tlon\tnote\n34,5\t-98,5\t1,5\n", "lat\tlon\tnote\n34,500168694\t-98,500686955\t1,5\n", 0, ""},
        {{"--shifts"}, "lat,lon,Area,dlat_m_2,dlat_m\n34.5,-98.5,a,b,c\n",
         "lat,lon,Area,dlat_m_2,dlat_m,dlat_m_3,dlon_m,dlat_s,dlon_s,area_2\n"
         "34.500168694,-98.500686955,a,b,c,18.713,-63.090,0.60730,-2.47304,conus\n", 0,
         "travok: --shifts adds the columns dlat_m_3, dlon_m, dlat_s, dlon_s, area_2 (the header has dlat_m, area already)"},
        {{}, "lat,lon,LAT\n34.5,-98.5,1\n", "", 1,
         "travok: the first line is no CSV header for -f csv: the header names the column 'lat' more than once (name "
         "the one to convert by its position with --lat, as --lat 1)"},
        {{"--lat", "3", "--lon", "lon"}, "lat,lon,lat\n1,-98.5,34.5\n", "lat,lon,lat\n1,-98.500686955,34.500168694\n", 0, ""},
        {{"--lat", "4"}, "lat,lon,lat\n1,-98.5,34.5\n", "", 1,
         "travok: the first line is no CSV header for -f csv: the header has no column named '4'"},
        {{}, "", "", 0, ""},
        {{}, "lat,lon\n", "lat,lon\n", 0, "travok: the input holds no station (only a header and blank lines): nothing is converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> args = {"-q", "-f", "csv", "-g", "conus"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult p = travok(dir, args, c.in);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.out, c.out);
        const Lines err = lines_of(p.err);
        EXPECT_EQ(err.empty() ? "" : err.back(), c.err);
    }
}

// A plain coordinate file read as control-point records says which format
// it was read in, and points to -f only when -f was not given; a file of
// comments and blank lines read as columns has nothing to convert, and says so.
TEST(Columns, AnInputWithoutAStationSaysSo) {
    TempDir dir;
    write_area(dir);
    struct Case {
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string last;
    };
    const std::string nothing = "travok: the input holds no station (only comments and blank lines): nothing is converted";
    const Case cases[] = {
        {{}, "-98.5 34.5\n-98.4 34.6\n", 3,
         "travok: the input holds no station read as -f 3 (control-point records): name the format of the file with -f "
         "(see travok --help)"},
        {{"-f", "3"}, "-98.5 34.5\n", 3, "travok: the input holds no station read as -f 3 (control-point records)"},
        {{"-f", "lonlat"}, "# nothing but a comment\n", 0, nothing},
        {{"-f", "latlon"}, "", 0, ""},
        {{"-f", "latlon"}, "\n \r\n", 0, nothing},
        {{"-f", "lonlat", "-q"}, "# a\n\n# b", 0, nothing},
        {{}, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> args = {"-g", "conus"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult p = travok(dir, args, c.in);
        EXPECT_EQ(p.status, c.status);
        const Lines err = lines_of(p.err);
        EXPECT_EQ(err.empty() ? "" : err.back(), c.last);
    }
}

TEST(Columns, OptionsThatDoNotFitAreAWrongCommandLine) {
    TempDir dir;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-f", "xy"}, "travok: the format is 1, 2, 3, lonlat, latlon or csv, not 'xy'"},
        {{"-f", "2", "-d", "3"}, "travok: -d goes with -f lonlat, latlon or csv only"},
        {{"-f", "lonlat", "--shifts"}, "travok: --lat, --lon, --separator and --shifts go with -f csv only"},
        {{"-f", "csv", "-d", "18"}, "travok: the decimals of -d are a whole number from 0 to 17, not '18'"},
        {{"-f", "csv", "--separator", "|"}, "travok: the separator is ',', ';' or tab, not '|'"},
        {{"-f", "csv", "--lat", " "}, "travok: the column name of --lat is blank"},
        {{"-f", "2", "a", "b"},
         "travok: one station file at most with -f 1, 2 or 3 (several go with -f lonlat, latlon or csv), not 'a' and 'b'"},
        {{"-f", "lonlat", "-", "a", "-"}, "travok: standard input is named more than once"},
        {{"-f", "lonlat", "-c", "2"}, "travok: the columns of -c are two column numbers from 1 apart by a comma (as 2,3), not '2'"},
        {{"-f", "lonlat", "-c", "0,1"}, "travok: the columns of -c are two column numbers from 1 apart by a comma (as 2,3), not '0,1'"},
        {{"-f", "latlon", "-c", "3,3"}, "travok: the two columns of -c are one column: '3,3'"},
        {{"-f", "csv", "-c", "1,2"}, "travok: -c goes with -f lonlat or latlon only"},
        {{"-f", "lonlat", "-q", "--summary"}, "travok: -q and --summary do not go together"},
    };
    for (const auto& [args, first] : cases) {
        const ProcessResult p = travok(dir, args);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(lines_of(p.err).front(), first);
    }
}

// A record longer than any row, or a quoted field that never ends: the run
// stops with what came before it written, and holds no more memory for it.
TEST(Columns, AnEndlessRecordStopsTheRunWithTheRecordsBeforeIt) {
    TempDir dir;
    write_area(dir);
    for (const std::string format : {"lonlat", "csv"}) {
        SCOPED_TRACE(format);
        std::string in = format == "csv" ? "lon,lat,name\n-98.5,34.5,\"one\"\n-98.5,34.5,\"" : "-98.5 34.5\n-98.5 34.5 ";
        // 400000 pieces of 10 bytes make 4000000 bytes, nearly four times the limit of 1048576.
        // The good record appended afterwards must not show up in the output.
        for (int k = 0; k < 400000; ++k) in += format == "csv" ? "more text\n" : "more text ";
        in += "\n-98.5 34.5\n";
        dir.write("in", in);
        const ProcessResult p = travok(dir, {"-q", "-f", format, "-g", "conus", "in"});
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.out, format == "csv" ? "lon,lat,name\n-98.500686955,34.500168694,\"one\"\n" : "-98.500686955 34.500168694\n");
        const std::string why = format == "csv" ? " (a quoted field that does not end?)" : "";
        EXPECT_EQ(lines_of(p.err).back(), "travok: line " + std::string(format == "csv" ? "3" : "2") + " is longer than 1048576 bytes" + why +
                                              ": the input is not read on from there");
        // The limit is 64 MiB, given in KiB. It bounds the peak memory of the whole process, not
        // just the record's buffer.
        EXPECT_LT(p.max_rss_kib, 64 * 1024);
    }
}

// A million rows of every kind (quoted line ends across the blocks, CR LF and
// LF, rows refused and out of bounds) on one thread and on four.
TEST(Columns, AMillionRowsGiveTheSameBytesOnOneThreadAndOnFour) {
    TempDir dir;
    write_area(dir);
    {
        std::ofstream csv(dir.file("million.csv"), std::ios::binary);
        csv << "id;name;lat;lon\n";
        for (int k = 0; k < 1000000; ++k) {
            csv << k << ';';
            if (k % 7 == 0) csv << "\"quoted;\n\"\"name\"\"\"";
            // A quote inside a field opens nothing, in whatever block it falls.
            else if (k % 11 == 0) csv << "6\" pipe";
            if (k % 1009 == 0) csv << ";x;-98,5" << (k % 2 ? "\r\n" : "\n");
            else csv << ';' << 25 + (k % 2400) * 0.01 << ';' << (k % 9973 == 0 ? -10.0 : -125 + (k % 5800) * 0.01)
                     << (k % 3 ? "\r\n" : "\n");
        }
    }
    const ProcessResult one = travok(dir, {"-f", "csv", "--shifts", "-g", "conus", "million.csv", "-o", "one"}, "", "1");
    const ProcessResult four = travok(dir, {"-f", "csv", "--shifts", "-g", "conus", "million.csv", "-o", "four"}, "", "4");
    EXPECT_EQ(one.status, 3);
    EXPECT_EQ(four.status, 3);
    EXPECT_EQ(one.err, four.err);
    const std::string out = dir.read("one");
    EXPECT_TRUE(out == dir.read("four"));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1000001 + 1000000 / 7 + 1);
    EXPECT_EQ(lines_of(one.err).back(), "travok: 1092 stations not converted (992 records refused, 100 points out of bounds or not settled)");
}

// Rows read by the workers at offsets while no quote has come: a file with
// none, and files whose first quoted line end comes late, in the middle of a
// block or just across one's end, where reading ahead takes over; on one
// thread and on four the same bytes.
TEST(Columns, RowsBeforeTheFirstQuoteAsAfterItOnOneThreadAndOnFour) {
    TempDir dir;
    write_area(dir);
    const auto rows = [](int from, int to, bool quoted) {
        std::string t;
        for (int k = from; k < to; ++k) {
            t += std::to_string(k) + ',';
            if (quoted && k % 5 == 0) t += "\"a\nb\"";
            t += ',' + std::to_string(25 + (k % 2400) * 0.01) + ',' + std::to_string(-125 + (k % 5800) * 0.01) + '\n';
        }
        return t;
    };
    const std::string header = "id,name,lat,lon\n";
    const std::string plain = rows(0, 150000, false);
    std::vector<std::string> files = {header + plain, header + plain + rows(150000, 200000, true)};
    // The first quoted line end the first line end past a block's start
    // (blocks of 32768 bytes after the header), so that the block would
    // begin a row in the quotes.
    const std::size_t start = 20 * 32768;
    std::string before = rows(0, 40000, false);
    before.resize(before.rfind('\n', start - 8) + 1);
    const std::string field = "\"" + std::string(start + 2 - before.size() - 3, 'q') + "\nq\"";
    files.push_back(header + before + "x," + field + ",30,-100\n" + rows(40000, 60000, true));
    ASSERT_EQ(files.back().find('\n', header.size() + start - 1), header.size() + start + 2);
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(k);
        dir.write("in.csv", files[k]);
        const ProcessResult one = travok(dir, {"-f", "csv", "-g", "conus", "in.csv", "-o", "one"}, "", "1");
        const ProcessResult four = travok(dir, {"-f", "csv", "-g", "conus", "in.csv", "-o", "four"}, "", "4");
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(four.status, 0);
        EXPECT_EQ(one.err, four.err);
        EXPECT_TRUE(dir.read("one") == dir.read("four"));
    }
}

// A signal while the run waits for more input through a pipe: every line read
// so far is converted and written whole, and the program ends as the signal
// would (the shell sees 128 + N).
TEST(Columns, ASignalKeepsEveryLineConvertedSoFar) {
    std::string lines;
    // The counter becomes the decimals, so the longitudes stay between -98 and -99: 5 gives -98.5
    // and 2999 gives -98.2999. Since 5, 50 and 500 give the same position, the name p with the
    // counter tells the lines apart.
    for (int k = 0; k < 3000; ++k) lines += "-98." + std::to_string(k) + " 34.5 p" + std::to_string(k) + "\n";
    for (const std::string threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        write_area(dir);
        dir.write("lines", lines);
        // An undisturbed run over the same lines gives the bytes that the interrupted run is
        // compared with.
        ASSERT_EQ(travok(dir, {"-q", "-f", "lonlat", "-g", "conus", "lines", "-o", "whole"}).status, 0);
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // putenv keeps the pointer instead of copying the text, so this string has to live
            // until execl replaces the process.
            const std::string env = "TRAVOK_THREADS=" + threads;
            ::putenv(const_cast<char*>(env.c_str()));
            // Must come before the open below and the exec, because out and conus are both names
            // relative to this directory.
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The pipe becomes standard input and the file standard output. Any failure in the
            // child ends in a plain exit with 127, which the parent's check for death by signal
            // does not accept.
            if (out < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out, 1) < 0) ::_exit(127);
            ::close(in[1]);
            ::execl(TRAVOK_BIN, TRAVOK_BIN, "-q", "-f", "lonlat", "-g", "conus", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        // The text is 57780 bytes, which fits in the default 64 KiB of a Linux pipe. The parent
        // keeps its write end open, so the program sees no end of input.
        ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        // The program has taken every line and waits for more: then the signal.
        wait_until_drained(in[1], pid);
        ::kill(pid, SIGINT);
        int status = 0;
        // The write end is closed after this wait, not before: closing it earlier would let the
        // program finish at end of input, and the test would no longer show what the signal does.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(in[1]);
        // The process must have died of SIGINT itself; a normal exit with status 130 looks the
        // same in a shell but fails here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_EQ(dir.read("out"), dir.read("whole"));
    }
}

TEST(Columns, AFailedWriteIsAFailure) {
    TempDir dir;
    write_area(dir);
    // On Linux, /dev/full can be opened but fails writes with "no space left", so the error arises
    // while writing and not while opening.
    const ProcessResult p = travok(dir, {"-f", "lonlat", "-g", "conus", "-o", "/dev/full"}, "-98.5 34.5\n");
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(lines_of(p.err).back(), "travok: The file '/dev/full' could not be written: No space left on device");
}

// On a real NTv2 grid of another country the columns agree with the peer's
// cct within 1e-9 degrees both ways: the same grid, the same interpolation.
TEST(Columns, AgreesWithThePeerOnARealNtv2Grid) {
    const std::string gsb = "/usr/share/proj/ntf_r93.gsb";
    if (!std::filesystem::exists(gsb) || !std::filesystem::exists("/usr/bin/cct"))
        GTEST_SKIP() << "needs proj-data's " << gsb << " and proj-bin's cct";
    TempDir dir;
    std::string points;
    // Makes 12 by 10 points, longitudes -4.3 to about 6.56 and latitudes 42.6 to about 50.49. The
    // two zeros are the height and time columns of cct's input; travok carries them along as
    // trailing text.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 10; ++j)
            points += fixed(-4.3 + i * 0.9876543) + " " + fixed(42.6 + j * 0.8765432) + " 0 0\n";
    dir.write("points", points);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "inverse" : "forward");
        // Both programs print 12 decimals, so rounding in the output stays far below the tolerance
        // of 1e-9.
        std::vector<std::string> ours = {"-q", "-f", "lonlat", "-d", "12", "-g", gsb, "points"};
        std::vector<std::string> peer = {"/usr/bin/cct", "-d", "12", "+proj=hgridshift", "+grids=" + gsb, "points"};
        if (reverse) {
            ours.push_back("-r");
            // Inserted right after the program name, so that -I stands among cct's options, ahead
            // of the projection parameters.
            peer.insert(peer.begin() + 1, "-I");
        }
        const ProcessResult a = travok(dir, ours);
        const ProcessResult b = test::run_process(dir, peer);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const Lines la = lines_of(a.out), lb = lines_of(b.out);
        ASSERT_EQ(la.size(), 120u);
        ASSERT_EQ(lb.size(), 120u);
        for (std::size_t k = 0; k < la.size(); ++k) {
            // The default splitting is needed here because it ignores how many blanks pad the
            // columns. Words 0 and 1 are longitude and latitude in both outputs.
            const auto wa = words(la[k]), wb = words(lb[k]);
            EXPECT_NEAR(std::stod(wa[0]), std::stod(wb[0]), 1e-9) << la[k] << " | " << lb[k];
            EXPECT_NEAR(std::stod(wa[1]), std::stod(wb[1]), 1e-9) << la[k] << " | " << lb[k];
        }
    }
}

// Coordinates as cct and cs2cs users keep them: columns chosen with -c,
// angles in degrees, minutes and seconds, and -I for the inverse.
TEST(Columns, ReadsTheColumnsAndAnglesOfTheCommonTools) {
    TempDir dir;
    write_area(dir);
    struct Case {
        std::vector<std::string> args;
        std::string in, out;  // out: the line converted, or the reason it is not
    };
    const Case cases[] = {
        {{"-f", "lonlat", "-c", "3,5"}, "P1 10 -98.5 x 34.5 end", "P1 10 -98.500686955 x 34.500168694 end"},
        {{"-f", "latlon", "-c", "3,2"}, "P1\t-98.5\t34.5\th", "P1\t-98.500686955\t34.500168694\th"},
        {{"-f", "lonlat", "-c", "2,3"}, "P1 -98.5", "the latitude is missing"},
        {{"-f", "lonlat", "-d", "6"}, "98d30'W 34d30'N", "-98.500687 34.500169"},
        {{"-f", "lonlat", "-d", "6"}, "98 30 0 W 34 30 N name", "-98.500687 34.500169 name"},
        {{"-f", "latlon", "-d", "6", "-c", "2,1"}, "98 30 W, 34d30'0\"n 7", "-98.500687, 34.500169 7"},
        {{"-f", "lonlat"}, "98d30'W 34d30'E", "the latitude '34d30'E' is east or west, not north or south"},
        {{"-f", "lonlat"}, "34.5N -98.5", "the longitude '34.5N' is north or south, not east or west"},
        {{"-f", "lonlat"}, "98d75'W 34.5", "the longitude '98d75'W' has minutes or seconds of 60 or more"},
        {{"-f", "lonlat"}, "-98d30'W 34.5", "the longitude '-98d30'W' has both a sign and a hemisphere"},
        {{"-f", "lonlat"}, "98.5d30'W 34.5", "the longitude '98.5d30'W' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<std::string> args = {"-q", "-g", "conus"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult p = travok(dir, args, c.in + "\n");
        if (c.out.find("the ") == 0) {
            EXPECT_EQ(p.status, 3);
            EXPECT_EQ(p.out, "# not converted: " + c.out + ": " + c.in + "\n");
        } else {
            EXPECT_EQ(p.status, 0) << p.err;
            EXPECT_EQ(p.out, c.out + "\n");
        }
    }
    // Seconds with decimals give the decimal degrees they stand for.
    const ProcessResult dms = travok(dir, {"-q", "-f", "lonlat", "-d", "6", "-g", "conus"},
                                     "98d30'15.5\"W 45d30'15.5\"N\n98 30 15.5 W 45 30 15.5 N\n");
    const ProcessResult decimal = travok(dir, {"-q", "-f", "lonlat", "-d", "6", "-g", "conus"},
                                         "-98.504305556 45.504305556\n-98.504305556 45.504305556\n");
    EXPECT_EQ(dms.out, decimal.out);
    EXPECT_EQ(travok(dir, {"-q", "-I", "-f", "lonlat", "-g", "conus"}, "-98.5 34.5\n").out,
              travok(dir, {"-q", "-r", "-f", "lonlat", "-g", "conus"}, "-98.5 34.5\n").out);
}

// Several station files into one output: every line in its place (on a line
// of its own where the file before ended without a line end), each message
// naming the file, one count; CSV files of one header, written once.
TEST(Columns, SeveralInputsMakeOneOutput) {
    TempDir dir;
    write_area(dir);
    dir.write("a.txt", "-98.5 34.5\nbad");
    dir.write("b.txt", "-98.5 10\n-98.5 34.5");
    ProcessResult p = travok(dir, {"-f", "lonlat", "-g", "conus", "a.txt", "-", "b.txt"}, "# typed\n-98.5 34.5\n");
    EXPECT_EQ(p.status, 3);
    EXPECT_EQ(p.out,
              "-98.500686955 34.500168694\n# not converted: the longitude 'bad' is not a number: bad\n# typed\n"
              "-98.500686955 34.500168694\n# not converted: no open area holds the point: -98.5 10\n"
              "-98.500686955 34.500168694");
    EXPECT_EQ(lines_of(p.err), (Lines{"travok: a.txt: line 2: not converted: the longitude 'bad' is not a number",
                                      "travok: b.txt: line 1: not converted: no open area holds the point",
                                      "travok: 3 of 5 stations converted",
                                      "travok: 2 stations not converted (1 record refused, 1 point out of bounds or not settled)"}));

    dir.write("one.csv", "lat;lon\n34,5;-98,5");
    dir.write("two.csv", "\xEF\xBB\xBFlat;lon\r\n34,5;-98,5\r\n");
    dir.write("other.csv", "lon;lat\n-98,5;34,5\n");
    p = travok(dir, {"-q", "-f", "csv", "-g", "conus", "one.csv", "two.csv"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "lat;lon\n34,500168694;-98,500686955\n34,500168694;-98,500686955\r\n");
    dir.write("header.csv", "lat;lon");
    EXPECT_EQ(travok(dir, {"-q", "-f", "csv", "-g", "conus", "header.csv", "two.csv"}).out,
              "lat;lon\n34,500168694;-98,500686955\r\n");
    // Another header stops the run where it comes, what came before kept.
    p = travok(dir, {"-q", "-f", "csv", "-g", "conus", "one.csv", "other.csv"});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.out, "lat;lon\n34,500168694;-98,500686955");
    EXPECT_EQ(lines_of(p.err).back(),
              "travok: other.csv: the header is not that of the first file: the rows of one output have one header");
    EXPECT_EQ(travok(dir, {"-q", "-f", "csv", "-g", "conus", "one.csv", "./one.csv"}).status, 1);
}

// A run refused before it converts leaves the file of -o as it was: a CSV
// header that gives no coordinates, a station file that does not open.
TEST(Columns, ARefusedRunLeavesItsOutputFileAsItWas) {
    TempDir dir;
    write_area(dir);
    dir.write("good.txt", "-98.5 34.5\n");
    dir.write("bad.csv", "a,b\n1,2\n");
    const std::vector<std::string> runs[] = {
        {"-f", "csv", "bad.csv"},
        {"-f", "lonlat", "good.txt", "missing.txt"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.back());
        dir.write("out", "kept\n");
        std::vector<std::string> args = {"-q", "-g", "conus", "-o", "out"};
        args.insert(args.end(), run.begin(), run.end());
        EXPECT_EQ(travok(dir, args).status, 1);
        EXPECT_EQ(dir.read("out"), "kept\n");
    }
    // A CSV run that went through replaces it, an empty input too.
    EXPECT_EQ(travok(dir, {"-q", "-f", "csv", "-g", "conus", "-o", "out"}).status, 0);
    EXPECT_EQ(dir.read("out"), "");
}

// Standard error read in a pipeline gets one line of counts; the full
// summary comes on a terminal or with --summary.
TEST(Columns, TheFullSummaryOnATerminalOrWhenAsked) {
    TempDir dir;
    write_area(dir);
    dir.write("in.txt", "-98.5 34.5\n-98.4 34.6\n");
    ProcessResult p = travok(dir, {"-f", "lonlat", "-g", "conus", "in.txt"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, "travok: 2 of 2 stations converted\n");
    p = travok(dir, {"-f", "lonlat", "-g", "conus", "--summary", "in.txt"});
    EXPECT_NE(p.err.find("The total number of conversions:        2"), std::string::npos) << p.err;
    EXPECT_EQ(travok(dir, {"-q", "-f", "lonlat", "-g", "conus", "in.txt"}).err, "");

    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) == 0)
            ::execl(TRAVOK_BIN, TRAVOK_BIN, "-f", "lonlat", "-g", "conus", "-o", "out.txt", "in.txt",
                    static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    ::close(terminal);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("Region of Conversions"), std::string::npos) << shown;
}

// A reader that stops reading (head) ends the run quietly, with the status
// of a program that SIGPIPE ended, on one thread and on four.
TEST(Columns, AClosedOutputPipeEndsTheRunQuietly) {
    TempDir dir;
    write_area(dir);
    std::string many;
    for (int k = 0; k < 200000; ++k) many += "-98.5 34.5\n";
    dir.write("many.txt", many);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const std::string run = "{ TRAVOK_THREADS=" + std::string(threads) + " '" TRAVOK_BIN
                                "' -f lonlat -g conus many.txt 2> err; echo $? > status; } | head -n 1 > first";
        ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + run).c_str()), 0);
        EXPECT_EQ(dir.read("status"), "141\n");
        EXPECT_EQ(dir.read("err"), "");
        EXPECT_EQ(dir.read("first"), "-98.500686955 34.500168694\n");
    }
}

// The region of points east of Greenwich and south of the equator shows
// their corners with their signs (longitudes positive west, as in the
// station records).
TEST(Columns, TheRegionOfEastAndSouthPointsHasSignedCorners) {
    TempDir dir;
    GridPair south;  // 10 W to 4.75 E, 40 S to 17.75 S
    south.lon0 = -10.0;
    south.lat0 = -40.0;
    south.dlon = south.dlat = 0.25;
    south.ncol = 60;
    south.nrow = 90;
    south.las = synthetic_latitude_shift;
    south.los = synthetic_longitude_shift;
    write_grid_pair(dir.file("south"), south);
    const auto corners = [&](const std::vector<std::string>& args, const std::string& in) {
        std::vector<std::string> all = {"--summary", "-g", "south"};
        all.insert(all.end(), args.begin(), args.end());
        Lines found;
        for (const std::string& line : lines_of(travok(dir, all, in).err))
            if (line.find("itude:") != std::string::npos) found.push_back(line);
        return found;
    };
    EXPECT_EQ(corners({"-f", "lonlat"}, "2.35 -33.85\n-0.25 -20.5\n"),
              (Lines{"  Longitude:           0 15  0.000               -2 21  0.000",
                     "  Latitude:          -20 30  0.000 ************ -20 30  0.000",
                     "  Latitude:          -33 51  0.000 ************ -33 51  0.000",
                     "  Longitude:           0 15  0.000               -2 21  0.000"}));
    // NAD 83 to NAD 27: the corners of the NAD 27 positions the run found.
    const Lines reverse = corners({"-r", "-f", "csv"}, "lat,lon\n-33.85,2.35\n-20.25,0.25\n");
    ASSERT_EQ(reverse.size(), 4u);
    EXPECT_TRUE(reverse[0].starts_with("  Longitude:          -0 15 ")) << reverse[0];
    EXPECT_NE(reverse[0].find("  -2 21 "), std::string::npos) << reverse[0];
    EXPECT_TRUE(reverse[1].starts_with("  Latitude:          -20 15 ")) << reverse[1];
    EXPECT_TRUE(reverse[2].starts_with("  Latitude:          -33 51 ")) << reverse[2];
}

// The synopsis of the manual page names every option of the usage.
TEST(Columns, TheManualPageSynopsisNamesEveryOption) {
    std::ifstream man(TRAVOK_SOURCE_DIR "/docs/travok.1.in");
    std::string synopsis;
    bool in = false;
    for (std::string line; std::getline(man, line);) {
        if (line.starts_with(".SH")) in = line == ".SH SYNOPSIS";
        else if (in) synopsis += line + " ";
    }
    for (const std::string_view font : {"\\fB", "\\fI", "\\fP"})
        for (std::size_t at; (at = synopsis.find(font)) != std::string::npos;) synopsis.erase(at, font.size());
    for (std::size_t at; (at = synopsis.find("\\-")) != std::string::npos;) synopsis.erase(at, 1);
    TempDir dir;
    std::istringstream usage(travok(dir, {"--help"}).out);
    std::size_t options = 0;
    for (std::string line; std::getline(usage, line);) {
        if (!line.starts_with("  -") && !line.starts_with("      --")) continue;
        // The short option where there is one, else the long one.
        const std::string name = words(line.substr(0, 22))[0];
        const std::string option = name.ends_with(",") ? name.substr(0, name.size() - 1) : name;
        EXPECT_NE(synopsis.find(option), std::string::npos) << option;
        ++options;
    }
    EXPECT_GE(options, 17u);
}

// The examples of the usage and of the manual page run as they are written.
TEST(Columns, TheExamplesOfTheUsageAndTheManualPageRun) {
    TempDir dir;
    write_area(dir);
    dir.write("points.csv", "name,lat,lon\nA,34.5,-98.5\n");
    std::vector<std::string> commands;
    std::istringstream usage(travok(dir, {"--help"}).out);
    bool examples = false;
    // Commands are the lines indented by two blanks directly below "Examples:". The first line
    // without that indent ends the section, so indented text elsewhere in the usage is not run.
    for (std::string line; std::getline(usage, line);) {
        if (line == "Examples:") examples = true;
        else if (examples && line.starts_with("  ")) commands.push_back(line.substr(2));
        else examples = false;
    }
    std::ifstream man(TRAVOK_SOURCE_DIR "/docs/travok.1.in");
    for (std::string line; std::getline(man, line);) {
        // The manual page source writes an option's hyphen as \-, so the search is for that form.
        // Lines starting with a dot are roff requests, not text, and are skipped next.
        if (line.find("\\-f lonlat") == std::string::npos && line.find("\\-f csv") == std::string::npos) continue;
        if (line.starts_with(".")) continue;
        std::string plain;
        for (std::size_t k = 0; k < line.size(); ++k) {
            // Undoes the roff escapes: \e becomes a backslash, and any other escaped character
            // stands for itself, so \-f becomes -f. A lone backslash at the end of the line is
            // kept.
            if (line[k] == '\\' && k + 1 < line.size()) plain += line[++k] == 'e' ? '\\' : line[k];
            else plain += line[k];
        }
        commands.push_back(plain);
    }
    // Counts the examples of both sources together. It also catches a scan that finds nothing, and
    // has to change along with the number of matching examples.
    ASSERT_EQ(commands.size(), 4u);
    const std::string bin = std::filesystem::path(TRAVOK_BIN).parent_path().string();
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        // The examples call travok by its bare name, so the folder of the built program goes first
        // in PATH. The redirections are appended to the command's text and keep its output for the
        // checks below.
        dir.write("example.sh", "PATH='" + bin + "':$PATH\n" + c + " > out 2> err\n");
        const int rc = std::system(("cd '" + dir.path() + "' && sh example.sh").c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << dir.read("err");
        // An example may write to standard output or to out.csv, so the two are joined and at
        // least one must hold something.
        EXPECT_NE(dir.read("out") + (dir.exists("out.csv") ? dir.read("out.csv") : ""), "");
    }
}

}  // namespace
}  // namespace travok
