/*
 * Feeds the scripted lines to DTMAIN through string streams within the test's own process, so a
 * run that hangs would hang the test.
 */
#include "support/dialogue_run.hpp"

#include <sstream>

#include "dialogue/dtmain.hpp"

namespace travok::test {

RunResult run_in(const TempDir& dir, const std::vector<std::string>& keyboard_lines) {
    std::string typed;
    for (const auto& l : keyboard_lines) typed += l + "\n";
    std::istringstream keyboard(typed);
    std::ostringstream screen;
    RunResult r;
    r.status = DTMAIN(keyboard, screen, dir.fd());
    r.screen = screen.str();
    return r;
}

}  // namespace travok::test
