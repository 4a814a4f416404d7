// travok with arguments, run as a program: the same records as the dialogue
// writes, standard input and output as the station and output files,
// messages on standard error, and an exit status for every outcome; the
// arguments themselves read in process.

#include "command_line/command_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/version.hpp"
#include "system/grid_writer.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::lines_of;
using test::ProcessResult;
using test::state_of;
using test::wait_until_drained;
using test::TempDir;
using Lines = std::vector<std::string>;

std::string padded(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Station files of each format with converted stations, one refused record
// and one point outside the grid; more than four stations, so that a report
// has a page break.
std::string type1_file() {
    std::string f;
    const char* coords[] = {"34.4444444      98.8888888", "25 55.55555     76 56.66666", "45 45 45.555   111 11 11.111",
                            "30.5 100.25", "40 10 10.5 90 20 20", "35.75 85.5"};
    for (int k = 0; k < 6; ++k) f += padded("STATION " + std::to_string(k + 1), 40) + coords[k] + "\n";
    f += padded("NO POINT", 40) + "34 26 40 98 53 20\n";  // no decimal point in the latitude: refused
    f += padded("FAR", 40) + "10.5 10.5\n";                 // south of every area
    return f;
}

std::string type2_file() {
    return padded("45 45 45.55555 111 11 11.11111", 40) + "one\n" + padded("25 55.5555555   76 56.6666666", 40) +
           "two\n" + padded("34.444444444    98.888888888", 40) + "three\n" + padded("-34.5 98.5", 40) +
           "negative\n" + padded("10.5 10.5", 40) + "far\n";
}

std::string control_file() {
    return "004550*10*SYNTHETIC EXAMPLE FILE\n"
           "004560*80*096 KNOXVILLE CT HSE              411906578  N0930548534  W 277\n"
           "004570*80*SOUTH                             411906578  S0930548534  W 277\n"
           "004580*80*FAR AWAY                          101906578  N0100548534  W 277\n"
           "004590*90*TRAILER\n";
}

void write_area(const TempDir& dir) { write_grid_pair(dir.file("conus"), synthetic_conus()); }

ProcessResult travok(const TempDir& dir, std::vector<std::string> args, const std::string& typed = "") {
    args.insert(args.begin(), TRAVOK_BIN);
    return test::run_process(dir, args, typed);
}

// A command through the shell in the folder, for pipes and redirections.
int shell(const TempDir& dir, const std::string& command) {
    const std::string cmd = "cd '" + dir.path() + "' && " + command;
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The dialogue's answers for a station file: the pauses, the direction, the
// output file, the input file and its format, no results on the screen.
std::string dialogue_answers(bool reverse, const std::string& output, const std::string& input, int format) {
    return std::string("\n\n\n") + (reverse ? "n" : "y") + "\n" + output + "\n" + "y\n" + input + "\n" +
           std::to_string(format) + "\nn\n";
}

// What the dialogue shows on the screen after its last question, up to its
// stop line: the stations' messages and the summary.
Lines after_questions(const std::string& screen) {
    const Lines lines = lines_of(screen);
    const auto last = std::find(lines.rbegin(), lines.rend(), " (Default is N)");
    if (last == lines.rend() || lines.back() != "Stop - Program terminated.") return {"(no dialogue)"};
    return Lines(last.base(), lines.end() - 1);
}

// The files of a folder with their contents.
std::map<std::string, std::string> files_of(const TempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files[e.path().filename().string()] = e.is_regular_file() ? dir.read(e.path().filename().string()) : "(folder)";
    return files;
}


// The program started in the folder on these descriptors as its standard
// input, output and error, on `threads` threads.
pid_t start(const TempDir& dir, std::vector<std::string> args, int in, int out, int err, const char* threads) {
    args.insert(args.begin(), TRAVOK_BIN);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("TRAVOK_THREADS", threads, 1);
    if (::chdir(dir.path().c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// The status as a shell shows it (128 + N for a signal N), or -1 when the
// program had not ended within the milliseconds (it is then killed).
int wait_bounded(pid_t pid, int ms) {
    int status = 0;
    for (int k = 0; k < ms; ++k) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}


std::string many_stations(int count, const std::string& coordinates) {
    std::string many;
    for (int k = 0; k < count; ++k) many += padded(coordinates, 40) + "STATION " + std::to_string(k) + "\n";
    return many;
}

TEST(CommandLine, WritesWhatTheDialogueWritesForEveryFormatAndDirection) {
    const std::string files[] = {"", type1_file(), type2_file(), control_file()};
    for (int format = 1; format <= 3; ++format) {
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE("format " + std::to_string(format) + (reverse ? ", NAD 83 to NAD 27" : ", NAD 27 to NAD 83"));
            TempDir dir;
            write_area(dir);
            dir.write("stations.txt", files[format]);
            const ProcessResult dialogue = travok(dir, {}, dialogue_answers(reverse, "dialogue.out", "stations.txt", format));
            ASSERT_EQ(dialogue.status, 0) << dialogue.out;
            const std::string want = dir.read("dialogue.out");
            ASSERT_NE(want.find("\r\n"), std::string::npos);

            std::vector<std::string> args = {"-f", std::to_string(format), "stations.txt"};
            if (reverse) args.push_back("-r");
            const ProcessResult piped = travok(dir, args);
            args.insert(args.end(), {"-o", "cli.out"});
            const ProcessResult named = travok(dir, args);
            EXPECT_EQ(dir.read("cli.out"), want);
            EXPECT_EQ(piped.out, want);

            // The messages of the stations and the summary, as the dialogue
            // shows them, then the count of the stations not converted.
            for (const ProcessResult* p : {&piped, &named}) {
                EXPECT_EQ(p->status, 3);
                Lines err = lines_of(p->err);
                ASSERT_FALSE(err.empty());
                EXPECT_EQ(err.back(), "travok: 2 stations not converted (1 record refused, 1 point out of bounds or not settled)");
                err.pop_back();
                EXPECT_EQ(err, after_questions(dialogue.out));
            }
            EXPECT_EQ(named.out, "");
        }
    }
}

TEST(CommandLine, ReadsStandardInputThroughAPipe) {
    TempDir dir;
    write_area(dir);
    const std::string good = padded("45 45 45.55555 111 11 11.11111", 40) + "one\n" + padded("34.5 98.5", 40) + "two\n";
    dir.write("stations", good);
    ASSERT_EQ(travok(dir, {"-f", "2", "stations", "-o", "want"}).status, 0);
    EXPECT_EQ(shell(dir, "cat stations | '" TRAVOK_BIN "' -f 2 - > out 2> err"), 0);
    EXPECT_EQ(dir.read("out"), dir.read("want"));
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -f 2 - < stations > redirected 2> err"), 0);
    EXPECT_EQ(dir.read("redirected"), dir.read("want"));
    // Without a station file, options alone read standard input as well; -q
    // leaves the summary out, and a run that converted everything says nothing more.
    const ProcessResult quiet = travok(dir, {"-q", "--format=2"}, good);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, dir.read("want"));
    EXPECT_EQ(quiet.err, "");
    EXPECT_NE(travok(dir, {"-f2"}, good).err.find("Statistics for Region"), std::string::npos);
}

TEST(CommandLine, AQuietRunStillCountsWhatItDidNotConvert) {
    TempDir dir;
    write_area(dir);
    const ProcessResult p = travok(dir, {"-qf", "2"}, type2_file());
    EXPECT_EQ(p.status, 3);
    const Lines err = lines_of(p.err);
    EXPECT_EQ(err.back(), "travok: 2 stations not converted (1 record refused, 1 point out of bounds or not settled)");
    EXPECT_EQ(p.err.find("Statistics for Region"), std::string::npos);
    EXPECT_NE(p.err.find("ERROR - in the following record:"), std::string::npos);
    EXPECT_NE(p.err.find("*** THIS POINT IS OUT OF BOUNDS ***"), std::string::npos);
}

// Every run that cannot be completed ends with status 1 and a message, before
// anything is written: no output file is created or replaced.
TEST(CommandLine, ARunThatCannotBeCompletedTouchesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the last line on standard error
    };
    const std::vector<Case> cases = {
        {{"-f2", "missing.txt", "-o", "new.out"}, "travok: cannot open the input file 'missing.txt': No such file or directory"},
        {{"-f2", "stations.txt", "-o", "stations.txt"}, "travok: the output file 'stations.txt' is the input file: it is left as it is"},
        {{"-f2", "stations.txt", "-o", "./sub/../stations.txt"}, "travok: the output file './sub/../stations.txt' is the input file: it is left as it is"},
        {{"-f2", "stations.txt", "-o", "linked.txt"}, "travok: the output file 'linked.txt' is the input file: it is left as it is"},
        {{"-f2", "stations.txt", "-o", "conus.las"}, "travok: the output file 'conus.las' is the grid file 'conus.las': it is left as it is"},
        {{"-f2", "stations.txt", "-g", "conus", "-o", "conus.los"}, "travok: the output file 'conus.los' is the grid file 'conus.los': it is left as it is"},
        {{"-f2", "stations.txt", "-a", "list.par", "-o", "list.par"}, "travok: the output file 'list.par' is the area list: it is left as it is"},
        {{"-f2", "stations.txt", "-o", "AREA.PAR"}, "travok: the output file 'AREA.PAR' is the area list: it is left as it is"},
        {{"-f2", "stations.txt", "-o", "sub/none/new.out"}, "travok: cannot write the output file 'sub/none/new.out': No such file or directory"},
        {{"-f2", "stations.txt", "-o", "sub"}, "travok: cannot write the output file 'sub': Is a directory"},
        {{"-f2", "stations.txt", "-a", "none.par", "-o", "new.out"}, "travok: cannot open the area list 'none.par': No such file or directory"},
        {{"-f2", "stations.txt", "-g", "conus", "-g", "none", "-o", "new.out"}, "travok: the grid pair 'none' does not open"},
        // One pair under another name is open already.
        {{"-f2", "stations.txt", "-g", "conus", "-g", "./sub/../conus.los", "-o", "new.out"},
         "travok: the grid pair './sub/../conus' does not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        write_area(dir);
        dir.write("stations.txt", type2_file());
        dir.write("AREA.PAR", "Conus          conus\n");
        dir.write("list.par", "Conus          conus\n");
        std::filesystem::create_directory(dir.file("sub"));
        std::filesystem::create_hard_link(dir.file("stations.txt"), dir.file("linked.txt"));
        const auto before = files_of(dir);
        const ProcessResult p = travok(dir, c.args);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.out, "");
        ASSERT_FALSE(p.err.empty());
        EXPECT_EQ(lines_of(p.err).back(), c.message);
        EXPECT_EQ(files_of(dir), before);
    }

    // The pair that does not open is shown in the box the dialogue shows.
    TempDir dir;
    write_area(dir);
    const ProcessResult p = travok(dir, {"-g", "none"}, type2_file());
    EXPECT_NE(p.err.find("     'none.las'\n     'none.los'\n     from record:\n     'none           none'\n     do not exist!"),
              std::string::npos) << p.err;

    // Standard output appending to the input file: the shell has not emptied
    // it, and the run does not write into what it reads.
    dir.write("stations.txt", type2_file());
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -f2 < stations.txt >> stations.txt 2> err"), 1);
    EXPECT_EQ(dir.read("stations.txt"), type2_file());
    EXPECT_EQ(dir.read("err"), "travok: standard output is the input file: nothing is converted\n");

    // A folder where neither the area list nor the default base names open a pair.
    TempDir empty;
    empty.write("stations.txt", type2_file());
    const ProcessResult none = travok(empty, {"-f2", "stations.txt", "-o", "new.out"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "travok: no grid area opened: name grid pairs with -g, or list them in AREA.PAR (see travok --help)\n");
    EXPECT_FALSE(empty.exists("new.out"));
}

TEST(CommandLine, TheStatusSaysWhetherEveryStationWasConverted) {
    const std::string good = padded("34.5 98.5", 40) + "good\n";
    const std::string refused = padded("34 26 40 98 53 20", 40) + "no point\n";
    const std::string far = padded("10.5 10.5", 40) + "far\n";
    struct Case {
        std::string stations;
        int status;
    };
    const Case cases[] = {{good + refused, 3}, {good + far, 3}, {refused + good + far, 3}, {good, 0}};
    TempDir dir;
    write_area(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stations);
        EXPECT_EQ(travok(dir, {"-q", "-f2"}, c.stations).status, c.status);
    }
}

TEST(CommandLine, AnExistingOutputFileIsReplacedWhole) {
    TempDir dir;
    write_area(dir);
    dir.write("stations.txt", padded("34.5 98.5", 40) + "one\n");
    dir.write("out.txt", std::string(5000, 'x'));
    ASSERT_EQ(travok(dir, {"-f", "2", "-o", "out.txt", "stations.txt"}).status, 0);
    EXPECT_EQ(dir.read("out.txt"), travok(dir, {"-f", "2", "stations.txt"}).out);
    // A station file without a record: nothing of the old contents stays.
    dir.write("none.txt", "");
    ASSERT_EQ(travok(dir, {"-f", "2", "-o", "out.txt", "none.txt"}).status, 0);
    EXPECT_EQ(dir.read("out.txt"), "");
}

// Standard input and output may be one device (a terminal, /dev/null): not
// one file that the run would read back.
TEST(CommandLine, StandardInputAndOutputOnOneDevice) {
    TempDir dir;
    write_area(dir);
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -q -f2 < /dev/null > /dev/null"), 0);
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -q -f2 <> /dev/null >&0"), 0);

    // One terminal for all three: a station typed, then the end of input (Ctrl-D).
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) == 0) ::execl(TRAVOK_BIN, TRAVOK_BIN, "-q", "-f2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string typed = padded("34.5 98.5", 40) + "one\n\x04";
    ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string shown;
    char buf[4096];
    // The terminal reads as ended (EIO) once the program has closed it.
    for (ssize_t n; (n = ::read(terminal, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    ::close(terminal);
    EXPECT_EQ(wait_bounded(pid, 5000), 0);
    EXPECT_NE(shown.find("34.500168694    98.500686955"), std::string::npos) << shown;
}

// Standard error that is a file of the run: its messages would be read back
// (a station file growing without end), land in a grid, or mix with the
// records. Refused with status 1, not one byte written into it.
TEST(CommandLine, StandardErrorIntoAFileOfTheRunIsRefused) {
    const std::string refused = padded("34 26 40 98 53 20", 40) + "no point\n";
    const std::string stations = type2_file() + refused;
    struct Case {
        const char* command;  // after the program
        const char* file;     // the file that must stay as it was
    };
    const Case cases[] = {
        {" -q -f2 stations.txt 2>> stations.txt > out", "stations.txt"},
        {" -q -f2 < stations.txt 2>> stations.txt > out", "stations.txt"},
        {" -q -f2 -a list.par stations.txt 2>> list.par > out", "list.par"},
        {" -q -f2 stations.txt 2>> AREA.PAR > out", "AREA.PAR"},
        {" -q -f2 -g conus stations.txt 2>> conus.las > out", "conus.las"},
        {" -q -f2 stations.txt -o out 2>> out", "out"},
        {" -q -f2 -g none stations.txt 2>> stations.txt > out", "stations.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        TempDir dir;
        write_area(dir);
        dir.write("stations.txt", stations);
        dir.write("list.par", "Conus          conus\n");
        dir.write("AREA.PAR", "Conus          conus\n");
        dir.write("out", "earlier\r\n");
        const std::string before = dir.read(c.file);
        EXPECT_EQ(shell(dir, std::string("'" TRAVOK_BIN "'") + c.command), 1);
        EXPECT_EQ(dir.read(c.file), before);
    }
    // Standard output and error into one file, as the user asked: both there.
    TempDir dir;
    write_area(dir);
    dir.write("stations.txt", stations);
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -q -f2 stations.txt > both 2>&1"), 3);
    EXPECT_NE(dir.read("both").find("ERROR - The following record"), std::string::npos);
}

// A signal while the run waits for more of a station file through a pipe:
// every station read so far is converted and written whole, and the program
// ends as the signal would (the shell sees 128 + N).
TEST(CommandLine, ASignalKeepsEveryRecordConvertedSoFar) {
    std::string stations;
    for (int k = 0; k < 300; ++k)
        stations += padded(std::to_string(30 + k % 17) + "." + std::to_string(k) + " " + std::to_string(80 + k % 29) + ".5", 40) +
                    "STATION " + std::to_string(k) + "\n";
    struct Case {
        int sig;
        std::vector<std::string> output;  // the options that name the output; none: standard output
    };
    for (const Case& c : {Case{SIGINT, {}}, Case{SIGTERM, {"-o", "out"}}, Case{SIGHUP, {"-o", "out"}}}) {
        SCOPED_TRACE(c.sig);
        TempDir dir;
        write_area(dir);
        dir.write("stations", stations);
        dir.write("out", "earlier contents\r\n");
        ASSERT_EQ(travok(dir, {"-q", "-f", "2", "stations", "-o", "whole"}).status, 0);

        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> args = {TRAVOK_BIN, "-q", "-f", "2"};
            args.insert(args.end(), c.output.begin(), c.output.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
            // Standard output as the shell's > makes it.
            const int out = ::open(c.output.empty() ? "out" : "screen", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(in[0], 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
            ::close(in[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ASSERT_EQ(::write(in[1], stations.data(), stations.size()), static_cast<ssize_t>(stations.size()));
        // The program has taken every station and waits for more: then the signal.
        wait_until_drained(in[1], pid);
        ::kill(pid, c.sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(in[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status << "\n" << dir.read("err");
        EXPECT_EQ(dir.read("out"), dir.read("whole"));
    }
}

// The station file a pipe that stays open (tail -f, a writer that pauses)
// and an output that fails: the run ends at once, on any number of threads.
// The output fails only once every line has been read and the reader waits
// for more of the pipe: the output a pipe that is not read (the run's writes
// wait in it), closed by its reader then.
TEST(CommandLine, AFailedOutputEndsARunThatWaitsForAPipe) {
    // Output enough to fill the pipe and both buffers of the output file, input
    // little enough that the parallel reader takes it all while the writes wait.
    const std::string many = many_stations(8000, "34.5 98.5");
    // The writer here meets the end of the program's reading as EPIPE.
    const auto was = std::signal(SIGPIPE, SIG_IGN);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        write_area(dir);
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const int err = ::open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const pid_t pid = start(dir, {"-q", "-f2"}, in[0], out[1], err, threads);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err);
        // All of it, then the pipe stays open. One thread reads no more while
        // its write waits; the parallel reader takes all of it.
        std::thread writer([&] { [[maybe_unused]] const ssize_t w = ::write(in[1], many.data(), many.size()); });
        if (std::string(threads) != "1") {
            writer.join();
            wait_until_drained(in[1], pid);
        }
        // Past the reader's first watch for a signal: it waits in the pipe for good.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(state_of(pid), 'S');
        ::close(out[0]);
        // Its reader gone, the output ends the run quietly, as SIGPIPE would.
        EXPECT_EQ(wait_bounded(pid, 3000), 141);
        // The program gone, a write still in progress meets EPIPE.
        if (writer.joinable()) writer.join();
        ::close(in[1]);
        EXPECT_EQ(dir.read("err"), "");
    }
    std::signal(SIGPIPE, was);
}

// An output or standard error that is a pipe nobody reads: the first signal
// ends the run within a second, as the signal would.
TEST(CommandLine, OneSignalEndsAWriteNobodyReads) {
    struct Case {
        const char* threads;
        int sig;
        bool messages;  // standard error the pipe (many refused records), not the output
    };
    for (const Case& c : {Case{"1", SIGTERM, false}, Case{"4", SIGINT, false}, Case{"4", SIGHUP, false},
                          Case{"1", SIGTERM, true}, Case{"4", SIGTERM, true}}) {
        SCOPED_TRACE(std::string(c.threads) + (c.messages ? " messages" : " output"));
        TempDir dir;
        write_area(dir);
        dir.write("many.txt", many_stations(20000, c.messages ? "34 26 40 98 53 20" : "34.5 98.5"));
        int unread[2];
        ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = start(dir, {"-q", "-f2", "many.txt"}, null, c.messages ? null : unread[1],
                                c.messages ? unread[1] : null, c.threads);
        ::close(unread[1]);
        ::close(null);
        // The pipe full, the program waits in its write.
        for (int k = 0, waiting = 0; k < 5000 && waiting < 20; ++k) {
            waiting = state_of(pid) == 'S' ? waiting + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, c.sig);
        EXPECT_EQ(wait_bounded(pid, 1000), 128 + c.sig);
        ::close(unread[0]);
    }
}

// The dialogue showing its results on a screen that stopped being read (a
// pipe nobody reads): one SIGTERM ends it within a second, and its output
// file holds whole records, the first ones of the complete run.
TEST(CommandLine, OneSignalEndsADialogueWhoseScreenIsNotRead) {
    std::string answers = dialogue_answers(false, "out.txt", "many.txt", 2);
    answers[answers.size() - 2] = 'y';  // the results on the screen too
    const auto prepare = [&](const TempDir& dir) {
        write_area(dir);
        dir.write("many.txt", many_stations(20000, "34.5 98.5"));
        dir.write("answers", answers);
    };
    TempDir whole;
    prepare(whole);
    ASSERT_EQ(shell(whole, "'" TRAVOK_BIN "' < answers > /dev/null"), 0);
    const std::string complete = whole.read("out.txt");
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        prepare(dir);
        int unread[2];
        ASSERT_EQ(::pipe2(unread, O_CLOEXEC), 0);
        const int in = ::open(dir.file("answers").c_str(), O_RDONLY | O_CLOEXEC);
        const pid_t pid = start(dir, {}, in, unread[1], unread[1], threads);
        ::close(in);
        ::close(unread[1]);
        // The pipe full, the dialogue waits in its write.
        for (int k = 0, waiting = 0; k < 5000 && waiting < 20; ++k) {
            waiting = state_of(pid) == 'S' ? waiting + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, SIGTERM);
        EXPECT_EQ(wait_bounded(pid, 1000), 128 + SIGTERM);
        ::close(unread[0]);
        const std::string out = dir.read("out.txt");
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
        EXPECT_EQ(complete.substr(0, out.size()), out);
    }
}

// A signal while the reader of a parallel run holds half a line: the whole
// line before it is converted, the half one is not.
TEST(CommandLine, ASignalAfterHalfALineConvertsTheWholeLinesOnly) {
    TempDir dir;
    write_area(dir);
    const std::string whole = padded("34.5 98.5", 40) + "ONE\n";
    dir.write("one", whole);
    ASSERT_EQ(travok(dir, {"-q", "-f", "2", "one", "-o", "want"}).status, 0);
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = start(dir, {"-q", "-f2", "-o", "out"}, in[0], null, null, "4");
    ::close(in[0]);
    ::close(null);
    const std::string half = whole + padded("35.5 97.5", 40).substr(0, 20);
    ASSERT_EQ(::write(in[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
    wait_until_drained(in[1], pid);
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_bounded(pid, 5000), 128 + SIGTERM);
    ::close(in[1]);
    EXPECT_EQ(dir.read("out"), dir.read("want"));
}

TEST(CommandLine, AFailedWriteIsAFailure) {
    TempDir dir;
    write_area(dir);
    dir.write("stations.txt", type2_file());
    const ProcessResult named = travok(dir, {"-f2", "stations.txt", "-o", "/dev/full"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(lines_of(named.err).back(), "travok: The file '/dev/full' could not be written: No space left on device");
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -f2 stations.txt > /dev/full 2> err"), 1);
    EXPECT_EQ(lines_of(dir.read("err")).back(),
              "travok: The file 'standard output' could not be written: No space left on device");

    // A reader that goes away early: the run ends quietly with the status a
    // death by SIGPIPE shows, and never a success.
    std::string many;
    for (int k = 0; k < 20000; ++k) many += padded("34.5 98.5", 40) + "STATION " + std::to_string(k) + "\n";
    dir.write("many.txt", many);

    // More clean records than one buffer holds: the failure is the one
    // message, and no summary comes before it.
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -f2 many.txt > /dev/full 2> err"), 1);
    EXPECT_GT(travok(dir, {"-f2", "many.txt"}).out.size(), std::size_t{256} << 10);
    EXPECT_EQ(dir.read("err"), "travok: The file 'standard output' could not be written: No space left on device\n");
    shell(dir, "{ '" TRAVOK_BIN "' -q -f2 many.txt 2> err; echo $? > status; } | head -c 1 > /dev/null");
    EXPECT_EQ(dir.read("status"), "141\n");
    EXPECT_EQ(dir.read("err"), "");

    // Standard error that cannot be written loses the messages: never a success.
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -f2 many.txt > out 2> /dev/full"), 1);  // the summary
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -q -f2 stations.txt > out 2> /dev/full"), 1);  // refused records
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' -q -f2 many.txt > out 2> /dev/full"), 0);  // nothing to say
}

// Where the areas of -g overlap, the first named converts the point; each is
// named after its base's file name.
TEST(CommandLine, TheFirstGridPairNamedWinsWhereTheyOverlap) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("grids"));
    GridPair west;  // 100 W to 78 W, 30 N to 31 N
    west.lon0 = -100.0;
    west.lat0 = 30.0;
    west.las = [](double, double) { return 1.0; };
    GridPair east = west;  // 90 W to 68 W
    east.lon0 = -90.0;
    east.las = [](double, double) { return 2.0; };
    write_grid_pair(dir.file("grids/west"), west);
    write_grid_pair(dir.file("grids/east"), east);
    // Both areas hold 85 W; only the east one holds 70 W.
    const std::string stations = padded("BOTH", 40) + "30.5 85.0\n" + padded("EAST ONLY", 40) + "30.5 70.0\n";

    const auto regions = [&](const std::vector<std::string>& grids) {
        std::vector<std::string> args = {"-f", "1", "-q"};
        for (const auto& g : grids) args.insert(args.end(), {"-g", g});
        const ProcessResult p = travok(dir, args, stations);
        EXPECT_EQ(p.status, 0) << p.err;
        Lines found;
        for (const std::string& rec : test::records_of(p.out)) {
            if (const auto at = rec.find("Region: "); at != std::string::npos)
                found.emplace_back(trimmed(std::string_view(rec).substr(at)));
            if (rec.find("shift values:") != std::string::npos) found.emplace_back(trimmed(std::string_view(rec).substr(36, 11)));
        }
        return found;
    };
    EXPECT_EQ(regions({"grids/west", "grids/east"}), (Lines{"Region: west", "1.00000", "Region: east", "2.00000"}));
    EXPECT_EQ(regions({"grids/east", "grids/west"}), (Lines{"Region: east", "2.00000", "Region: east", "2.00000"}));
}

TEST(CommandLine, AWrongCommandLineShowsTheUsage) {
    TempDir dir;
    write_area(dir);
    const std::vector<std::vector<std::string>> cases = {
        {"-x"},
        {"--format"},
        {"-f", "4"},
        {"-f0"},
        {"--reverse=yes"},
        {"--grid"},
        {"--out=x"},
        {"a.txt", "b.txt"},
        {"-o", ""},
        {"-g", "conus", "-a", "AREA.PAR"},
        {"-g", " "},
        {"-g", std::string(66, 'g')},
        {""},  // not a file that is missing: no file at all
        {"-g1", "-g2", "-g3", "-g4", "-g5", "-g6", "-g7", "-g8", "-g9"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front());
        const ProcessResult p = travok(dir, args);
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.out, "");
        EXPECT_TRUE(p.err.starts_with("travok: ")) << p.err;
        EXPECT_NE(p.err.find("\nusage: travok "), std::string::npos);
    }
    EXPECT_EQ(files_of(dir).size(), 2u);  // the grid pair alone

    const ProcessResult help = travok(dir, {"-r", "--help", "-x"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage_text());
    EXPECT_EQ(help.err, "");
    const ProcessResult version = travok(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "travok " + std::string(VERSION) + "\n");
    // Shown nowhere is not a success.
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' --help > /dev/full"), 1);
    EXPECT_EQ(shell(dir, "'" TRAVOK_BIN "' --version > /dev/full"), 1);
}

TEST(CommandLine, ReadsOptionsInEveryUsualSpelling) {
    const std::string longest_base(65, 'g');  // as long as a base name may be
    const std::string_view longest = longest_base;
    struct Case {
        std::vector<std::string_view> args;
        std::int32_t ISRC, IDIR;
        std::string input, output;
        std::vector<std::string> grids;
        bool quiet;
    };
    const std::vector<Case> cases = {
        {{"in.txt"}, 3, 1, "in.txt", "-", {}, false},
        {{"-f", "1", "-r"}, 1, -1, "-", "-", {}, false},
        {{"-f2", "--reverse", "-"}, 2, -1, "-", "-", {}, false},
        {{"--format=1", "--output", "o.txt", "in.txt"}, 1, 1, "in.txt", "o.txt", {}, false},
        {{"in.txt", "--format", "2", "--output=o.txt", "--quiet"}, 2, 1, "in.txt", "o.txt", {}, true},
        {{"-rqf1", "-oo.txt"}, 1, -1, "-", "o.txt", {}, true},
        {{"-g", "b", "--grid=a", "-gc/d"}, 3, 1, "-", "-", {"b", "a", "c/d"}, false},
        {{"--", "-r"}, 3, 1, "-r", "-", {}, false},
        {{"-f", "1", "-f", "3"}, 3, 1, "-", "-", {}, false},
        {{"-qI", "-f2"}, 2, -1, "-", "-", {}, true},
        {{"--inverse"}, 3, -1, "-", "-", {}, false},
        {{"-g", longest}, 3, 1, "-", "-", {std::string(longest)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const CommandLine cl = parse_command_line(c.args);
        ASSERT_EQ(cl.action, CommandLine::Action::run) << cl.error;
        EXPECT_EQ(cl.ISRC, c.ISRC);
        EXPECT_EQ(cl.IDIR, c.IDIR);
        EXPECT_EQ(cl.input, c.input);
        EXPECT_EQ(cl.output, c.output);
        EXPECT_EQ(cl.grids, c.grids);
        EXPECT_EQ(cl.quiet, c.quiet);
    }
}

}  // namespace
}  // namespace travok
