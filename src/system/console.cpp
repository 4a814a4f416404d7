/*
 * Carries the program's keyboard, screen and messages over plain file descriptors. Console first
 * settles the three descriptors, then builds the buffers on them. Input waits in poll for the
 * keyboard or a caught signal; output gathers in memory until drain hands it to write_whole, and
 * one failure there silences that buffer for good.
 */
#include "system/console.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "system/stops.hpp"
#include "system/signals.hpp"

namespace travok {

namespace {

[[noreturn]] void keyboard_failed(int err) {
    stop_failure(std::string("The keyboard could not be read: ") + std::strerror(err));
}

// fd itself when it is open; else -1, with /dev/null put in its place.
int held_open(int fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return fd;
    // open takes the lowest free number, so with descriptor 0 closed it returns 0 itself; dup2 and
    // close are then skipped, as closing it would free the number again.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
    }
    return -1;
}

}  // namespace

KeyboardBuf::int_type KeyboardBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
        stop_if_signalled();
        if (fd_ < 0) keyboard_failed(EBADF);
        // Wait for the keyboard or for a signal, whichever comes first: a
        // signal that lands just before the wait still ends it.
        pollfd wait[2] = {{fd_, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}};
        if (::poll(wait, wait[1].fd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            keyboard_failed(errno);
        }
        // Tested before the read, so a signal wins over typed text; the top of the loop then
        // throws the stop.
        if (wait[1].revents != 0) continue;
        const ssize_t n = ::read(fd_, buf_, sizeof buf_);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            keyboard_failed(errno);
        }
        if (n == 0) return traits_type::eof();
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(*gptr());
    }
}

ScreenBuf::ScreenBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

ScreenBuf::~ScreenBuf() { drain(); }

bool ScreenBuf::drain() {
    const char* p = pbase();
    std::size_t n = static_cast<std::size_t>(pptr() - pbase());
    // Reset before the write, which still finds the old bytes through p and n: text that fails is
    // dropped, and overflow has room for its character.
    setp(buf_, buf_ + sizeof buf_);
    if (!failed_ && n > 0 && (fd_ < 0 || write_whole(fd_, p, n) != 0)) failed_ = true;
    return !failed_;
}

ScreenBuf::int_type ScreenBuf::overflow(int_type c) {
    if (!drain()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int ScreenBuf::sync() { return drain() ? 0 : -1; }

Console::Console()
    : input_fd_(held_open(STDIN_FILENO)),
      output_fd_(held_open(STDOUT_FILENO)),
      error_fd_(held_open(STDERR_FILENO)),
      keyboard_buf_(input_fd_),
      screen_buf_(output_fd_),
      messages_buf_(error_fd_) {}

}  // namespace travok
