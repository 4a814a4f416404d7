#pragma once
// The console of the program itself: the keyboard is standard input, the
// screen standard output, each a stream over its file descriptor. Runs in
// tests inject their own streams instead.

#include <istream>
#include <ostream>
#include <streambuf>

namespace travok {

// Lines typed at the keyboard, read with poll and read, which a caught signal
// interrupts: a pending signal stops the run at once, even in the middle of a
// wait for an answer. A read that fails (the terminal is gone, a folder as
// input, a closed descriptor: fd < 0) stops the run with the system's reason
// and status 1; the end of the input is the end of the stream.
class KeyboardBuf : public std::streambuf {
public:
    explicit KeyboardBuf(int fd) : fd_(fd) {}

protected:
    int_type underflow() override;

private:
    int fd_;
    char buf_[1 << 12];
};

// Screen output in a buffer of its own, written when full and on flush. After
// the first write that fails (a closed pipe, a full disk, a closed
// descriptor: fd < 0), it writes nothing more and every output operation
// fails, so the stream over it goes bad and the record layer knows.
class ScreenBuf : public std::streambuf {
public:
    explicit ScreenBuf(int fd);
    ~ScreenBuf() override;
    ScreenBuf(const ScreenBuf&) = delete;
    ScreenBuf& operator=(const ScreenBuf&) = delete;

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool drain();

    int fd_;
    bool failed_ = false;
    char buf_[1 << 16];
};

// The keyboard and the screen of the program, and the messages of a run
// from the command line on standard error. Standard input, output or error
// closed at start-up is held by /dev/null, so that no file of the run takes
// its number; a closed keyboard, screen or standard error then behaves as
// closed.
class Console {
public:
    Console();

    // Standard input and output for a run that reads and writes them as
    // files: their descriptors, -1 when they were closed at start-up.
    int input_fd() const { return input_fd_; }
    int output_fd() const { return output_fd_; }
    // Standard error, where the messages go; -1 when it was closed at start-up.
    int error_fd() const { return error_fd_; }

private:
    int input_fd_;
    int output_fd_;
    int error_fd_;
    KeyboardBuf keyboard_buf_;
    ScreenBuf screen_buf_;
    ScreenBuf messages_buf_;

public:
    std::istream keyboard{&keyboard_buf_};
    std::ostream screen{&screen_buf_};
    std::ostream messages{&messages_buf_};
};

}  // namespace travok
