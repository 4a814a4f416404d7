// Writes the seed inputs of the NTv2 target into the folder named on the
// command line: small NTv2 files made by the tests' NTv2 writer, sound and
// damaged (a claim that does not fit, a family of subgrids that is no tree).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/ntv2_fixture.hpp"

namespace {

using namespace travok::test;
using Bytes = std::vector<unsigned char>;

void seed(const std::filesystem::path& dir, const std::string& name, const Bytes& file) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

Ntv2Fixture one(const Subgrid& g) {
    Ntv2Fixture s;
    s.subgrids = {g};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-ntv2-seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    seed(dir, "seconds", ntv2_file(one(telling())));
    Ntv2Fixture big = one(telling());
    big.big_endian = true;
    seed(dir, "big-endian", ntv2_file(big));
    Ntv2Fixture minutes = one(telling(60.0));
    minutes.gs_type = "MINUTES";
    seed(dir, "minutes", ntv2_file(minutes));
    Ntv2Fixture degrees = one(telling(3600.0));
    degrees.gs_type = "DEGREES";
    seed(dir, "degrees", ntv2_file(degrees));
    seed(dir, "family", ntv2_file(family()));

    Ntv2Fixture loop = family();
    loop.subgrids[1].parent = "GRAND";  // TOP inside its own grandchild
    seed(dir, "parent-loop", ntv2_file(loop));
    Ntv2Fixture orphan = family();
    orphan.subgrids[0].parent = "NOBODY";
    seed(dir, "unknown-parent", ntv2_file(orphan));

    Subgrid counted = telling();
    counted.count = 1000000;
    seed(dir, "count-beyond-file", ntv2_file(one(counted)));
    Bytes cut = ntv2_file(one(telling()));
    cut.resize(cut.size() - 40);
    seed(dir, "truncated-nodes", cut);
    Ntv2Fixture orec = one(telling());
    orec.num_orec = 12;
    seed(dir, "overview-of-12", ntv2_file(orec));
    Subgrid flat = telling();
    flat.LAT_INC = 0.0;
    flat.count = 25;
    seed(dir, "zero-spacing", ntv2_file(one(flat)));
    Subgrid nan = telling();
    nan.N_LAT = std::numeric_limits<double>::quiet_NaN();
    nan.count = 75;
    seed(dir, "not-a-number-edge", ntv2_file(one(nan)));
    return 0;
}
