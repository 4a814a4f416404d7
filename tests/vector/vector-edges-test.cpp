// travok-vector on the edges of an NTv2 file, against the peer's hgridshift
// on the same file; and a longitude kept in 0 to 360 degrees in a layer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layers.hpp"
#include "support/peer.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {
namespace {

// The vertices on the file's edges convert as the peer converts them, and
// the pair the file was made from leaves them out: a pair holds only the
// inside of its edges. A longitude past 180 degrees comes back in its range.
TEST(VectorEdges, AnNtv2FileHoldsItsEdgesAsThePeersHgridshift) {
    if (cct_path().empty()) GTEST_SKIP() << "cct is not installed (Debian package proj-bin)";
    TempDir dir;
    write_test_grid(dir, "grid");  // 104 W to 96 W, 30 N to 42 N
    ASSERT_EQ(run_process(dir, {TRAVOK_GRID_BIN, "to-ntv2", "grid", "grid.gsb"}).status, 0);
    struct Case {
        const char* name;
        double lon, lat;
        bool inside;  // strictly inside the pair's edges
    };
    const Case cases[] = {{"west edge", -104, 35, false},  {"east edge", -96, 35, false},
                          {"south edge", -100, 30, false}, {"north edge", -100, 42, false},
                          {"corner", -104, 30, false},     {"inside", -101.3, 36.2, true},
                          {"0 to 360", 258.7, 36.2, true}};
    LayerMade layer{"points", {}};
    std::vector<std::pair<double, double>> pts;
    for (const Case& c : cases) {
        layer.features.push_back({c.name, "POINT (" + std::to_string(c.lon) + " " + std::to_string(c.lat) + ")", 0});
        pts.emplace_back(c.lat, c.lon > 180 ? c.lon - 360 : c.lon);
    }
    write_layers(dir.file("in.gpkg"), "GPKG", {layer});
    const auto want = peer_hgridshift(dir, dir.file("grid.gsb"), false, pts);
    ASSERT_EQ(want.size(), pts.size());

    const ProcessResult ntv2 = run_vector(dir, {"-q", "-g", "grid.gsb", "in.gpkg", "ntv2.gpkg"});
    ASSERT_EQ(ntv2.status, 0) << ntv2.err;
    const std::vector<LayerRead> got = read_layers(dir.file("ntv2.gpkg"));
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].features.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Vertex& v = got[0].features[k].vertices.at(0);
        const double back = cases[k].lon > 180 ? 360 : 0;
        EXPECT_NEAR(v.x, want[k].second + back, 1e-9) << cases[k].name;
        EXPECT_NEAR(v.y, want[k].first, 1e-9) << cases[k].name;
    }

    const ProcessResult pair = run_vector(dir, {"-q", "-g", "grid", "in.gpkg", "pair.gpkg"});
    EXPECT_NE(pair.status, 0);
    const std::vector<LayerRead> kept = read_layers(dir.file("pair.gpkg"));
    ASSERT_EQ(kept.size(), 1u);
    std::vector<std::string> names;
    for (const FeatureRead& f : kept[0].features) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"inside", "0 to 360"}));
}

}  // namespace
}  // namespace travok::test
