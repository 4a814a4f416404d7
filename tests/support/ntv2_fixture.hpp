#pragma once
// NTv2 files written by the tests, apart from the reader, so that a mistake in
// the reading is not repeated in the test's writing: any number of subgrids
// with their parents, either byte order, any GS_TYPE, claims that do not fit.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace travok::test {

struct Subgrid {
    std::string name = "TEST", parent = "NONE";
    double S_LAT = 0, N_LAT = 0, E_LONG = 0, W_LONG = 0, LAT_INC = 1, LONG_INC = 1;  // file units, positive west
    std::int32_t count = -1;  // GS_COUNT; -1: columns times rows
    // Node c (from the east edge), r (from the south edge): the two shifts in file units.
    std::function<std::pair<float, float>(int c, int r)> node = [](int, int) { return std::pair{0.0f, 0.0f}; };
};

struct Ntv2Fixture {
    bool big_endian = false;
    std::string gs_type = "SECONDS";
    std::int32_t num_orec = 11, num_srec = 11;
    std::vector<Subgrid> subgrids;
};

int columns_of(const Subgrid& g);
int rows_of(const Subgrid& g);

// The bytes of the file: the overview, each subgrid's header and nodes in
// order, the END record.
std::vector<unsigned char> ntv2_file(const Ntv2Fixture& s);

// 25 columns from 100.5 W to 94.5 W, 3 rows from 30 N to 31 N, in file units
// of `per` arc-seconds. Every node tells its place: the latitude shift
// 1000 r + c, the longitude shift -(2000 r + c) (arc-seconds, c from the east
// edge, r from the south).
Subgrid telling(double per = 1.0);

// A subgrid in seconds whose nodes all hold one shift: `value` north and
// `value` east (-value positive west), so that a result tells which subgrid
// gave it. Edges in degrees, the NTv2 way: longitudes positive west.
Subgrid box(const std::string& name, const std::string& parent, double west, double east, double south, double north,
            double dlon, double dlat, float value);

// A tree of subgrids in an order that is not the tree's: a child (CHILD, 2")
// before its parent (TOP, 1"), a grandchild (GRAND, 3") after a top-level
// subgrid (X/Y, 5", a name no file name may hold), and a second child (SIB, 4").
// Tried finest first: GRAND, CHILD, SIB, TOP, X/Y.
Ntv2Fixture family();

}  // namespace travok::test
