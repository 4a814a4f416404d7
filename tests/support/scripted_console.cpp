/*
 * Joins the scripted lines into one input stream for the engine's shared state and gives back the
 * captured screen text split into lines.
 */
#include "support/scripted_console.hpp"

#include "formats/station_loop.hpp"

namespace travok::test {

namespace {

std::string typed(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

}  // namespace

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ScriptedConsole::ScriptedConsole(const std::vector<std::string>& keyboard_lines)
    : keyboard(typed(keyboard_lines)), sh(keyboard, screen, dir.fd()) {
    SETCON(sh, rs, acc);
}

std::vector<std::string> ScriptedConsole::screen_lines() {
    sh.io.flush_screen();
    return lines_of(screen.str());
}

bool ScriptedConsole::keyboard_used_up() {
    // peek takes nothing from the stream, so asking leaves the input for later reads.
    return keyboard.peek() == std::char_traits<char>::eof();
}

}  // namespace travok::test
