#pragma once
// The command line of travok-vector: its own options and those an ogr2ogr
// user types, with ogr2ogr's meaning.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace travok::vector {

struct VectorOptions {
    enum class Action { run, help, version, wrong };
    enum class Progress { by_terminal, on, off };
    Action action = Action::run;
    std::string error;               // wrong: what is wrong
    bool reverse = false;            // -r: NAD 83 to NAD 27
    std::vector<std::string> grids;  // -g: the areas, in order
    std::string areas;               // -a: an area list
    std::string format;              // -f: the output's driver; empty: from the output's extension
    bool quiet = false;              // -q: no summary, no progress bar
    Progress progress = Progress::by_terminal;  // -progress: on; -q: off
    bool keep_failed = false;        // --keep-failed
    std::string s_srs, t_srs;        // -s_srs, -t_srs: the layers' system and the output's; empty: not given
    std::vector<std::string> layers;  // -l: only these layers, in this order; empty: every layer
    std::string where;                // -where: an attribute filter on every layer
    std::string sql, dialect;         // -sql, -dialect: the one layer a statement gives
    std::vector<std::string> select;  // -select: only these fields, in this order
    bool has_select = false;
    std::string new_name;             // -nln: the output layer's name
    std::vector<std::string> layer_options, dataset_options;  // -lco, -dsco: NAME=VALUE
    std::vector<std::string> open_options, output_open_options;  // -oo, -doo: NAME=VALUE
    std::vector<std::pair<std::string, std::string>> config;  // --config KEY VALUE
    std::string input, output;
};

// Names of the output that stream to standard output.
bool is_standard_output(std::string_view name);

VectorOptions parse_vector_options(std::span<const std::string_view> args);
std::string_view vector_usage();

}  // namespace travok::vector
