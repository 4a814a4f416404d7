#include "system/signals.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "system/stops.hpp"

namespace travok {

namespace {

// Lock-free atomics are safe in a handler and seen by every thread.
std::atomic<int> caught{0};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The threads in a write that may wait, by thread id (0: a free slot). A
// thread id that has gone only takes a signal that does nothing.
constexpr int WRITE_SLOTS = 8;
std::array<std::atomic<pid_t>, WRITE_SLOTS> writers{};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Interrupts a write; ignored by default, so a late one does no harm.
constexpr int KICK = SIGURG;

extern "C" void on_kick(int) {}

// After a signal the writers are kicked again and again: a signal that lands
// between a writer's look at signal_pending and its write would otherwise
// leave that write waiting for good. The ticking is a thread of its own that
// waits on the wake-up pipe, not a timer's signal: every signal that ends a
// program by default is one a user or `timeout -s` may send to end it. It
// costs nothing before a signal.
constexpr long TICK_NS = 50'000'000;

void tick_after_signal(int wake) {
    pollfd woken{wake, POLLIN, 0};
    while (::poll(&woken, 1, -1) != 1) {
    }
    const timespec every{0, TICK_NS};
    for (;;) {
        kick_writers();
        ::nanosleep(&every, nullptr);
    }
}

extern "C" void on_signal(int sig) {
    const int saved = errno;
    note_signal(sig);
    errno = saved;
}

}  // namespace

void note_signal(int sig) noexcept {
    int none = 0;
    if (!caught.compare_exchange_strong(none, sig)) return;
    // One byte wakes every poll that watches the pipe, and stays unread.
    if (const int fd = wake_write.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t w = ::write(fd, &byte, 1);
    }
    kick_writers();
}

WriteWait::WriteWait() noexcept : slot_(-1) {
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (int k = 0; k < WRITE_SLOTS; ++k) {
        pid_t none = 0;
        if (writers[static_cast<std::size_t>(k)].compare_exchange_strong(none, self)) {
            slot_ = k;
            return;
        }
    }
}

WriteWait::~WriteWait() {
    if (slot_ >= 0) writers[static_cast<std::size_t>(slot_)].store(0);
}

int write_whole(int fd, const char* data, std::size_t n) noexcept {
    const WriteWait wait;
    while (n > 0) {
        std::size_t piece = n;
        if (signal_pending()) {
            // A piece of PIPE_BUF bytes goes into a pipe that has room without waiting.
            pollfd room{fd, POLLOUT, 0};
            if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return EINTR;
            piece = std::min<std::size_t>(n, PIPE_BUF);
        }
        const ssize_t w = ::write(fd, data, piece);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return errno;
            // A descriptor set not to wait: wait for room, or for a signal.
            pollfd room[2] = {{fd, POLLOUT, 0}, {signal_wakeup_fd(), POLLIN, 0}};
            if (::poll(room, 2, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

void kick_writers() noexcept {
    const pid_t self = ::getpid();
    for (const std::atomic<pid_t>& w : writers)
        if (const pid_t tid = w.load(); tid != 0) ::syscall(SYS_tgkill, self, tid, KICK);
}

int signal_pending() noexcept { return caught.load(std::memory_order_relaxed); }

int signal_wakeup_fd() noexcept { return wake_read.load(std::memory_order_relaxed); }

void catch_signals() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        wake_read = fds[0];
        wake_write = fds[1];
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    // The kick only interrupts a write: no SA_RESTART.
    struct sigaction kick {};
    kick.sa_handler = on_kick;
    sigemptyset(&kick.sa_mask);
    ::sigaction(KICK, &kick, nullptr);

    if (wake_read.load() >= 0) {
        // The ticking thread takes no signal: they are the run's threads' to take.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old);
        try {
            std::thread(tick_after_signal, wake_read.load()).detach();
        } catch (const std::system_error&) {
            // Without it a write that a signal just missed may wait; no more.
        }
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    struct sigaction note {};
    note.sa_handler = on_signal;
    sigemptyset(&note.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&note.sa_mask, sig);
    // No SA_RESTART: a read or poll that waits returns on the signal. The
    // handler resets itself, so a second signal of the same kind ends the
    // program at once, as a user pressing Ctrl-C twice means it to.
    note.sa_flags = SA_RESETHAND;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        if (::sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &note, nullptr);
    }
}

void block_signals_but_kick(sigset_t& old) noexcept {
    sigset_t set;
    sigfillset(&set);
    sigdelset(&set, KICK);
    ::pthread_sigmask(SIG_BLOCK, &set, &old);
}

void stop_if_signalled() {
    if (const int sig = signal_pending()) throw Stop{std::string(), 128 + sig};
}

void end_as_signal(int sig) {
    // The shell must see that the signal ended us, not a plain exit: re-raise it.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace travok
