// A run from the command line: the areas, the input and the output are set up
// from the options, then the stations go through the same conversion loop,
// summary and end of run as in the dialogue.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/column_run.hpp"
#include "common/version.hpp"
#include "core/grid_name.hpp"
#include "core/files.hpp"
#include "core/grid_search.hpp"
#include "engine/catalog.hpp"
#include "formats/results.hpp"
#include "command_line/command_line.hpp"
#include "formats/station_loop.hpp"
#include "formats/parallel_loop.hpp"
#include "system/stops.hpp"

namespace travok {

namespace {

constexpr std::string_view PREFIX = "travok: ";

std::string reason(int err) { return std::strerror(err); }

// The units that hold the NTv2 files of -g, one each, beyond those of the
// run's other files.
constexpr int FIRST_NTV2_UNIT = 201;
// The units of the station files after the first, in the order named.
constexpr int FIRST_MORE_INPUT_UNIT = 301;

int input_unit(const Shared& sh, std::size_t k) {
    return k == 0 ? sh.ch.IUIN : FIRST_MORE_INPUT_UNIT + static_cast<int>(k) - 1;
}

// What a unit of the run is, for the message that refuses to write over it.
std::string what_unit(const Shared& sh, int unit) {
    if (unit == sh.ch.IUIN || unit >= FIRST_MORE_INPUT_UNIT) return "the input file";
    if (unit == sh.ch.IUAPR) return "the area list";
    return "the grid file '" + std::string(sh.io.name_of(unit)) + "'";
}

// Where a grid of -g is: as named, or where grids are kept, said in a note
// of notes. A pair is found where either of its files is.
std::string locate_grid(Shared& sh, const std::string& grid, bool file, std::vector<std::string>& notes) {
    const auto found = file ? core::find_grid({grid}, sh.io.dirfd())
                            : core::find_grid({grid + ".las", grid + ".los"}, sh.io.dirfd());
    // Not found at all: the reader's own words say which files are missing.
    if (!found || found->folder.empty()) return grid;
    std::string at = file ? found->path : found->path.substr(0, found->path.size() - 4);
    if (!file && at.size() > 65)
        stop_failure("the grid pair '" + grid + "' is found as '" + at +
                     "', longer than the 65 characters a base name may have");
    // A pair's folder is told by the catalog, which looks for it the same way.
    if (file) notes.push_back("the grid file '" + grid + "' is taken from " + found->folder);
    return file ? at : grid;
}

// The areas of the run: the pairs and NTv2 or GeoTIFF files of -g, every one
// of which must open; or the area list and the default areas, as the dialogue
// opens them, with the boxes of refused pairs but without the list of areas.
// notes gets where grids not found as named were found.
void open_areas(Shared& sh, const CommandLine& cl, std::vector<std::string>& notes) {
    sh.areas.clear();
    if (!cl.grids.empty()) {
        std::int32_t pairs = 0;
        int ntv2_unit = FIRST_NTV2_UNIT;
        for (const std::string& grid : cl.grids) {
            const bool file = core::names_grid_file(grid);
            const std::string at = locate_grid(sh, grid, file, notes);
            if (file) {
                if (const std::string why = open_ntv2_areas(sh, at, ntv2_unit++); !why.empty()) {
                    // A file found nowhere was looked for where grids are kept too.
                    if (at == grid && core::searched(grid) && !core::exists(sh.io.dirfd(), grid))
                        stop_failure(why + " (nor in " + core::grid_search_words() + ")");
                    stop_failure(why);
                }
            } else if (!open_named_pair(sh, at, ++pairs)) {
                stop_failure("the grid pair '" + grid + "' does not open");
            }
        }
        return;
    }
    if (!cl.areas.empty()) {
        if (const int err = sh.io.open_input(sh.ch.IUAPR, cl.areas))
            stop_failure("cannot open the area list '" + cl.areas + "': " + reason(err));
        read_area_list(sh, false);
    } else if (open_area_list(sh)) {
        read_area_list(sh, false);
    }
    default_areas(sh, false);
    if (sh.areas.ARCNT == 0)
        stop_failure("no grid area opened: name grid pairs with -g, or list them in AREA.PAR (see travok --help)");
}

// A descriptor of the caller's, for a unit that closes what it holds.
int own_copy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// The input, then the output: an existing output file is opened only now,
// when the areas and the input are open, and never when it is one of them.
void open_files(Shared& sh, const CommandLine& cl, RunState& rs, int in_fd, int out_fd) {
    rs.IDIR = cl.IDIR;
    rs.ISRC = cl.ISRC;
    rs.ECHO = false;

    // Every station file opens before the output is touched.
    for (std::size_t k = 0; k < cl.inputs.size(); ++k) {
        const std::string& name = cl.inputs[k];
        const int unit = input_unit(sh, k);
        if (name == "-") {
            const int fd = own_copy(in_fd);
            const int err = fd < 0 ? errno : sh.io.attach_input(unit, fd, "standard input");
            if (err == EBUSY) stop_failure("standard input is " + what_unit(sh, sh.io.unit_holding_fd(in_fd)));
            if (err) stop_failure("cannot read standard input: " + reason(err));
        } else if (const int held = sh.io.unit_holding(name); held == sh.ch.IUIN || held >= FIRST_MORE_INPUT_UNIT) {
            stop_failure("the input file '" + name + "' is named twice: each file is converted once");
        } else if (const int err = sh.io.open_input(unit, name)) {
            stop_failure("cannot open the input file '" + name + "': " + reason(err));
        }
    }

    if (cl.output == "-") {
        if (const int unit = sh.io.unit_holding_fd(out_fd))
            stop_failure("standard output is " + what_unit(sh, unit) + ": nothing is converted");
        const int fd = own_copy(out_fd);
        if (const int err = fd < 0 ? errno : sh.io.attach_output(sh.ch.IUOUT, fd, "standard output"))
            stop_failure("cannot write standard output: " + reason(err));
        return;
    }
    if (const int unit = sh.io.unit_holding(cl.output))
        stop_failure("the output file '" + cl.output + "' is " + what_unit(sh, unit) + ": it is left as it is");
    if (const int err = sh.io.open_output(sh.ch.IUOUT, cl.output))
        stop_failure("cannot write the output file '" + cl.output + "': " + reason(err));
}

// The unit whose file standard error is, or 0. Standard output into the
// same file as standard error mixes the two as the user asked; the output
// file named with -o would get messages among its records.
// A run that stopped before it opened them knows the files named on the
// command line by name only.
bool messages_into_run_file(const Shared& sh, const CommandLine& cl, int dirfd, int err_fd) {
    if (err_fd < 0) return false;
    if (const int unit = sh.io.unit_holding_fd(err_fd); unit != 0)
        return unit != sh.ch.IUOUT || cl.output != "-";
    struct stat err {};
    if (::fstat(err_fd, &err) != 0 || !S_ISREG(err.st_mode)) return false;
    std::vector<std::string> names = {cl.areas, cl.output};
    names.insert(names.end(), cl.inputs.begin(), cl.inputs.end());
    for (const std::string& base : cl.grids) names.insert(names.end(), {base + ".las", base + ".los"});
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        struct stat st {};
        return !name.empty() && name != "-" && name.find('\0') == std::string::npos &&
               ::fstatat(dirfd, name.c_str(), &st, 0) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino;
    });
}

