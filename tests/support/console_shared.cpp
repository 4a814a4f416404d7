/*
 * Wires a Shared to string streams and fixed channel numbers, and reads the captured screen back
 * as lines.
 */
#include "support/console_shared.hpp"

namespace travok::test {

ConsoleShared::ConsoleShared(const TempDir& dir, std::string typed)
    : keyboard(std::move(typed)), sh(keyboard, screen, dir.fd()) {
    sh.ch.IUKEY = 5;
    sh.ch.IUSCR = 6;
    sh.ch.IUOUT = 101;
    sh.ch.IUIN = 102;
    sh.ch.IUAPR = 103;
}

std::vector<std::string> ConsoleShared::screen_lines() {
    // Text still held by sh.io must reach the stream before it is read.
    sh.io.flush_screen();
    return lines_of(screen.str());
}

std::vector<std::string> ConsoleShared::take_screen() {
    std::vector<std::string> lines = screen_lines();
    screen.str("");
    return lines;
}

}  // namespace travok::test
