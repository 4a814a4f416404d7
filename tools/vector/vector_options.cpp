/*
 * Turns the argument list into one VectorOptions and holds the usage text. Parsing is a single
 * pass from left to right: each argument is a name, the end-of-options mark or an option, and a
 * table tells how many of the following arguments an option consumes. Rules that involve several
 * options, and the count of names, are checked after the pass, so the order of the options does
 * not matter to them. Nothing is thrown or printed here for a bad command line: the result's
 * action and error carry the outcome, and run_vector prints it.
 */
#include "vector_options.hpp"

#include <algorithm>

namespace travok::vector {

namespace {

// A view of a string literal, so what vector_usage() returns stays valid for the whole run.
constexpr std::string_view USAGE =
    "usage: travok-vector [-r] [-g GRID... | -a FILE] [-s_srs CRS] [-t_srs CRS] [-f FORMAT]\n"
    "                     [-q | -progress] [--keep-failed]\n"
    "                     [-l LAYER]... [-where EXPR] [-sql STATEMENT [-dialect NAME]] [-select FIELDS]\n"
    "                     [-nln NAME] [-lco NAME=VALUE]... [-dsco NAME=VALUE]... [-oo NAME=VALUE]...\n"
    "                     [-doo NAME=VALUE]... [--config KEY VALUE]... INPUT OUTPUT\n"
    "\n"
    "Converts every layer of the GIS dataset INPUT from NAD 27 to NAD 83 (with -r,\n"
    "from NAD 83 to NAD 27) into the new dataset OUTPUT: every vertex of every\n"
    "geometry, fields, layer names and Z and M values kept. A projected layer is\n"
    "written in the same zone of the other datum, or in the system -t_srs names.\n"
    "OUTPUT - (or /vsistdout/) is standard output, for GeoJSON, GeoJSONSeq and CSV.\n"
    "\n"
    "  -r, --reverse      NAD 83 to NAD 27\n"
    "  -g, --grid GRID    an area: the pair GRID.las/GRID.los, an NTv2 file GRID.gsb or\n"
    "                     a GeoTIFF grid GRID.tif; repeated, the areas in that order;\n"
    "                     a name not found is looked for where travok -g looks\n"
    "  -a, --areas FILE   the area list to read; without -g and -a: AREA.PAR or\n"
    "                     area.par of the working folder, else its default pairs\n"
    "  -s_srs CRS         the layers' system, for layers that have none or a wrong one\n"
    "                     (an EPSG code such as EPSG:26715, WKT or a PROJ string)\n"
    "  -t_srs CRS         the output's system, projected or latitudes and longitudes,\n"
    "                     on NAD 83 (NAD 27 with -r); default: the zone's counterpart\n"
    "  -f, --format NAME  the output's format (a driver name such as GPKG, GeoJSON,\n"
    "                     \"ESRI Shapefile\", CSV); default: from OUTPUT's extension\n"
    "  -q, --quiet        no summary and no progress bar on standard error\n"
    "  -progress          a progress bar on standard error (the default on a terminal)\n"
    "      --keep-failed  write features that do not convert, unchanged, into a layer\n"
    "                     of their own (LAYER_failed) instead of leaving them out\n"
    "  -l LAYER           only this layer; repeated, these layers in this order\n"
    "  -where EXPR        only the features that match the attribute filter EXPR\n"
    "  -sql STATEMENT     the layer the SQL statement gives, instead of INPUT's layers\n"
    "  -dialect NAME      the statement's dialect (OGRSQL, SQLITE or the input's own)\n"
    "  -select FIELDS     only these fields (a list split at commas), in this order\n"
    "  -nln NAME          the name of the output layer\n"
    "  -lco NAME=VALUE    an option of the output layers' creation\n"
    "  -dsco NAME=VALUE   an option of the output dataset's creation\n"
    "  -oo NAME=VALUE     an option of the input's opening\n"
    "  -doo NAME=VALUE    an option of the output's opening (to check it once written)\n"
    "  --config KEY VALUE a configuration option of the layer library\n"
    "  -h, --help         this text\n"
    "      --version      the version\n"
    "\n"
    "Exit status: 0 every feature converted; 1 the run could not be completed (no\n"
    "output is placed); 2 a wrong command line; 3 features were not converted;\n"
    "141 standard output a pipe closed by its reader; 128+N ended by signal N (no\n"
    "output is placed).\n";

// The options that take values, and how many.
int values_of(std::string_view a) {
    // An option that takes a value must stand here as well as in the parser's chain of
    // comparisons; otherwise its value would be read as the next argument, usually as INPUT or
    // OUTPUT.
    static constexpr std::string_view one[] = {"-g",     "--grid", "-a",       "--areas", "-f",   "--format",
                                               "-l",     "-where", "-sql",     "-dialect", "-select", "-nln",
                                               "-lco",   "-dsco",  "-oo",      "-doo",     "-s_srs", "-t_srs"};
    if (std::find(std::begin(one), std::end(one), a) != std::end(one)) return 1;
    // Unknown options also give 0; the end of the parser's chain is what refuses them.
    return a == "--config" ? 2 : 0;
}

// Commas and spaces both end a field and empty pieces are dropped, so "A,, B" gives A and B.
std::vector<std::string> split_fields(std::string_view list) {
    std::vector<std::string> out;
    std::string field;
    for (const char c : list) {
        if (c == ',' || c == ' ') {
            if (!field.empty()) out.push_back(std::move(field));
            // A moved-from string has no specified content, so it is emptied before the next field
            // is gathered.
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no separator after it and is added here.
    if (!field.empty()) out.push_back(std::move(field));
    return out;
}

}  // namespace

bool is_standard_output(std::string_view name) { return name == "-" || name == "/vsistdout/"; }

// Values are copied into strings, so the result does not depend on the arguments staying alive. A
// repeated option with a single value keeps the last one; the list options gather theirs in the
// order given.
VectorOptions parse_vector_options(std::span<const std::string_view> args) {
    VectorOptions o;
    std::vector<std::string> names;
    // Returns a copy of the options as read so far; callers must look at action before using the
    // rest.
    auto wrong = [&](std::string words) {
        o.action = VectorOptions::Action::wrong;
        o.error = std::move(words);
        return o;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        // A lone "-" is a name, since it can mean standard output. The test for empty has to come
        // before a[0] is read.
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            names.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        std::string_view value, second;
        // Kept apart from value because "--grid=" has an inline value that is empty; without the
        // flag the next argument would be taken instead.
        bool inline_value = false;
        // Only options with two dashes are split, at the first '=': "--grid=a=b" gives --grid and
        // "a=b". The value is cut out before a is shortened to the name.
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inline_value = true;
        }
        const int takes = values_of(a);
        if (takes == 0 && inline_value) return wrong(std::string(a) + " takes no value");
        if (takes == 2 && inline_value) return wrong(std::string(a) + " takes KEY VALUE");
        if (takes > 0 && !inline_value) {
            // With 4 arguments and --config at index 1, 1 + 2 = 3 is below 4 and both values
            // exist; at index 2 the sum is 4 and it is refused. Values are taken as they are, even
            // when they begin with a dash.
            if (i + takes >= args.size()) return wrong(std::string(a) + (takes == 2 ? " needs KEY VALUE" : " needs a value"));
            value = args[++i];
            if (takes == 2) second = args[++i];
        }
        // set_options in the run splits layer and dataset options at '='; without one, the whole
        // text would become both the name and the value.
        const bool name_value = a == "-lco" || a == "-dsco" || a == "-oo" || a == "-doo";
        if (name_value && value.find('=') == std::string_view::npos)
            return wrong(std::string(a) + " " + std::string(value) + ": NAME=VALUE is needed");
        // Help and version return at once, so later arguments and the missing names are not
        // checked; a mistake before them is still reported.
        if (a == "-h" || a == "--help") {
            o.action = VectorOptions::Action::help;
            return o;
        }
        if (a == "--version") {
            o.action = VectorOptions::Action::version;
            return o;
        }
        if (a == "-r" || a == "--reverse") o.reverse = true;
        else if (a == "-q" || a == "--quiet") o.quiet = true;
        else if (a == "-progress") o.progress = VectorOptions::Progress::on;
        else if (a == "--keep-failed") o.keep_failed = true;
        else if (a == "-g" || a == "--grid") o.grids.emplace_back(value);
        else if (a == "-a" || a == "--areas") o.areas = value;
        else if (a == "-f" || a == "--format") o.format = value;
        else if (a == "-s_srs") o.s_srs = value;
        else if (a == "-t_srs") o.t_srs = value;
        else if (a == "-l") o.layers.emplace_back(value);
        else if (a == "-where") o.where = value;
        else if (a == "-sql") o.sql = value;
        else if (a == "-dialect") o.dialect = value;
        else if (a == "-select") {
            o.select = split_fields(value);
            // Tells an empty -select list, which copies no fields, from no -select at all, which
            // copies every field.
            o.has_select = true;
        } else if (a == "-nln") o.new_name = value;
        else if (a == "-lco") o.layer_options.emplace_back(value);
        else if (a == "-dsco") o.dataset_options.emplace_back(value);
        else if (a == "-oo") o.open_options.emplace_back(value);
        else if (a == "-doo") o.output_open_options.emplace_back(value);
        else if (a == "--config") o.config.emplace_back(value, second);
        else return wrong("unknown option " + std::string(a));
    }
    // Must come before the next line, which overwrites progress and would hide the conflict.
    if (o.quiet && o.progress == VectorOptions::Progress::on) return wrong("-q and -progress cannot be given together");
    if (o.quiet) o.progress = VectorOptions::Progress::off;
    if (!o.grids.empty() && !o.areas.empty()) return wrong("-g and -a cannot be given together");
    if (!o.sql.empty() && !o.layers.empty()) return wrong("-sql and -l cannot be given together");
    if (!o.dialect.empty() && o.sql.empty()) return wrong("-dialect needs -sql");
    if (names.size() != 2) return wrong(names.size() < 2 ? "INPUT and OUTPUT are needed" : "too many names");
    o.input = names[0];
    o.output = names[1];
    // Failed features need a layer of their own, which a stream has no place for.
    if (is_standard_output(o.output) && o.keep_failed)
        return wrong("--keep-failed needs an output file: standard output holds one layer");
    return o;
}

std::string_view vector_usage() { return USAGE; }

}  // namespace travok::vector