std::string counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The format of the run as -f names it, for the message of a run that found
// no station in it.
std::string format_named(const CommandLine& cl) {
    switch (cl.columns) {
    case CommandLine::Columns::lonlat: return "-f lonlat";
    case CommandLine::Columns::latlon: return "-f latlon";
    case CommandLine::Columns::csv: return "-f csv";
    case CommandLine::Columns::none: break;
    }
    static constexpr std::string_view names[] = {"Free Format Type 1", "Free Format Type 2", "control-point records"};
    return "-f " + std::to_string(cl.ISRC) + " (" + std::string(names[cl.ISRC - 1]) + ")";
}

columns::RunOptions column_options(const Shared& sh, const CommandLine& cl, bool statistics) {
    columns::RunOptions o;
    o.settings.layout = cl.columns == CommandLine::Columns::lonlat   ? columns::Layout::lonlat
                        : cl.columns == CommandLine::Columns::latlon ? columns::Layout::latlon
                                                                     : columns::Layout::csv;
    o.settings.direction = cl.IDIR == 1 ? Direction::to_nad83 : Direction::to_nad27;
    o.settings.decimals = cl.decimals;
    o.settings.shifts = cl.shifts;
    if (cl.first_column != 0) {
        o.settings.first_column = cl.first_column - 1;
        o.settings.second_column = cl.second_column - 1;
    }
    // Without the statistics on the screen the points need no shifts.
    o.settings.statistics = statistics;
    o.separator = cl.separator;
    o.lat_name = cl.lat_name;
    o.lon_name = cl.lon_name;
    for (std::size_t k = 0; k < cl.inputs.size(); ++k) o.units.push_back(input_unit(sh, k));
    return o;
}

