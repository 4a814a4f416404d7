// The arguments of a command-line run and its usage.

#include "core/grid_name.hpp"
#include "core/geotiff.hpp"
#include "command_line/command_line.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "core/ntv2.hpp"

namespace travok {

namespace {

// The files of 8 pairs have units; a base name is held in 65 characters. An
// NTv2 file is read whole, and its subgrids count toward no limit.
constexpr std::size_t MAX_GRIDS = 8;
// Counted in bytes after the ending of a pair's file has been taken off, with any folder in the
// name included. The error text in take spells out 65, and the usage and another error text spell
// out the 8 of MAX_GRIDS, so a changed limit means changed texts too.
constexpr std::size_t BASE_NAME_CHARS = 65;

// What an argument asks for, apart from how it was spelled: two rows of OPTIONS may carry the same
// value, as --reverse and --inverse do. A new value needs a row in OPTIONS to be reachable and a
// case in take to have an effect.
enum class Option {
    format, reverse, output, areas, grid, quiet, help, version, decimals, lat, lon, separator, shifts, columns, summary
};

// One spelling of an option. An option with two long names has two rows, each with a letter of its
// own or 0.
struct OptionName {
    char letter;  // 0: long name only
    std::string_view name;
    // Decides the parsing as well as the meaning: with true, the rest of a letter group or the
    // next argument is consumed as the value; with false, a long option written with '=' is
    // refused.
    bool takes_value;
    Option option;
};

// Searched from the top by by_letter and by_name, the first match winning, so letters (other than
// 0) and names have to stay unique. The order of the rows has no other effect.
constexpr OptionName OPTIONS[] = {
    {'f', "format", true, Option::format},   {'r', "reverse", false, Option::reverse},
    {'I', "inverse", false, Option::reverse}, {'c', "columns", true, Option::columns},
    {0, "summary", false, Option::summary},
    {'o', "output", true, Option::output},   {'a', "areas", true, Option::areas},
    {'g', "grid", true, Option::grid},       {'q', "quiet", false, Option::quiet},
    {'h', "help", false, Option::help},      {0, "version", false, Option::version},  {'d', "decimals", true, Option::decimals},
    {0, "lat", true, Option::lat},           {0, "lon", true, Option::lon},
    {0, "separator", true, Option::separator}, {0, "shifts", false, Option::shifts},
};

// The decimals a converted number may be written with: beyond 17 a double
// has no digits left to show.
constexpr int MAX_DECIMALS = 17;
// A column number of -c: more columns than any line of coordinates has.
constexpr std::size_t MAX_COLUMN = 9999;

// A column number of -c, or 0 when the text is none.
std::size_t column_number(std::string_view s) {
    // The limit of four characters and the digits-only test come before std::stoi, which would
    // otherwise throw on a text without digits or on a number too large for int. Signs and blanks
    // are refused as well; leading zeros pass, so "0002" is column 2.
    if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const std::size_t n = static_cast<std::size_t>(std::stoi(std::string(s)));
    // A written "0" also comes back as 0, which is right because columns count from 1. Four digits
    // reach 9999 at most, so this test matters once the length limit and MAX_COLUMN are no longer
    // in step.
    return n <= MAX_COLUMN ? n : 0;
}

// The test for letter 0 keeps a zero byte from matching the rows that have a long name only. Case
// counts: -i is unknown although -I is there.
const OptionName* by_letter(char c) {
    for (const OptionName& o : OPTIONS)
        if (o.letter != 0 && o.letter == c) return &o;
    return nullptr;
}

// The whole name has to match, case included; a shortened form such as --sep is unknown. The
// pointer leads into the constant table, so it stays valid for the whole run.
const OptionName* by_name(std::string_view name) {
    for (const OptionName& o : OPTIONS)
        if (o.name == name) return &o;
    return nullptr;
}

// Takes one option with its value; an error text when it does not fit.
std::optional<std::string> take(CommandLine& cl, const OptionName& o, std::string_view value) {
    // For a flag the value is empty and goes unread. Each case checks its value by itself; whether
    // options fit together is left to the end of parse_command_line, as a later argument may still
    // change the picture. A repeated option overwrites the earlier one, except -g, which adds to
    // its list.
    switch (o.option) {
    case Option::format:
        cl.format_given = true;
        // Cleared first so that the last -f wins: after "-f csv -f 2" the run is one of format 2,
        // not a csv run with ISRC set.
        cl.columns = CommandLine::Columns::none;
        if (value == "lonlat") cl.columns = CommandLine::Columns::lonlat;
        else if (value == "latlon") cl.columns = CommandLine::Columns::latlon;
        else if (value == "csv") cl.columns = CommandLine::Columns::csv;
        else if (value == "1" || value == "2" || value == "3") cl.ISRC = value[0] - '0';
        else return "the format is 1, 2, 3, lonlat, latlon or csv, not " + single_quoted(value);
        break;
    case Option::decimals:
        // Length and digits are tested before the number is read, so std::stoi gets one or two
        // digits and cannot throw. "05" reads as 5, while "18", "-1" and "017" are refused.
        if (value.size() > 2 || value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(value)) > MAX_DECIMALS)
            return "the decimals of -d are a whole number from 0 to 17, not " + single_quoted(value);
        cl.decimals = std::stoi(std::string(value));
        // Kept apart from the number so that the check after the loop can tell a -d that was given
        // from a default, whatever its value.
        cl.decimals_given = true;
        break;
    case Option::lat:
    case Option::lon:
        // Both options share this case; o.name puts the right one into the message. A blank name
        // has to be refused here because an empty lat_name or lon_name stands for "not given" in
        // the later check and in the search for the column.
        if (trimmed(value).empty()) return "the column name of --" + std::string(o.name) + " is blank";
        (o.option == Option::lat ? cl.lat_name : cl.lon_name) = trimmed(value);
        break;
    case Option::separator:
        // The word forms spare the user from quoting a semicolon or a tab for the shell. A
        // backslash followed by t is taken too, since a shell passes those two characters on as
        // they are.
        if (value == "," || value == "comma") cl.separator = ',';
        else if (value == ";" || value == "semicolon") cl.separator = ';';
        else if (value == "\t" || value == "tab" || value == "\\t") cl.separator = '\t';
        else return "the separator is ',', ';' or tab, not " + single_quoted(value);
        break;
    case Option::shifts:
        cl.shifts = true;
        break;
    case Option::summary:
        cl.summary = true;
        break;
    case Option::columns: {
        // The split is at the first comma: "2,3" gives 2 and 3. In "2,3,4" the second part is
        // "3,4", which column_number turns into 0, so the text is refused, as it is with no comma
        // or with a column 0.
        const std::size_t comma = value.find(',');
        const std::size_t x = comma == std::string_view::npos ? 0 : column_number(value.substr(0, comma));
        const std::size_t y = comma == std::string_view::npos ? 0 : column_number(value.substr(comma + 1));
        if (x == 0 || y == 0)
            return "the columns of -c are two column numbers from 1 apart by a comma (as 2,3), not " + single_quoted(value);
        if (x == y) return "the two columns of -c are one column: " + single_quoted(value);
        // Both are at least 1 here, so a first_column of 0 keeps its meaning of "no -c given" for
        // the check after the loop.
        cl.first_column = x;
        cl.second_column = y;
        break;
    }
    case Option::reverse:
        // Set, not flipped: giving -r twice, or -r with -I, still means the reverse direction.
        cl.IDIR = -1;
        break;
    case Option::output:
        if (value.empty()) return std::string("the output file name is empty");
        cl.output = value;
        break;
    case Option::areas:
        if (value.empty()) return std::string("the area list name is empty");
        cl.areas = value;
        break;
    case Option::grid: {
        if (trimmed(value).empty()) return std::string("the base name of a grid pair is blank");
        // A name of a single grid file goes in whole and returns before the base name's length and
        // the number of pairs are looked at. Both kinds share one list, which keeps the order of
        // the command line, and that order decides which area is asked first.
        if (core::names_grid_file(value)) {
            cl.grids.emplace_back(value);
            break;
        }
        // One file of a pair named means the pair.
        value = core::pair_base(value);
        // Tested a second time because a name that was not blank may have nothing left once the
        // ending is off.
        if (trimmed(value).empty()) return std::string("the base name of a grid pair is blank");
        if (value.size() > BASE_NAME_CHARS)
            return "the base name " + single_quoted(value) + " is longer than the 65 characters a base name may have";
        // Single grid files in the list are left out of the count, so eight pairs and any number
        // of such files fit together.
        const auto pairs = static_cast<std::size_t>(
            std::count_if(cl.grids.begin(), cl.grids.end(), [](const std::string& g) { return !core::names_grid_file(g); }));
        // Equality is enough: each call adds one entry at most and this test runs before a pair is
        // added, so the count cannot step over the limit. The ninth pair is the one refused.
        if (pairs == MAX_GRIDS) return std::string("at most 8 grid pairs can be open");
        cl.grids.emplace_back(value);
        break;
    }
    case Option::quiet:
        cl.quiet = true;
        break;
    case Option::help:
        // The parser returns as soon as the action is no longer run, so what follows -h or
        // --version is not checked, while an error before it is still reported.
        cl.action = CommandLine::Action::help;
        break;
    case Option::version:
        cl.action = CommandLine::Action::version;
        break;
    }
    return std::nullopt;
}

// Starts from a fresh CommandLine, so settings taken before the error do not reach the caller; the
// action and the error text are what count.
CommandLine wrong(std::string error) {
    CommandLine cl;
    cl.action = CommandLine::Action::wrong;
    cl.error = std::move(error);
    return cl;
}

}  // namespace

