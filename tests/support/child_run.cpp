/*
 * Forks a child, collects its standard output through a pipe and reaps it, all under one deadline.
 * run_in_child does this work; the other functions only give it a body, either DTMAIN over string
 * streams or an exec of a built program.
 */
#include "support/child_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "dialogue/dtmain.hpp"

namespace travok::test {

namespace {

// A write may take fewer bytes than asked, so it goes on from where the last one stopped. On an
// error it gives up silently and the output ends short.
void write_all(int fd, const std::string& s) {
    std::size_t at = 0;
    while (at < s.size()) {
        const ssize_t w = ::write(fd, s.data() + at, s.size() - at);
        if (w <= 0) return;
        at += static_cast<std::size_t>(w);
    }
}

}  // namespace

ChildRun run_in_child(const std::function<int()>& body, int seconds) {
    ChildRun r;
    int fds[2];
    // The pipe's own descriptors close on exec, but the copy made by dup2 does not carry that flag
    // and stays open as standard output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::_exit(body());
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool killed = false;
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // An interrupted or timed-out poll goes back to the top, where the time left is worked out
        // afresh.
        if (ready < 0) continue;
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int wstatus = 0;
    rusage usage{};
    // The pipe closes when the child ends; a child that closed its output and
    // went on is still held to the time bound.
    for (;;) {
        // After a kill the wait may block, since the child is sure to end; before that it only
        // polls, to keep to the deadline.
        const pid_t w = ::wait4(pid, &wstatus, killed ? 0 : WNOHANG, &usage);
        if (w == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
        } else {
            ::usleep(1000);
        }
    }
    // A child ended by a signal of its own also counts as not ended, with status -1.
    r.ended = !killed && WIFEXITED(wstatus);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.peak_kb = usage.ru_maxrss;
    return r;
}

ChildRun run_bounded(const TempDir& dir, const std::vector<std::string>& keyboard_lines, int seconds) {
    return run_in_child(
        [&] {
            std::string typed;
            for (const auto& l : keyboard_lines) typed += l + "\n";
            std::istringstream keyboard(typed);
            std::ostringstream screen;
            const int status = DTMAIN(keyboard, screen, dir.fd());
            // The screen is sent only once DTMAIN has returned, so a run killed at the bound
            // leaves no output.
            write_all(STDOUT_FILENO, screen.str());
            return status;
        },
        seconds);
}

ChildRun start_bounded(const char* program, const TempDir& dir, const std::string& typed, int seconds) {
    dir.write(".typed", typed);
    return start_bounded_from(program, dir, ".typed", seconds);
}

ChildRun start_bounded_from(const char* program, const TempDir& dir, const std::string& input, int seconds) {
    return run_in_child(
        [&] {
            const int in = ::open(dir.file(input).c_str(), O_RDONLY);
            // Status 127 marks a failed set-up or exec, as in a shell. A relative program path is
            // looked up from the folder, after the chdir.
            if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::chdir(dir.path().c_str()) != 0) return 127;
            ::execl(program, program, static_cast<char*>(nullptr));
            return 127;
        },
        seconds);
}

}  // namespace travok::test