// What the stations of a run came to.
struct Stations {
    bool none = false;       // the input was not empty but held no station in the format used
    std::uint64_t read = 0;  // columns: the records that held a point, or should have
};

// The stations of the run: formats 1 to 3 through the station loop, the
// others through the column run.
Stations convert_stations(Shared& sh, RunState& rs, Accumulators& acc, Station& st, const CommandLine& cl,
                          bool statistics) {
    if (cl.columns == CommandLine::Columns::none) {
        CNVLOP(sh, rs, acc, st);
        return {rs.NDONE == 0 && sh.tally.refused == 0 && sh.tally.dropped == 0 && sh.tally.passed > 0, 0};
    }
    // The summary as for Type 2 records: the statistics on the screen only.
    rs.ISRC = 2;
    const columns::RunCount count = columns::convert_column_file(sh, rs, acc, column_options(sh, cl, statistics));
    return {count.bytes > 0 && count.stations == 0, count.stations};
}

// The end of a run that went through: status 0, or 3 with the count of the
// stations that were not converted as the last line, or with the format that
// found no station at all in a non-empty input. Coordinate columns and CSV
// rows that are all comments, blank lines or a header have nothing to convert.
Stop completed(const Tally& t, const Stations& stations, const CommandLine& cl) {
    if (stations.none && cl.columns != CommandLine::Columns::none)
        return Stop{std::string(cl.inputs.size() > 1 ? "the input files hold" : "the input holds") +
                        " no station (only " +
                        (cl.columns == CommandLine::Columns::csv ? "a header and blank lines" : "comments and blank lines") +
                        "): nothing is converted",
                    exit_status::converted};
    if (stations.none)
        return Stop{"the input holds no station read as " + format_named(cl) +
                        (cl.format_given ? "" : ": name the format of the file with -f (see travok --help)"),
                    exit_status::incomplete};
    if (t.refused == 0 && t.dropped == 0) return Stop{"", exit_status::converted};
    return Stop{counted(t.refused + t.dropped, "station", "stations") + " not converted (" +
                    counted(t.refused, "record", "records") + " refused, " +
                    counted(t.dropped, "point", "points") + " out of bounds or not settled)",
                exit_status::incomplete};
}

// Whether the run shows its full summary on standard error. Formats 1 to 3
// show it as the dialogue does; a column or CSV run, whose messages are most
// often read in a pipeline, only on a terminal or when asked.
bool full_summary(const CommandLine& cl, int err_fd) {
    if (cl.quiet) return false;
    if (cl.columns == CommandLine::Columns::none) return true;
    return cl.summary || (err_fd >= 0 && ::isatty(err_fd) == 1);
}

}  // namespace

