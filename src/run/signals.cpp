#include "run/signals.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "run/records.hpp"

namespace travok {

namespace {

// Lock-free atomics are safe in a handler and seen by every thread.
std::atomic<int> caught{0};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};
static_assert(std::atomic<int>::is_always_lock_free);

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