// Expects the arguments without the program's name, since the first element is read like the
// others. Works in two stages: the loop sorts arguments into options, handed to take, and
// operands; then come the checks that need the whole line. This is why "-c 2,3 -f lonlat" is as
// good as the other order.
CommandLine parse_command_line(std::span<const std::string_view> args) {
    CommandLine cl;
    std::vector<std::string_view> operands;
    bool options_end = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string_view a = args[k];
        // A lone "-" is standard input and therefore an operand. This test comes before the one
        // for "--", so after a first "--" everything is an operand, a second "--" included; a file
        // whose name begins with a dash is given that way.
        if (options_end || a == "-" || !a.starts_with('-')) {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a.starts_with("--")) {
            const std::size_t eq = a.find('=');
            // The name lies between the two dashes and the '=': in "--lat=north" the '=' is at 5,
            // so three characters from 2 on give "lat". Without '=' the name runs to the end.
            const std::string_view name = a.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
            const OptionName* o = by_name(name);
            if (!o) return wrong("unknown option " + single_quoted(a));
            std::string_view value;
            if (eq != std::string_view::npos) {
                if (!o->takes_value) return wrong("the option --" + std::string(name) + " takes no value");
                // May be empty, as in "--output="; take decides whether the option can do with
                // that.
                value = a.substr(eq + 1);
            } else if (o->takes_value) {
                if (k + 1 == args.size()) return wrong("the option --" + std::string(name) + " needs a value");
                // The next argument is taken whatever it looks like, so "-o -" and "--output -"
                // work. Moving k on keeps it from being read again as an option or operand.
                value = args[++k];
            }
            if (auto error = take(cl, *o, value)) return wrong(*error);
        } else {
            // A group of letters: flags, the last of which may take a value,
            // either the rest of the group or the next argument.
            for (std::size_t j = 1; j < a.size(); ++j) {
                const OptionName* o = by_letter(a[j]);
                if (!o) return wrong("unknown option " + single_quoted(std::string("-") + a[j]));
                std::string_view value;
                if (o->takes_value) {
                    if (j + 1 < a.size()) {
                        value = a.substr(j + 1);
                    } else {
                        if (k + 1 == args.size()) return wrong(std::string("the option -") + a[j] + " needs a value");
                        value = args[++k];
                    }
                    // Ends the group: the letters after an option with a value belong to that
                    // value and must not be read as options.
                    j = a.size();
                }
                if (auto error = take(cl, *o, value)) return wrong(*error);
                // Leaves in the middle of a group: in "-hx" the unknown x is not reached.
                if (cl.action != CommandLine::Action::run) return cl;
            }
        }
        if (cl.action != CommandLine::Action::run) return cl;
    }
    const bool columns = cl.columns != CommandLine::Columns::none;
    const bool csv = cl.columns == CommandLine::Columns::csv;
    // The station records of formats 1 to 3 make one report or data file of
    // one input: several inputs are rows and lines run one after another.
    if (operands.size() > 1 && !columns)
        return wrong("one station file at most with -f 1, 2 or 3 (several go with -f lonlat, latlon or csv), not " +
                     single_quoted(operands[0]) + " and " + single_quoted(operands[1]));
    // Standard input can be read through just once. A "-" that came after "--" counts as well, as
    // both stand in the same list.
    if (std::count(operands.begin(), operands.end(), "-") > 1)
        return wrong("standard input is named more than once");
    if (!operands.empty()) {
        if (std::find(operands.begin(), operands.end(), "") != operands.end())
            return wrong("the station file name is empty");
        // Without operands both inputs and input keep their defaults. Otherwise input repeats the
        // first of inputs, so the two have to be changed together.
        cl.inputs.assign(operands.begin(), operands.end());
        cl.input = cl.inputs.front();
    }
    if (cl.first_column != 0 && cl.columns != CommandLine::Columns::lonlat &&
        cl.columns != CommandLine::Columns::latlon)
        return wrong("-c goes with -f lonlat or latlon only");
    if (cl.quiet && cl.summary) return wrong("-q and --summary do not go together");
    if (!columns && cl.decimals_given) return wrong("-d goes with -f lonlat, latlon or csv only");
    // Here 0 and the empty names mean "not given", which holds because take refuses blank names
    // and sets one of three characters as the separator.
    if (!csv && (cl.separator != 0 || !cl.lat_name.empty() || !cl.lon_name.empty() || cl.shifts))
        return wrong("--lat, --lon, --separator and --shifts go with -f csv only");
    if (!cl.grids.empty() && !cl.areas.empty())
        return wrong("-a and -g do not go together: the pairs of -g are the areas instead of an area list");
    return cl;
}

