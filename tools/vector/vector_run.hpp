#pragma once
// travok-vector: every layer of a GIS dataset converted between NAD 27 and
// NAD 83 by the core, into a new dataset of any format the layer library
// writes.

#include <iosfwd>
#include <span>
#include <string_view>

#include "vector_options.hpp"

namespace travok::vector {

// Exit statuses; a signal N ends the run with 128 + N.
namespace exit_status {
constexpr int converted = 0;   // every feature converted
constexpr int failed = 1;      // the run could not be completed; no output was placed
constexpr int usage = 2;       // a wrong command line
constexpr int incomplete = 3;  // the output is whole, but features were left out (or kept unchanged)
constexpr int closed_pipe = 141;  // standard output a pipe its reader closed: 128 + SIGPIPE, as the shell shows it
}  // namespace exit_status

// A whole run from the arguments after the program's name: --help and
// --version write to out, every message goes to err. Relative names are
// those of the working folder. Returns the exit status; after a signal,
// 128 + N with no output placed. With catch_signals installed, the run
// works in a thread of its own and a signal ends the process at once.
int run_vector(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace travok::vector
