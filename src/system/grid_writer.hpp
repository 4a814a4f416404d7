#pragma once
// Writes shift-grid pairs: synthetic areas for the grid tool and the fixtures
// of the tests, including deliberately damaged files. The conversion run
// itself never writes grid files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/grid_units.hpp"

namespace travok {

// Value at node (i, j), both counted from 1 (column 1 west, row 1 south), arc-seconds.
using NodeValues = std::function<float(std::int32_t i, std::int32_t j)>;
// Value at a node's longitude (degrees, east-positive) and latitude, arc-seconds.
using FieldValues = std::function<double(double lon, double lat)>;

enum class GridDamage {
    none,
    short_file,      // only the first 95 bytes: not even the header is whole
    truncated_rows,  // the last row record loses its last value
};
// A header with NCOL below 23 (record 1 too short for the header: the header
// is written over the start of the rows) and pairs whose headers differ are
// made through the header fields themselves.

// The 96 header bytes alone: the start of a file whose rows a test leaves to a hole.
std::vector<unsigned char> grid_header_bytes(const GridHeader& header);

// The bytes of one grid file: record 1 with the header and zero padding,
// then NROW rows, each a zero leading word and NCOL values.
std::vector<unsigned char> grid_file_bytes(const GridHeader& header, const NodeValues& value,
                                           GridDamage damage = GridDamage::none);

struct GridWriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown by replace_files when it was told of an interrupt: nothing was replaced.
struct WriteInterrupted {};

// One file to be written whole: its name and all its bytes.
struct FileBytes {
    std::filesystem::path path;
    std::vector<unsigned char> bytes;
};

// The calls of a replacement that a test may make fail, each giving 0 or the
// system's error number: the sync of a written temporary file, the rename of
// a new file over its name, and the second link that keeps an old file until
// every new one is in place. Empty means the system's own.
struct ReplaceCalls {
    std::function<int(int fd)> sync_temp;
    std::function<int(const std::string& from, const std::string& to)> rename_new;
    std::function<int(const std::string& from, const std::string& to)> link_old;
};

// Replaces files all together or not at all. A name that exists and is no
// regular file (a folder, a FIFO, a device, a socket, also behind a link) is
// refused before anything is written. Each file is written to a temporary
// file in its own folder and synced; only when all are whole are they renamed
// over their names, with SIGINT, SIGTERM and SIGHUP held off from the first
// rename to the last. Each old file keeps a second name until then, so a
// failed rename puts back every file renamed before it. `interrupted` is asked
// between the steps of the writing: when it says true, WriteInterrupted is
// thrown. When it is given, a signal held off during the renames puts every
// file back and throws WriteInterrupted too: a replacement is either whole
// before any interrupt or not done. On any failure every file is as it was and no temporary file is
// left; GridWriteError names the file as given and says why.
void replace_files(const std::vector<FileBytes>& files, const std::function<bool()>& interrupted = {},
                   const ReplaceCalls& calls = {});

// One file by replace_files.
void write_file_whole(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

void write_grid_file(const std::filesystem::path& path, const GridHeader& header, const NodeValues& value,
                     GridDamage damage = GridDamage::none);

// One synthetic area: the geometry shared by both files and the two fields.
struct GridPair {
    std::string title = "TRAVOK synthetic grid - not survey data";
    std::string tag = "SYNTH";
    double lon0 = 0.0, lat0 = 0.0;  // south-west node, degrees, longitude east-positive
    double dlon = 1.0, dlat = 1.0;  // spacing, degrees
    std::int32_t ncol = 23, nrow = 2;
    FieldValues las = [](double, double) { return 0.0; };  // latitude shift, positive north
    FieldValues los = [](double, double) { return 0.0; };  // longitude shift, positive west
};

// Smooth synthetic fields of about the size of real datum shifts (latitude
// shift -0.5 to 1.1 arc-seconds, longitude shift -1.5 to 4.5), for demo and
// test areas. They are made up and describe no survey.
double synthetic_latitude_shift(double lon, double lat);
double synthetic_longitude_shift(double lon, double lat);

// A synthetic area over the contiguous states with the smooth fields above:
// 131 W to 63 W, 20 N to 50 N, nodes a quarter degree apart.
GridPair synthetic_conus();

// What to spoil in a pair: either file's bytes, or the longitude file's header.
struct PairDamage {
    GridDamage las = GridDamage::none;
    GridDamage los = GridDamage::none;
    std::function<void(GridHeader&)> los_header;
};

// The header both files of the pair share (single-precision fields).
GridHeader pair_header(const GridPair& pair);
// The field sampled at the nodes, at the node positions the header gives.
NodeValues node_values(const GridHeader& header, const FieldValues& field);

// The bytes of both files of a pair: the ".las" file, then the ".los" file.
std::vector<FileBytes> grid_pair_files(const std::filesystem::path& base, const GridPair& pair,
                                       const PairDamage& damage = {});

// Writes base + ".las" and base + ".los" together (replace_files).
void write_grid_pair(const std::filesystem::path& base, const GridPair& pair, const PairDamage& damage = {});

}  // namespace travok
