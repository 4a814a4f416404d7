// Ctrl-C, SIGTERM and SIGHUP during a run of the built program: the output
// file then holds every record completed before the signal, whole, and
// nothing after it, and the program ends as the signal would (the shell sees
// 128 + N). A signal that comes while the program waits for an answer, or for
// more of a station file, takes effect at once.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "system/grid_writer.hpp"
#include "system/signals.hpp"
#include "support/scripted_console.hpp"
#include "support/session.hpp"
#include "support/dialogue_run.hpp"
#include "support/temp_dir.hpp"

namespace travok {
namespace {

using test::Session;
using test::TempDir;
using test::Lines;
using test::operator+;

struct Area : TempDir {
    Area() { write_grid_pair(file("conus"), synthetic_conus()); }
};

const Lines start_up = {"", "", ""};  // two start-up pauses, the catalog's pause

void type(Session& s, const Lines& lines) {
    for (const auto& l : lines) s.type(l);
}

// The output file of a clean run of the same answers, in a folder of its own.
std::string clean_output(const Lines& answers, const std::string& stations = "") {
    Area dir;
    if (!stations.empty()) dir.write("TESLY", stations);
    EXPECT_EQ(test::run_in(dir, answers).status, 0);
    return dir.read("travok.out");
}

std::size_t size_of(const TempDir& dir, const std::string& name) {
    struct stat st {};
    return ::stat(dir.file(name).c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

// A station file that is a pipe, half written when SIGINT comes: the program
// is converting or waiting for more. The output file is the beginning of what
// the whole file gives, ending with a whole record.
TEST(Signals, SigintInTheMiddleOfALargeStationFileKeepsEveryRecordWhole) {
    std::string stations;
    constexpr int count = 60000;
    std::string half;
    for (int k = 0; k < count; ++k) {
        std::string coords = std::to_string(30 + k % 17) + "." + std::to_string(k % 1000) + " " +
                             std::to_string(80 + k % 29) + "." + std::to_string(k % 997);
        coords.resize(40, ' ');
        stations += coords + "STATION " + std::to_string(k) + "\n";
        if (k == count / 2) half = stations;
    }
    const Lines answers = start_up + Lines{"y", "", "y", "", "2", "n"};
    const std::string whole = clean_output(answers, stations);

    Area dir;
    ASSERT_EQ(::mkfifo(dir.file("TESLY").c_str(), 0644), 0);
    // Held open by the test, the pipe never reaches its end.
    const int fifo = ::open(dir.file("TESLY").c_str(), O_RDWR);
    ASSERT_GE(fifo, 0);
    Session s(TRAVOK_BIN, dir, Session::Line::pipes);
    type(s, answers);
    for (std::size_t at = 0; at < half.size();) {
        const ssize_t w = ::write(fifo, half.data() + at, half.size() - at);
        ASSERT_GT(w, 0);
        at += static_cast<std::size_t>(w);
    }
    for (int k = 0; k < 5000 && size_of(dir, "travok.out") == 0; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(size_of(dir, "travok.out"), 0u) << "no record reached the output file";
    s.signal(SIGINT);
    EXPECT_EQ(s.wait(), 130);
    EXPECT_TRUE(s.signalled());
    ::close(fifo);

    const std::string out = dir.read("travok.out");
    ASSERT_GT(out.size(), 2u);
    EXPECT_LT(out.size(), whole.size());
    EXPECT_EQ(out, whole.substr(0, out.size()));
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n") << "the last record is torn";
}

// A signal while a typed session waits for an answer: the stations typed so
// far are in the output file, each whole, and no summary after them.
TEST(Signals, ASignalAtAPromptKeepsTheStationsTypedSoFar) {
    const Lines answers = start_up + Lines{"y", "", "n", "A", "35.5", "90.5", "y", "B", "36.5", "91.5"};
    std::string want = clean_output(answers + Lines{"n"});
    const auto summary = want.find("\f\r\n");
    ASSERT_NE(summary, std::string::npos);
    want.resize(summary);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Area dir;
        Session s(TRAVOK_BIN, dir, Session::Line::pipes);
        type(s, answers);
        ASSERT_TRUE(s.expect("Transformation #:    2"));
        ASSERT_TRUE(s.expect("Do you want to do another datum transformation (Y/N)?\n (Default is Y)\n"));
        s.signal(sig);
        EXPECT_EQ(s.wait(), 128 + sig);
        EXPECT_TRUE(s.signalled());
        EXPECT_EQ(dir.read("travok.out"), want);
    }
}

// A signal in the set-up dialogue: an existing output file keeps its
// contents, as the dialogue was never complete.
TEST(Signals, ASignalInTheDialogueLeavesAnExistingOutputFileAlone) {
    Area dir;
    dir.write("travok.out", "earlier results\r\n");
    Session s(TRAVOK_BIN, dir, Session::Line::pipes);
    type(s, start_up + Lines{"y", "", ""});
    ASSERT_TRUE(s.expect("Do you have an input data file (Y/N)?\n (Default is N)\n"));
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait(), 128 + SIGTERM);
    EXPECT_EQ(dir.read("travok.out"), "earlier results\r\n");
}

// Started with SIGHUP ignored (under nohup), the program keeps ignoring it.
TEST(Signals, ASignalIgnoredAtTheStartStaysIgnored) {
    Area dir;
    Session s(TRAVOK_BIN, dir, Session::Line::pipes, true);
    type(s, start_up + Lines{"y", "", "n", "A", "35.5", "90.5"});
    ASSERT_TRUE(s.expect("Do you want to do another datum transformation (Y/N)?\n (Default is Y)\n"));
    s.signal(SIGHUP);
    s.type("n");
    EXPECT_EQ(s.wait(), 0);
    EXPECT_FALSE(s.signalled());
    EXPECT_NE(dir.read("travok.out").find("The total number of conversions:        1"), std::string::npos);
}

// The handler resets itself: a second signal of the same kind ends the
// program at once, even while the first one is still being dealt with.
TEST(Signals, ASecondSignalOfTheSameKindEndsAtOnce) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        catch_signals();
        ::raise(SIGTERM);
        if (signal_pending() != SIGTERM) ::_exit(2);
        ::raise(SIGTERM);
        ::_exit(3);  // still alive
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// The program borrows no signal that ends a program by default: `timeout -s
// ALRM` (or USR1, RTMIN) still ends it, also after a first signal has set the
// writers' ticking going.
TEST(Signals, NoSignalThatEndsAProgramIsTakenForTheProgramsOwnUse) {
    for (const int sig : {SIGALRM, SIGUSR1, SIGUSR2, SIGRTMIN}) {
        for (const bool ticking : {false, true}) {
            SCOPED_TRACE(std::to_string(sig) + (ticking ? " ticking" : ""));
            const pid_t pid = ::fork();
            if (pid == 0) {
                catch_signals();
                if (ticking) note_signal(SIGTERM);
                ::raise(sig);
                ::_exit(3);  // still alive
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        }
    }
}

// A signal that lands after a writer looked for one and before its write
// began: the write that then waits in a full pipe is still given up soon.
TEST(Signals, AWriteBegunJustAfterASignalIsInterrupted) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        catch_signals();
        int full[2];
        if (::pipe(full) != 0 || ::fcntl(full[1], F_SETFL, O_NONBLOCK) != 0) ::_exit(2);
        static char page[4096];
        while (::write(full[1], page, sizeof page) > 0) {
        }
        if (::fcntl(full[1], F_SETFL, 0) != 0) ::_exit(2);
        const WriteWait wait;
        note_signal(SIGTERM);  // as the handler does, the kick it sends landing before the write
        const bool given_up = ::write(full[1], page, sizeof page) < 0 && errno == EINTR;
        ::_exit(given_up ? 0 : 3);
    }
    int status = 0;
    for (int k = 0; k < 2000 && ::waitpid(pid, &status, WNOHANG) != pid; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::kill(pid, 0) == 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the write still waits";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace travok
