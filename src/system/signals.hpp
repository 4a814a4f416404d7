#pragma once
// The signals that end a run early: SIGINT, SIGTERM and SIGHUP. Their handler
// only notes the signal; the run looks at the note between stations and at
// every wait for input, ends through the stop that closes its files whole,
// and only then ends the process as the signal would have. Every run path
// (one thread or several) uses these same pieces.

#include <cstddef>
#include <signal.h>

namespace travok {

// Installs the handlers (without SA_RESTART, so that a wait for input is
// interrupted) and ignores SIGPIPE, so that a closed screen is a failed write
// and not the death of the run. A signal the program was started with
// ignored (nohup, a background job) stays ignored. For the program's main
// only: in-process runs never install them.
void catch_signals();

// 0, or the number of the first signal caught: it is pending for good.
int signal_pending() noexcept;

// A descriptor that becomes readable once a signal has been caught, for waits
// that poll; -1 before catch_signals.
int signal_wakeup_fd() noexcept;

// What the handler does, also callable from a run's own code: notes sig as
// pending (the first one noted stays).
void note_signal(int sig) noexcept;

// A stop of the run when a signal is pending: no message, exit status
// 128 + the signal's number. The files are then closed whole by the stop.
void stop_if_signalled();

// A write of the run that may wait (a pipe or a screen nobody reads), for as
// long as it lives: kick_writers interrupts it, so that a signal caught by
// another thread still ends the wait. The writer looks at signal_pending
// after a write that was interrupted or short, and gives the write up.
class WriteWait {
public:
    WriteWait() noexcept;
    ~WriteWait();
    WriteWait(const WriteWait&) = delete;
    WriteWait& operator=(const WriteWait&) = delete;

private:
    int slot_;
};

// Interrupts every write that waits under a WriteWait (a signal of its own,
// whose handler does nothing). Safe in a signal handler. After the first
// caught signal a timer of catch_signals does it again every 50 ms, for a
// writer that was just about to enter its write when the signal came.
void kick_writers() noexcept;

// Writes all of data to a text file or the screen, retrying after
// interruptions, under a WriteWait; 0 or the system's error number. Once a
// signal is pending, only what the file takes without waiting is written (a
// pipe or a screen nobody reads is left as it is): EINTR when the rest is
// given up.
int write_whole(int fd, const char* data, std::size_t n) noexcept;

// Blocks in the calling thread every signal but the kick, so that the run's
// signals go to the threads that watch for them while a write of this
// thread can still be interrupted; old receives the mask before.
void block_signals_but_kick(sigset_t& old) noexcept;

// Ends the process as the signal would have: its default action restored, the
// signal raised again, so that the parent sees the true cause.
[[noreturn]] void end_as_signal(int sig);

}  // namespace travok