// Adjacent literals join into one text, so each line needs its own "\n". The view refers to static
// storage and stays valid for the whole run. Limits and option names are written out by hand here
// and have to follow changes to OPTIONS and the constants above.
std::string_view usage_text() {
    return "usage: travok                    the dialogue: every choice is asked\n"
           "       travok [OPTIONS] [INPUT]  one station file converted without a question\n"
           "       travok -f lonlat|latlon|csv [OPTIONS] [INPUT...]\n"
           "\n"
           "INPUT is a station file; - or none means standard input. Of lonlat, latlon\n"
           "and csv, several files are converted one after another into the one output\n"
           "(CSV files of one header, written once), each message naming the file. The\n"
           "results go to standard output: of formats 1 to 3 as the dialogue writes its\n"
           "output file (CR LF line ends), of the others line for line as the input\n"
           "came; messages and refused records go to standard error, and so does the\n"
           "summary: of lonlat, latlon and csv only when standard error is a terminal\n"
           "or with --summary, else one line of the counts.\n"
           "\n"
           "  -f, --format 1|2|3  Free Format Type 1, Free Format Type 2 or\n"
           "                      control-point records (3, the default)\n"
           "  -f lonlat|latlon    two coordinates a line, longitude east-positive\n"
           "                      (negative west), in that order, apart by blanks,\n"
           "                      tabs or one comma: signed decimal degrees, or\n"
           "                      angles as 45d30'15.5\"N, 98d30'W or 98 30 15.5 W\n"
           "                      (written back in decimal degrees); the rest of the\n"
           "                      line, blank lines and # comments pass through, and\n"
           "                      the line ends stay as they are. A line not\n"
           "                      converted becomes a # comment with the reason\n"
           "  -c, --columns X,Y   -f lonlat|latlon: the two coordinates in columns X\n"
           "                      and Y (from 1; 1,2 by default), every other column\n"
           "                      kept in its place\n"
           "  -f csv              CSV with a header row: the columns lat, latitude or y\n"
           "                      and lon, long, lng, longitude or x (any case) are\n"
           "                      converted in place, every other byte is kept; a row\n"
           "                      not converted keeps its place with them empty\n"
           "      --lat NAME      the latitude column of -f csv, by name or by its\n"
           "                      position (from 1)\n"
           "      --lon NAME      the longitude column of -f csv, the same way\n"
           "      --separator S   , ; or tab (the default: the one the header has\n"
           "                      most of); with ; or tab decimal commas are read and\n"
           "                      kept\n"
           "      --shifts        -f csv: the columns dlat_m, dlon_m (metres), dlat_s,\n"
           "                      dlon_s (arc-seconds; north and east) and area added,\n"
           "                      numbered (area_2) where the header has the name\n"
           "  -d, --decimals N    decimals of the converted numbers, 0 to 17 (9)\n"
           "  -r, -I, --reverse, --inverse\n"
           "                      NAD 83 to NAD 27 (the default is NAD 27 to NAD 83)\n"
           "  -o, --output FILE   the output file (- is standard output, the default);\n"
           "                      an existing file is replaced, never an input, the\n"
           "                      area list or a grid file; a refused run leaves it\n"
           "  -a, --areas FILE    the area list instead of AREA.PAR or area.par; the\n"
           "                      default areas follow while there is room\n"
           "  -g, --grid BASE     BASE.las and BASE.los (also named as BASE.las or\n"
           "                      BASE.los) as an area named after BASE's file name;\n"
           "  -g, --grid FILE.gsb every subgrid of an NTv2 file (.gsb in any case) as\n"
           "                      an area named after the subgrid, each child subgrid\n"
           "                      before its parent; repeated, the areas in that order\n"
           "                      (the first that holds a point converts it), at most\n"
           "                      8 pairs and any number of subgrids, instead of the\n"
           "                      area list and the default areas. A pair holds a\n"
           "                      point strictly inside its edges; an NTv2 file by\n"
           "                      NTv2's rules: its first top-level subgrid holding\n"
           "                      the point, then the finest child holding it,\n"
           "                      boundaries included, converts it where its nodes\n"
           "                      reach\n"
           "  -g, --grid FILE.tif every grid of a GeoTIFF grid file of the PROJ tools\n"
           "                      (.tif or .tiff) as an area; it answers as an NTv2\n"
           "                      file. A grid (or an area list entry) not found as\n"
           "                      named, and not named from /, ./ or ../, is looked\n"
           "                      for in the folders of TRAVOK_GRIDS, PROJ_DATA and\n"
           "                      PROJ_LIB (lists separated by :), then\n"
           "                      ~/.local/share/proj and /usr/share/proj; where it\n"
           "                      was found is said on standard error\n"
           "  -q, --quiet         no summary and no line of counts on standard error\n"
           "                      (lonlat, latlon and csv still name each line not\n"
           "                      converted)\n"
           "      --summary       the full summary of lonlat, latlon and csv on\n"
           "                      standard error that is no terminal\n"
           "  -h, --help          this text\n"
           "      --version       the version\n"
           "\n"
           "Examples:\n"
           "  echo '-98.5 34.5 a name' | travok -f lonlat -g conus\n"
           "  travok -f csv --shifts -g conus -o out.csv points.csv\n"
           "\n"
           "Exit status: 0 every station converted (or none there to convert); 1 the\n"
           "run could not be completed; 2 a wrong command line; 3 some stations were\n"
           "refused or dropped, or a non-empty input held no station in the format\n"
           "used; 141 standard output a pipe closed by its reader (as head does);\n"
           "128+N ended by signal N, with what was converted kept.\n";
}

}  // namespace travok
