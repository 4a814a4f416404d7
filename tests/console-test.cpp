// The keyboard and the screen of the built program as people meet them: a
// terminal, pipes, a network connection, a terminal that hangs up, a screen
// that is full, closed or piped into a program that stops reading, a
// keyboard that cannot be read. The output file is what matters: whatever
// the console does, it holds every station converted, whole.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "system/grid_writer.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::Session;
using test::TempDir;
using Line = Session::Line;

// A folder with the synthetic area in it.
struct Area : TempDir {
    Area() { write_grid_pair(file("conus"), synthetic_conus()); }
};

const char* line_name(Line line) {
    switch (line) {
    case Line::terminal: return "a terminal";
    case Line::pipes: return "pipes";
    case Line::socket: return "a socket";
    }
    return "";
}

// The last record shown before each keyboard read, and the answer typed once
// it is on the screen.
struct Exchange {
    std::string prompt, answer;
};

const std::vector<Exchange> start_up = {
    {"(Hit RETURN to continue.)\n", ""},
    {"(Hit RETURN to continue.)\n", ""},
    {" (Hit RETURN to continue.)\n", ""},
};
const Exchange direction = {"'N' to convert from NAD 83 to NAD 27\n (Default is Y)\n", "y"};

std::vector<Exchange> operator+(std::vector<Exchange> a, const std::vector<Exchange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Exchange> typed_station(const std::string& name, const std::string& lat, const std::string& lon) {
    return {{"What is the NAME for this station or point?\n", name},
            {"What is its NAD 27 latitude?\n \n", lat},
            {"(Longitude is positive west.)\n \n", lon}};
}
const Exchange another = {"transformation (Y/N)?\n (Default is Y)\n", "y"};
const Exchange no_more = {"transformation (Y/N)?\n (Default is Y)\n", "n"};

// Every read of the program comes after its prompt has reached the person:
// the screen is flushed before each one. Were it not, the prompt would wait
// in the program's buffer while the program waits for the answer.
TEST(Console, EachPromptIsShownBeforeItsAnswerIsAwaited) {
    const std::vector<Exchange> typed =
        start_up + std::vector<Exchange>{direction,
                                         {"The default name is 'travok.out'.\n", "old.out"},
                                         {"Do you want to overwrite it (Y/N)?\n (Default is Y)\n", ""},
                                         {"Do you have an input data file (Y/N)?\n (Default is N)\n", "n"}} +
        typed_station("A", "35.5", "90.5") + std::vector<Exchange>{another} + typed_station("B", "36.5", "91.5") +
        std::vector<Exchange>{no_more};
    const std::vector<Exchange> from_file =
        start_up + std::vector<Exchange>{direction,
                                         {"The default name is 'travok.out'.\n", ""},
                                         {"Do you have an input data file (Y/N)?\n (Default is N)\n", "y"},
                                         {"The default name is 'TESLY'.\n", ""},
                                         {"  3) QVR Tessaly format (default)\n", "x"},
                                         {"  3) QVR Tessaly format (default)\n", "1"},
                                         {" the output file (Y/N)?\n (Default is N)\n", "n"}};
    for (const Line line : {Line::terminal, Line::pipes}) {
        for (const auto* script : {&typed, &from_file}) {
            SCOPED_TRACE(line_name(line));
            Area dir;
            dir.write("old.out", "kept\n");
            dir.write("TESLY", std::string(40, ' ') + "35.5 90.5\n");
            Session s(TRAVOK_BIN, dir, line);
            for (const Exchange& e : *script) {
                ASSERT_TRUE(s.expect(e.prompt)) << "not shown before the answer was awaited: " << e.prompt
                                                << "\nthe screen so far:\n" << s.screen();
                s.type(e.answer);
            }
            EXPECT_EQ(s.wait(), 0);
            EXPECT_EQ(lines_of(s.screen()).back(), "Stop - Program terminated.");
            const std::string out = dir.read(script == &typed ? "old.out" : "travok.out");
            EXPECT_NE(out.find("The total number of conversions:        " + std::string(script == &typed ? "2" : "1")),
                      std::string::npos);
        }
    }
}

// The line goes away after two typed stations: a terminal hangs up (the
// keyboard ends, the screen fails), a connection is reset (the keyboard read
// fails). Either way the output file holds both stations, whole, and the
// run ends with status 1.
TEST(Console, AHangupAfterTwoStationsKeepsBothAndFails) {
    for (const Line line : {Line::terminal, Line::socket}) {
        SCOPED_TRACE(line_name(line));
        Area dir;
        Session s(TRAVOK_BIN, dir, line);
        for (const Exchange& e : start_up + std::vector<Exchange>{direction,
                                                                  {"The default name is 'travok.out'.\n", ""},
                                                                  {"(Y/N)?\n (Default is N)\n", "n"}} +
                                     typed_station("A", "35.5", "90.5") + std::vector<Exchange>{another} +
                                     typed_station("B", "36.5", "91.5")) {
            ASSERT_TRUE(s.expect(e.prompt)) << s.screen();
            s.type(e.answer);
        }
        ASSERT_TRUE(s.expect(another.prompt)) << s.screen();
        if (line == Line::socket) {
            // Closed with the next prompt unread, a connection is reset.
            s.type("y");
            s.hang_up(true);
        } else {
            s.hang_up();
        }
        EXPECT_EQ(s.wait(), 1);
        const std::string out = dir.read("travok.out");
        // A keyboard that ends ends the stations; one that fails stops the run.
        EXPECT_EQ(out.find("Statistics for Region") != std::string::npos, line == Line::terminal);
        EXPECT_NE(out.find("Station name:  A"), std::string::npos);
        EXPECT_NE(out.find("Transformation #:    2"), std::string::npos);
        EXPECT_NE(out.find("NAD 83 - NAD 27 shift values:         0.55177                  3.74542(secs.)\r\n"),
                  std::string::npos)
            << "the second station is not whole";
    }
}

struct Shell {
    int status = -1;
    std::string screen;
};

// The built program started by bash in the folder, as "travok REDIRECTIONS";
// its standard output goes to ".screen" unless the redirections say otherwise.
Shell shell(const TempDir& dir, const std::string& redirections) {
    const std::string cmd = "cd '" + dir.path() + "' && bash -c '\"$0\" " + redirections +
                            "; echo ${PIPESTATUS[0]} > .status' '" + TRAVOK_BIN + "'";
    Shell r;
    if (std::system(cmd.c_str()) != 0) return r;
    r.status = std::atoi(dir.read(".status").c_str());
    r.screen = dir.read(".screen");
    return r;
}

std::string answers(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// A screen that fails: full, closed, or a pipe into a program that reads one
// line and stops. Nothing more is written to it, the run goes on to its end
// with the output file complete, and the exit status is 1, never 0 and
// never death by SIGPIPE.
TEST(Console, AScreenThatFailsDoesNotTakeTheFilesWithIt) {
    std::string stations;
    for (int k = 0; k < 300; ++k) {
        std::string name = "STATION " + std::to_string(k);
        name.resize(40, ' ');
        stations += name + std::to_string(30 + k % 15) + ".5 " + std::to_string(90 + k % 20) + ".25\n";
    }
    // Results on the screen too: far more than a pipe holds.
    const std::string typed = answers({"", "", "", "y", "", "y", "", "1", "y"});
    Area clean;
    clean.write("TESLY", stations);
    clean.write("answers", typed);
    const Shell whole = shell(clean, "< answers > .screen");
    ASSERT_EQ(whole.status, 0);
    ASSERT_GT(whole.screen.size(), 150000u);
    for (const char* screen : {"> /dev/full", ">&-", "| head -n 1 > .screen"}) {
        SCOPED_TRACE(screen);
        Area dir;
        dir.write("TESLY", stations);
        dir.write("answers", typed);
        const Shell r = shell(dir, std::string("< answers ") + screen);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dir.read("travok.out"), clean.read("travok.out"));
    }
}

// A keyboard that cannot be read from the start: closed, or a folder. One
// line names the system's reason, and the status is 1.
TEST(Console, AKeyboardThatCannotBeReadIsAStopWithItsReason) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<&-", "Bad file descriptor"},
        {"< /", "Is a directory"},
    };
    for (const auto& [keyboard, reason] : cases) {
        SCOPED_TRACE(keyboard);
        Area dir;
        const Shell r = shell(dir, keyboard + " > .screen");
        EXPECT_EQ(r.status, 1);
        ASSERT_FALSE(r.screen.empty());
        EXPECT_EQ(lines_of(r.screen).back(), "The keyboard could not be read: " + reason);
        EXPECT_NE(r.screen.find("Welcome"), std::string::npos) << "the start-up screen goes first";
    }
}

// Answers read from a file, or a screen written into one: that file is in use
// for the run. Named as the output file it is refused with status 16 and the
// question comes again; the file keeps what it held.
TEST(Console, TheFilesBehindTheKeyboardAndTheScreenAreNeverTheOutput) {
    const std::string in_use = "ERROR (   16) - The operating system could not open the file \n";
    for (const std::string name : {"answers", "./answers", ".screen"}) {
        SCOPED_TRACE(name);
        Area dir;
        const std::string typed = answers({"", "", "", "y", name, "y", "out.txt", "n", "A", "34 26 40", "98 53 20", "n"});
        dir.write("answers", typed);
        dir.write(".screen", "");
        const Shell r = shell(dir, "< answers >> .screen");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("answers"), typed);
        const std::size_t refused = r.screen.find(in_use);
        ASSERT_NE(refused, std::string::npos);
        EXPECT_NE(r.screen.find("What is the name of the file which will", refused), std::string::npos)
            << "the output file is asked for again";
        EXPECT_NE(dir.read("out.txt").find("Station name:  A"), std::string::npos);
    }
}

}  // namespace
}  // namespace travok
