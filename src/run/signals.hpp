#pragma once
// The signals that end a run early: SIGINT, SIGTERM and SIGHUP. Their handler
// only notes the signal; the run looks at the note between stations and at
// every wait for input, ends through the stop that closes its files whole,
// and only then ends the process as the signal would have. Every run path
// (one thread or several) uses these same pieces.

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

// Ends the process as the signal would have: its default action restored, the
// signal raised again, so that the parent sees the true cause.
[[noreturn]] void end_as_signal(int sig);

}  // namespace travok
