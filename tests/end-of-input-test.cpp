// The keyboard input ending at every prompt: complete answer scripts, cut
// after every line. Each cut run must end within a few seconds. Cut before
// the stations (start-up pauses, catalog pause, set-up dialogue, help
// screens) the run stops at once with status 1, the files opened so far
// closed with what they hold, an existing output file with its old contents.
// Cut while stations are typed, the end of input is the end of the stations:
// status 0 and the same output file as a run that ends its stations by the
// answer that says so.

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/child_run.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::TempDir;
using Lines = std::vector<std::string>;

// The read that takes a line of the script.
enum class Read { setup, go_on, name, latitude, longitude };

struct Answer {
    std::string line;
    Read read = Read::setup;
    bool opens_output = false;  // after this answer the output file is created or replaced
};

struct Script {
    std::string title;
    std::string output;             // the output file the script names
    std::string kept;               // what that file holds before the run ("" for no file)
    std::string stations;           // the input data file "TESLY" ("" for none)
    std::vector<Answer> answers;
    Lines complete_holds;           // pieces the output file of the whole script holds
};

std::vector<Answer> setup(const Lines& lines) {
    std::vector<Answer> a;
    for (const auto& l : lines) a.push_back({l, Read::setup});
    return a;
}

std::vector<Answer> operator+(std::vector<Answer> a, const std::vector<Answer>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Answer> start_up = setup({"", "", ""});  // two start-up pauses, the catalog's pause
Answer opening(std::string line) { return {std::move(line), Read::setup, true}; }

// One station typed: name, latitude, longitude.
std::vector<Answer> station(const std::string& name, const std::string& lat, const std::string& lon) {
    return {{name, Read::name}, {lat, Read::latitude}, {lon, Read::longitude}};
}
Answer go_on(std::string line) { return {std::move(line), Read::go_on}; }

// The answers that end the stations at the read the input ended at.
Lines explicit_end(Read at) {
    switch (at) {
    case Read::go_on: return {"n"};
    case Read::name: return {"", ""};  // a blank name, then a blank latitude
    default: return {""};
    }
}

std::string type1(std::string name, const std::string& coords) {
    name.resize(40, ' ');
    return name + coords + "\n";
}
std::string type2(std::string coords, const std::string& name) {
    coords.resize(40, ' ');
    return coords + name + "\n";
}
const std::string star80 = "004560*80*096 KNOXVILLE CT HSE              351906578  N0900548534  W 277";

std::vector<Script> scripts() {
    std::vector<Script> s;
    s.push_back({"keyboard, NAD 27 to NAD 83, refused answers", "travok.out", "", "",
                 start_up + setup({"y"}) + std::vector<Answer>{opening("")} + setup({"n"}) +
                     station("A", "35.5", "90.25") + std::vector<Answer>{go_on("y")} +
                     std::vector<Answer>{{"B", Read::name}, {"95", Read::latitude}} +  // refused: message C
                     std::vector<Answer>{go_on("")} + station("C", "35 30 15.5", "90 15") +
                     std::vector<Answer>{go_on("n")},
                 {"Transformation #:    2", "The total number of conversions:        2"}});
    s.push_back({"keyboard, NAD 83 to NAD 27, first point out of bounds", "rev.out", "", "",
                 start_up + setup({"n"}) + std::vector<Answer>{opening("rev.out")} + setup({"no"}) +
                     station("FAR", "10", "10") + station("NEAR", "35.5", "90.5") +
                     std::vector<Answer>{go_on("y")} + station("", "36 10.5", "91 20 30") +
                     std::vector<Answer>{go_on("yes"), {"", Read::name}, {"", Read::latitude}},
                 {"NAD 83 to NAD 27", "The total number of conversions:        2"}});
    s.push_back({"Free Format Type 1 with screen output", "travok.out", "",
                 type1("AAA", "35.4444444      98.8888888") + type1("BBB", "125.5 90.5"),
                 start_up + setup({"y"}) + std::vector<Answer>{opening("")} + setup({"y", "", "1", "y"}),
                 {"Transformation #:    1", "The total number of conversions:        1"}});
    s.push_back({"Free Format Type 2", "t2.out", "", type2("35 45 45.55555 91 11 11.11111", "one"),
                 start_up + setup({"n"}) + std::vector<Answer>{opening("t2.out")} + setup({"y", "TESLY", "2", ""}),
                 {"converted from NAD 83 datum values", "one"}});
    s.push_back({"control-point records", "cp.out", "", "004560*10*096 PROJECT HEADER\n" + star80 + "\n",
                 start_up + setup({"y"}) + std::vector<Answer>{opening("cp.out")} + setup({"y", "", "", "n"}),
                 {"004560*10*096 PROJECT HEADER", "004560*80*096 KNOXVILLE CT HSE"}});
    s.push_back({"help screens and refused format answers", "travok.out", "", type1("P", "35.5 90.5"),
                 start_up + setup({"y"}) + std::vector<Answer>{opening("")} +
                     setup({"y", "", "0", "1", "", "y", "2", "", "x", "", "", "x", "4", "3", "", "n",
                            "x", "4", "12", "n"}),
                 {"Transformation #:    1"}});
    s.push_back({"overwrite refused, a folder as output, a missing input file", "old.out", "kept\n", "",
                 start_up + setup({"y", "old.out", "n", ".", "y", "old.out"}) + std::vector<Answer>{opening("y")} +
                     setup({"y", "nosuch", "n"}) + station("A", "35.5", "90.25") +
                     std::vector<Answer>{go_on("N")},
                 {"Transformation #:    1"}});
    return s;
}

void lay_out(const TempDir& dir, const Script& s) {
    write_grid_pair(dir.file("conus"), synthetic_conus());
    if (!s.kept.empty()) dir.write(s.output, s.kept);
    if (!s.stations.empty()) dir.write("TESLY", s.stations);
}

Lines prefix(const Script& s, std::size_t k) {
    Lines lines;
    for (std::size_t i = 0; i < k; ++i) lines.push_back(s.answers[i].line);
    return lines;
}

TEST(EndOfInput, EveryPrefixOfEveryScriptEndsAsDecided) {
    std::size_t tried = 0;
    for (const Script& s : scripts()) {
        const std::size_t n = s.answers.size();
        for (std::size_t k = 0; k <= n; ++k) {
            SCOPED_TRACE(s.title + ", the first " + std::to_string(k) + " of " + std::to_string(n) + " answers");
            TempDir dir;
            lay_out(dir, s);
            const Lines typed = prefix(s, k);
            const test::ChildRun r = test::run_bounded(dir, typed);
            ++tried;
            ASSERT_TRUE(r.ended) << "the run did not end within its time";
            const Lines screen = lines_of(r.output);
            ASSERT_FALSE(screen.empty());
            EXPECT_EQ(screen.back(), "Stop - Program terminated.");

            const bool whole = k == n;
            const Read at = whole ? Read::go_on : s.answers[k].read;
            if (!whole && at == Read::setup) {
                EXPECT_EQ(r.status, 1);
                bool opened = false;
                for (std::size_t i = 0; i < k; ++i) opened = opened || s.answers[i].opens_output;
                // An existing output file is replaced only when the dialogue
                // is complete; a new one is created at its question.
                if (!s.kept.empty()) {
                    EXPECT_EQ(dir.read(s.output), s.kept);
                } else if (opened) {
                    EXPECT_TRUE(dir.exists(s.output));
                    EXPECT_EQ(dir.read(s.output), "");
                } else {
                    EXPECT_FALSE(dir.exists(s.output));
                }
                continue;
            }
            EXPECT_EQ(r.status, 0);
            const std::string out = dir.read(s.output);
            if (whole) {
                for (const auto& piece : s.complete_holds) EXPECT_NE(out.find(piece), std::string::npos) << piece;
                continue;
            }
            // The same stations ended by the answer that ends them.
            TempDir ref;
            lay_out(ref, s);
            Lines ended = typed;
            for (const auto& l : explicit_end(at)) ended.push_back(l);
            const test::ChildRun e = test::run_bounded(ref, ended);
            ASSERT_TRUE(e.ended);
            EXPECT_EQ(e.status, 0);
            EXPECT_EQ(out, ref.read(s.output));
        }
    }
    RecordProperty("prefixes", static_cast<int>(tried));
    std::printf("end of input tried after %zu prefixes\n", tried);
}

// The built program, cut at a few of the prompts: at a start-up pause, in the
// dialogue, and among the stations, once in the middle of a line (the last
// line counts without its line end).
TEST(EndOfInput, TheBuiltProgramEndsAtThePromptsToo) {
    struct Case {
        std::string typed;
        int status;
        bool converted;
    };
    const std::vector<Case> cases = {
        {"", 1, false},
        {"\n\n", 1, false},
        {"\n\n\ny\n", 1, false},
        {"\n\n\ny\n\ny\n\n", 1, false},
        {"\n\n\ny\n\nn\nA\n35.5\n", 0, false},
        {"\n\n\ny\n\nn\nA\n35.5\n90.25", 0, true},
        {"\n\n\ny\n\nn\nA\n35.5\n90.25\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TempDir dir;
        write_grid_pair(dir.file("conus"), synthetic_conus());
        dir.write("TESLY", "");
        const test::ChildRun r = test::start_bounded(TRAVOK_BIN, dir, c.typed);
        ASSERT_TRUE(r.ended);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(lines_of(r.output).back(), "Stop - Program terminated.");
        EXPECT_EQ(dir.read("travok.out").find("Transformation #:    1") != std::string::npos, c.converted);
    }
}

}  // namespace
}  // namespace travok
