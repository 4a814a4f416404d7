#pragma once
// The built program started as a person meets it, in a test folder: its
// keyboard and screen one pseudo-terminal, a pipe each, or one socket (a
// terminal over a network connection). The test sees each prompt when the
// program shows it and answers only then, as a person would; it can also
// hang the line up or send a signal while the program waits.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace travok::test {

class Session {
public:
    enum class Line { terminal, pipes, socket };

    // hangup_ignored: the program starts with SIGHUP ignored, as under nohup.
    Session(const char* program, const TempDir& dir, Line line, bool hangup_ignored = false);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Waits until the screen shows text, after where the last expect found
    // its text; false when it has not come within the seconds.
    bool expect(std::string_view text, int seconds = 10);
    // Types one line: the text and its line end.
    void type(std::string_view line);
    // The line goes away: the test closes its ends. unread: only once the
    // program has shown more than the test has read, and without reading it
    // (a socket then fails the program's next read instead of ending it).
    void hang_up(bool unread = false);
    void signal(int sig);
    // Waits for the end, reading what is still shown: the exit status, 128 +
    // N for a signal N, -1 when the program was killed at the time bound.
    int wait(int seconds = 10);
    bool signalled() const { return signalled_; }

    const std::string& screen() const { return screen_; }

private:
    // Reads what the screen shows within the milliseconds; false at its end.
    bool read_some(int ms);

    pid_t pid_ = -1;
    int to_program_ = -1;    // the keyboard's other end
    int from_program_ = -1;  // the screen's other end (the same descriptor for a terminal or a socket)
    std::string screen_;
    std::size_t seen_ = 0;
    bool signalled_ = false;
};

}  // namespace travok::test
