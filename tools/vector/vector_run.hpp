#pragma once
// travok-vector: every layer of a GIS dataset converted between NAD 27 and
// NAD 83 by the core, into a new dataset of any format the layer library
// writes.

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace travok::vector {

struct VectorOptions {
    enum class Action { run, help, version, wrong };
    Action action = Action::run;
    std::string error;               // wrong: what is wrong
    bool reverse = false;            // -r: NAD 83 to NAD 27
    std::vector<std::string> grids;  // -g: the areas, in order
    std::string areas;               // -a: an area list
    std::string format;              // -f: the output's driver; empty: from the output's extension
    bool quiet = false;              // -q: no summary
    bool keep_failed = false;        // --keep-failed
    std::string s_srs, t_srs;        // -s_srs, -t_srs: the layers' system and the output's; empty: not given
    std::string input, output;
};

// Exit statuses; a signal N ends the run with 128 + N.
namespace exit_status {
constexpr int converted = 0;   // every feature converted
constexpr int failed = 1;      // the run could not be completed; no output was placed
constexpr int usage = 2;       // a wrong command line
constexpr int incomplete = 3;  // the output is whole, but features were left out (or kept unchanged)
}  // namespace exit_status

VectorOptions parse_vector_options(std::span<const std::string_view> args);
std::string_view vector_usage();

// A whole run from the arguments after the program's name: --help and
// --version write to out, every message goes to err. Relative names are
// those of the working folder. Returns the exit status; after a signal,
// 128 + N with no output placed.
int run_vector(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace travok::vector
