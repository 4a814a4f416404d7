/*
 * Runs a program as a child process and plays the person at its keyboard and screen. The
 * constructor makes the line, forks and leaves the test holding only its own ends. expect and wait
 * both pull output through read_some into screen_, and seen_ marks how far expect has matched.
 * wait reaps the child and sets pid_ to -1, which tells signal and the destructor that nothing is
 * left to kill.
 */
#include "support/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace travok::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative: poll takes a negative time as no limit, so a deadline already passed must come
// out as 0.
int ms_until(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A terminal that passes lines as typed, without echoing them and without
// turning line feeds into CR LF, so that the screen reads as on a pipe.
int open_terminal(int& slave) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    // Not the program's controlling terminal: a hangup is then a line that
    // ends, not a SIGHUP.
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (slave < 0 || ::tcgetattr(slave, &t) != 0) throw std::runtime_error("no pseudo-terminal");
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(slave, TCSANOW, &t);
    return master;
}

}  // namespace

Session::Session(const char* program, const TempDir& dir, Line line, bool hangup_ignored) {
    int in = -1, out = -1;  // the program's standard input and output
    if (line == Line::terminal) {
        to_program_ = from_program_ = open_terminal(in);
        out = in;
    } else if (line == Line::socket) {
        int s[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s) != 0) throw std::runtime_error("no socket");
        to_program_ = from_program_ = s[0];
        in = out = s[1];
    } else {
        int a[2], b[2];
        if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(b, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        in = a[0];
        to_program_ = a[1];
        from_program_ = b[0];
        out = b[1];
    }
    const std::string folder = dir.path();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child: only async-signal-safe calls until exec.
        if (hangup_ignored) ::signal(SIGHUP, SIG_IGN);
        const int null = ::open("/dev/null", O_WRONLY);
        // dup2 gives copies without close-on-exec, so they outlive execl while the descriptors
        // opened above close. The program thus keeps no copy of the test's ends, which would stop
        // a hangup from reaching it.
        if (::chdir(folder.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in);
    // A terminal or a socket has one descriptor for both, to be closed once. With a copy of out
    // left open here, reading a pipe would never meet its end.
    if (out != in) ::close(out);
    if (pid_ < 0) throw std::runtime_error("no fork");
}

Session::~Session() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    hang_up();
}

bool Session::read_some(int ms) {
    if (from_program_ < 0) return false;
    pollfd p{from_program_, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms);
    // A timeout or an interrupted call counts as true: the line is still open, and the callers
    // check their own deadline.
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buf[65536];
    const ssize_t n = ::read(from_program_, buf, sizeof buf);
    if (n <= 0) return n < 0 && errno == EINTR;  // the end; a terminal whose program ended gives EIO
    screen_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool Session::expect(std::string_view text, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Text already read is searched before more is awaited. With "A? A?" on the screen, the
        // first expect of "A?" leaves seen_ at 2 and the second finds its text at 3.
        const auto at = screen_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (ms_until(deadline) == 0 || !read_some(ms_until(deadline))) return false;
    }
}

void Session::type(std::string_view line) {
    std::string typed(line);
    typed += '\n';
    std::size_t at = 0;
    while (at < typed.size()) {
        // write may take only part of the line, so the loop goes on from at; on an error the rest
        // is dropped.
        const ssize_t w = ::write(to_program_, typed.data() + at, typed.size() - at);
        if (w <= 0) return;
        at += static_cast<std::size_t>(w);
    }
}

void Session::hang_up(bool unread) {
    if (unread && from_program_ >= 0) {
        pollfd p{from_program_, POLLIN, 0};
        ::poll(&p, 1, 10000);
    }
    if (to_program_ >= 0) ::close(to_program_);
    if (from_program_ >= 0 && from_program_ != to_program_) ::close(from_program_);
    // Marks both ends closed, so the destructor's later call closes nothing twice.
    to_program_ = from_program_ = -1;
}

void Session::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

int Session::wait(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // Output is drained before the child is reaped: a program blocked on a full pipe could not end
    // otherwise.
    while (ms_until(deadline) > 0 && read_some(ms_until(deadline))) {
    }
    int status = 0;
    for (;;) {
        const pid_t w = ::waitpid(pid_, &status, WNOHANG);
        if (w == pid_) break;
        if (ms_until(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return -1;
        }
        ::usleep(1000);
    }
    pid_ = -1;
    signalled_ = WIFSIGNALED(status);
    // A program ended by SIGHUP, signal 1, gives 129.
    if (signalled_) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace travok::test