int run_command_line(std::span<const std::string_view> args, std::ostream& out, std::ostream& messages, int dirfd,
                     int in_fd, int out_fd, int err_fd) {
    const CommandLine cl = parse_command_line(args);
    switch (cl.action) {
    case CommandLine::Action::help:
        out << usage_text() << std::flush;
        return out ? exit_status::converted : exit_status::failed;
    case CommandLine::Action::version:
        out << "travok " << VERSION << '\n' << std::flush;
        return out ? exit_status::converted : exit_status::failed;
    case CommandLine::Action::wrong:
        messages << PREFIX << cl.error << '\n' << usage_text() << std::flush;
        return exit_status::usage;
    case CommandLine::Action::run:
        break;
    }

    // No question is asked: the keyboard is never read.
    std::istringstream no_keyboard;
    // The messages are held until every file of the run is open: standard
    // error that is one of them (a station file it would grow without end,
    // a grid, the output) gets not one byte, and the run is refused.
    std::ostringstream held;
    std::ostream screen(held.rdbuf());
    Shared sh(no_keyboard, screen, dirfd);
    RunState rs;
    Accumulators acc;
    Station st;
    Stop end;
    bool open = false;
    std::vector<std::string> found_notes;
    try {
        SETCON(sh, rs, acc);
        open_areas(sh, cl, found_notes);
        open_files(sh, cl, rs, in_fd, out_fd);
        open = true;
    } catch (const Stop& stop) {
        end = stop;
    }
    if (messages_into_run_file(sh, cl, dirfd, err_fd)) return exit_status::failed;
    screen.rdbuf(messages.rdbuf());
    screen << held.view();
    found_notes.insert(found_notes.end(), sh.areas.found.begin(), sh.areas.found.end());
    if (open && !cl.quiet)
        for (const std::string& note : found_notes) {
            sh.io.rec().text(" ").text(PREFIX).text(note);
            sh.io.write(Records::SCREEN);
        }
    if (const std::string note = thread_setting().note; open && !note.empty()) {
        sh.io.rec().text(" ").text(PREFIX).text(note);
        sh.io.write(Records::SCREEN);
    }
    try {
        if (!open) throw end;
        // Station records: the old contents of an existing output file go
        // only now that the areas, the input and the output are all open.
        // A column or CSV run empties it once its first header is read.
        if (cl.columns == CommandLine::Columns::none) sh.io.replace_output(sh.ch.IUOUT);
        const bool full = full_summary(cl, err_fd);
        const Stations stations = convert_stations(sh, rs, acc, st, cl, full);
        if (cl.columns != CommandLine::Columns::none && !cl.quiet && !full && !stations.none && stations.read > 0) {
            sh.io.rec().text(" ").text(PREFIX).text(std::to_string(rs.NDONE)).text(" of ")
                .text(counted(static_cast<std::int64_t>(stations.read), "station", "stations")).text(" converted");
            sh.io.write(Records::SCREEN);
        }
        SUMRUN(sh, rs, acc, full, cl.columns != CommandLine::Columns::none);
        close_units(sh);
        end = completed(sh.tally, stations, cl);
    } catch (const Stop& stop) {
        // A run that stops before its end has not been completed, whatever
        // the dialogue's status of the same stop.
        end = stop;
        end.status = std::max(end.status, exit_status::failed);
        // Standard output a pipe whose reader has gone (head, a pager that
        // quit): the reader chose to read no more, and the run ends quietly
        // with the status of a program that SIGPIPE ended.
        if (sh.io.output_pipe_closed()) end = Stop{"", exit_status::closed_pipe};
    }
    const int status = end_run(sh, end, PREFIX);
    // Standard error that could not be written lost the count of the stations
    // not converted as well: the run is not complete.
    if (status == exit_status::incomplete && sh.io.screen_failed()) return exit_status::failed;
    return status;
}

}  // namespace travok
