// Writes the seed inputs of the grid-pair target into the folder named on the
// command line: small pairs made by the grid writer, sound and damaged, in
// the target's input form (a control byte, then the file bytes).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "system/grid_writer.hpp"

namespace {

using namespace travok;
using Bytes = std::vector<unsigned char>;

// A small area of 23 columns by 4 rows with a gentle shift field.
GridPair small_area() {
    GridPair p;
    // The spacing is not set here, so it stays at the GridPair defaults.
    p.lon0 = -100.0;
    p.lat0 = 30.0;
    p.ncol = 23;
    p.nrow = 4;
    // Both fields are linear in position: at the corner 30, -100 they give 0.3 and 1.2.
    p.las = [](double lon, double lat) { return 0.3 + 0.01 * (lat - 30.0) + 0.001 * (lon + 100.0); };
    p.los = [](double lon, double lat) { return 1.2 - 0.02 * (lat - 30.0) + 0.003 * (lon + 100.0); };
    return p;
}

// The field is passed apart from the pair, which supplies only the header geometry, so a seed can
// put other node values on the same grid.
Bytes file_bytes(const GridPair& p, const FieldValues& field, GridDamage damage = GridDamage::none,
                 void (*edit)(GridHeader&) = nullptr) {
    GridHeader h = pair_header(p);
    const NodeValues values = node_values(h, field);
    // The edit must follow node_values: the nodes are computed for the sound header, and only the
    // header written out disagrees with them. With NCOL edited to 5, the values are still those of
    // 23 columns.
    if (edit) edit(h);
    return grid_file_bytes(h, values, damage);
}

// Control byte: bit 0 NAD 83 to NAD 27, bit 1 both files the same bytes.
void seed_same(const std::filesystem::path& dir, const std::string& name, std::uint8_t control, const Bytes& file) {
    std::ofstream out(dir / name, std::ios::binary);
    // Setting bit 1 tells the target that no length follows: control 1 is written as 3, and all
    // the later bytes serve as both files.
    out.put(static_cast<char>(control | 2));
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

void seed_pair(const std::filesystem::path& dir, const std::string& name, std::uint8_t control, const Bytes& las,
               const Bytes& los) {
    std::ofstream out(dir / name, std::ios::binary);
    // Bit 1 is cleared so that the target reads the next two bytes as a length.
    out.put(static_cast<char>(control & ~2));
    // Low byte first, as the target reads it: 300 bytes go out as 44, then 1 (44 + 256). Two bytes
    // hold at most 65535, so a larger first file would be split in the wrong place.
    out.put(static_cast<char>(las.size() & 0xFF));
    out.put(static_cast<char>((las.size() >> 8) & 0xFF));
    out.write(reinterpret_cast<const char*>(las.data()), static_cast<std::streamsize>(las.size()));
    // No length is written for the second file; it runs to the end of the input.
    out.write(reinterpret_cast<const char*>(los.data()), static_cast<std::streamsize>(los.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-grid-seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // Missing parent folders are made too, and a folder already there is no error.
    std::filesystem::create_directories(dir);
    const GridPair p = small_area();
    const Bytes las = file_bytes(p, p.las), los = file_bytes(p, p.los);

    seed_pair(dir, "pair-forward", 0, las, los);
    seed_pair(dir, "pair-reverse", 1, las, los);
    seed_same(dir, "same-forward", 0, las);
    seed_same(dir, "same-reverse", 1, los);
    // The length is taken from the shortened bytes, so the second file still starts where the
    // target looks for it.
    seed_pair(dir, "short-header", 0, file_bytes(p, p.las, GridDamage::short_file), los);
    seed_pair(dir, "truncated-rows", 0, las, file_bytes(p, p.los, GridDamage::truncated_rows));
    seed_pair(dir, "headers-disagree", 0, las,
              file_bytes(p, p.los, GridDamage::none, [](GridHeader& h) { h.RAUX += 1.0f; }));
    seed_same(dir, "too-few-columns", 0,
              file_bytes(p, p.las, GridDamage::none, [](GridHeader& h) { h.NCOL = 5; }));
    seed_same(dir, "negative-spacing", 0,
              file_bytes(p, p.las, GridDamage::none, [](GridHeader& h) { h.XSPACE = -h.XSPACE; }));
    seed_same(dir, "one-row", 1, file_bytes(p, p.las, GridDamage::none, [](GridHeader& h) { h.NROW = 1; }));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The comparison is strict: a node exactly at -90 keeps 1.0, and those east of it are not
    // numbers.
    seed_pair(dir, "not-a-number-node", 0, las, file_bytes(p, [nan](double lon, double) {
                  return lon > -90.0 ? nan : 1.0;
              }));
    // 3.0e38 is below the largest single-precision value, about 3.4e38, so it is still finite as a
    // float.
    seed_pair(dir, "huge-shift", 0, file_bytes(p, [](double, double) { return 3.0e38; }), los);
    return 0;
}
