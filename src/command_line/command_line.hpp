#pragma once
// The command line: one station file converted without a question, for
// scripts and pipelines. The results are the very records the dialogue writes
// to its output file; the messages the dialogue shows on the screen go to
// standard error, without the start-up screens, the pauses and the catalog's
// list of areas.

#include <cstdint>
#include <fcntl.h>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace travok {

// What the arguments ask for.
struct CommandLine {
    enum class Action { run, help, version, wrong };
    Action action = Action::run;
    std::string error;               // wrong: what is wrong, for the message
    std::int32_t ISRC = 3;           // -f: 1 and 2 the free formats, 3 control-point records
    std::int32_t IDIR = 1;           // -r: -1, NAD 83 to NAD 27
    std::string input = "-";         // the first station file; "-" standard input
    std::vector<std::string> inputs = {"-"};  // every station file, in the order named (columns and CSV: any number)
    bool format_given = false;       // -f was given
    std::string output = "-";        // the output file; "-" standard output
    std::string areas;               // -a: the area list; empty: AREA.PAR or area.par
    std::vector<std::string> grids;  // -g: the pairs (base names) and NTv2 files that are the areas, in order
    bool quiet = false;              // -q: no summary on standard error
    bool summary = false;            // --summary: the full summary of a column or CSV run, wherever standard error is
    // -f lonlat, latlon or csv: coordinate columns or CSV rows instead of the
    // station records of ISRC, with the options only they take.
    enum class Columns : std::uint8_t { none, lonlat, latlon, csv };
    Columns columns = Columns::none;
    int decimals = 9;                // -d: decimals of the converted numbers
    bool decimals_given = false;
    char separator = 0;              // --separator: ',', ';' or '\t'; 0 found from the header
    std::string lat_name, lon_name;  // --lat, --lon: the CSV columns; empty for the common names
    bool shifts = false;             // --shifts: the shift columns appended to CSV rows
    // -c X,Y: the 1-based columns of the first and the second coordinate of
    // lonlat or latlon; 0 when not given (the first two).
    std::size_t first_column = 0, second_column = 0;
};

// Exit statuses of a command-line run; a signal N ends it with 128 + N.
namespace exit_status {
constexpr int converted = 0;   // every station converted, every other record passed through
constexpr int failed = 1;      // the run could not be completed
constexpr int usage = 2;       // a wrong command line
constexpr int incomplete = 3;  // the run completed, but some stations were refused or dropped
constexpr int closed_pipe = 141;  // standard output a pipe its reader closed: 128 + SIGPIPE, as the shell shows it
}  // namespace exit_status


// Reads the arguments after the program's name. Options may come in any
// order before or after the station file; "--" ends the options. -h and
// --version win over what follows them.
CommandLine parse_command_line(std::span<const std::string_view> args);

// The usage, as --help shows it.
std::string_view usage_text();

// A whole run from the arguments (at least one). --help and --version write
// to out; the records of "-o -" go to out_fd and "-" is read from in_fd (both
// left open); every message goes to messages, whose descriptor is err_fd
// (-1: none): a run whose messages would go into one of its files is
// refused with status 1, and nothing is written to messages. Relative names
// resolve against dirfd. Returns the exit status.
int run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& messages,
                     int dirfd = AT_FDCWD, int in_fd = 0, int out_fd = 1, int err_fd = -1);

}  // namespace travok
