// travok-vector on projected layers: every vertex against PROJ's own pipeline
// for the same job (the inverse projection, hgridshift on the NTv2 copy of
// the pair, the forward projection), run by ogr2ogr; the output's system;
// the counterpart of a zone on the other datum; heights.

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "layers.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {
namespace {

// The contiguous states, as the benchmark makes them.
void write_conus(const TempDir& dir) {
    ASSERT_EQ(run_process(dir, {TRAVOK_GRID_BIN, "synth", "conus", "--origin", "-131,20", "--spacing", "0.25,0.25",
                                "--size", "273,121"})
                  .status,
              0);
    ASSERT_EQ(run_process(dir, {TRAVOK_GRID_BIN, "to-ntv2", "conus", "conus.gsb"}).status, 0);
}

// A program of the layer library, found on PATH, with the peer kept off the network.
ProcessResult run_tool(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "PROJ_NETWORK=OFF"});
    return run_process(dir, args);
}

std::string epsg_of(const TempDir& dir, const std::string& dataset) {
    const ProcessResult r = run_tool(dir, {"gdalsrsinfo", "-o", "epsg", dataset});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("EPSG:");
    return at == std::string::npos ? r.out : r.out.substr(at, r.out.find_first_of(" \n", at) - at);
}

// Every vertex of the one layer of `got` within `tolerance` of the same vertex of `want`.
void expect_near(const std::vector<LayerRead>& got, const std::vector<LayerRead>& want, double tolerance,
                 const std::string& what) {
    ASSERT_EQ(got.size(), 1u) << what;
    ASSERT_EQ(want.size(), 1u) << what;
    ASSERT_EQ(got[0].features.size(), want[0].features.size()) << what;
    for (std::size_t f = 0; f < got[0].features.size(); ++f) {
        const auto& a = got[0].features[f].vertices;
        const auto& b = want[0].features[f].vertices;
        ASSERT_EQ(a.size(), b.size()) << what << ", " << got[0].features[f].name;
        for (std::size_t k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k].x, b[k].x, tolerance) << what << ", " << got[0].features[f].name << " vertex " << k;
            EXPECT_NEAR(a[k].y, b[k].y, tolerance) << what << ", " << got[0].features[f].name << " vertex " << k;
        }
    }
}

// Features around a centre, in the system's units: every part kind, a height on the point.
std::vector<FeatureMade> around(double cx, double cy, double unit, bool polygons_only) {
    const double d = 2000.0 / unit;  // 2 km
    auto xy = [&](double dx, double dy) { return std::to_string(cx + dx * d) + " " + std::to_string(cy + dy * d); };
    auto square = [&](double ox, double oy, double s) {
        return "(" + xy(ox - s, oy - s) + "," + xy(ox + s, oy - s) + "," + xy(ox + s, oy + s) + "," +
               xy(ox - s, oy + s) + "," + xy(ox - s, oy - s) + ")";
    };
    std::vector<FeatureMade> f{
        {"holes", "POLYGON (" + square(0, 0, 2) + "," + square(0.5, 0.5, 0.5) + ")", 1},
        {"multi", "MULTIPOLYGON ((" + square(-5, 3, 1) + "),(" + square(4, -6, 1.5) + "))", 2},
    };
    if (polygons_only) return f;
    f.push_back({"point z", "POINT Z (" + xy(1, 1) + " 123.25)", 3});
    f.push_back({"line", "LINESTRING (" + xy(-20, -20) + "," + xy(0, 3) + "," + xy(25, 1) + ")", 4});
    return f;
}

struct Zone {
    int epsg;
    std::string proj;  // the projection as PROJ's own definition of the system gives it
    double cx, cy, unit;  // a centre inside the grid; metres per unit
};

const Zone UTM27{26715, "+proj=utm +zone=15 +ellps=clrk66", 500000, 3800000, 1.0};
const Zone UTM83{26915, "+proj=utm +zone=15 +ellps=GRS80", 500000, 3800000, 1.0};
const double FTUS = 1200.0 / 3937.0;
const Zone TEXAS27{32040,
                   "+proj=lcc +lat_0=27.8333333333333 +lon_0=-99 +lat_1=28.3833333333333 +lat_2=30.2833333333333 "
                   "+x_0=609601.219202438 +y_0=0 +ellps=clrk66 +units=us-ft",
                   2500000, 500000, FTUS};
const Zone TEXAS83{2278,
                   "+proj=lcc +lat_0=27.8333333333333 +lon_0=-99 +lat_1=30.2833333333333 +lat_2=28.3833333333333 "
                   "+x_0=600000 +y_0=3999999.9998984 +ellps=GRS80 +units=us-ft",
                   2400000, 13500000, FTUS};

struct PipelineCase {
    Zone from, to;
    bool reverse;
    std::string driver, input, output;
};

void PrintTo(const PipelineCase& c, std::ostream* os) {
    *os << "EPSG:" << c.from.epsg << " to EPSG:" << c.to.epsg << ", " << c.driver;
}

class ProjectedLayers : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(ProjectedLayers, WithinAMillimetreOfThePeersPipelineInTheCounterpartZone) {
    const PipelineCase& c = GetParam();
    TempDir dir;
    write_conus(dir);
    const bool shapefile = c.driver == "ESRI Shapefile";
    const std::vector<FeatureMade> features = around(c.from.cx, c.from.cy, c.from.unit, shapefile);
    write_layers(dir.file(c.input), c.driver, {{"parcels", features, c.from.epsg, shapefile ? 3 : 0}});
    std::vector<std::string> args{"-q", "-g", "conus", c.input, c.output};
    if (c.reverse) args.insert(args.begin(), "-r");
    const ProcessResult r = run_vector(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(epsg_of(dir, c.output), "EPSG:" + std::to_string(c.to.epsg));

    const std::string shift = c.reverse ? "+step +inv +proj=hgridshift +grids=./conus.gsb"
                                        : "+step +proj=hgridshift +grids=./conus.gsb";
    const std::string pipeline = "+proj=pipeline +step +inv " + c.from.proj + " " + shift + " +step " + c.to.proj;
    const std::string from = "EPSG:" + std::to_string(c.from.epsg), to = "EPSG:" + std::to_string(c.to.epsg);
    const ProcessResult peer = run_tool(dir, {"ogr2ogr", "-s_srs", from, "-t_srs", to, "-ct", pipeline, "peer.gpkg",
                                              c.input});
    ASSERT_EQ(peer.status, 0) << peer.err;

    const auto given = read_layers(dir.file(c.input)), got = read_layers(dir.file(c.output));
    expect_near(got, read_layers(dir.file("peer.gpkg")), 0.001 / c.to.unit, "the peer's pipeline");
    ASSERT_EQ(got[0].features.size(), features.size());
    std::size_t vertices = 0;
    for (std::size_t f = 0; f < features.size(); ++f)
        for (std::size_t k = 0; k < got[0].features[f].vertices.size(); ++k, ++vertices)
            EXPECT_EQ(got[0].features[f].vertices[k].z, given[0].features[f].vertices[k].z) << "heights unchanged";
    EXPECT_GT(vertices, 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ProjectedLayers,
    ::testing::Values(PipelineCase{UTM27, UTM83, false, "GPKG", "in.gpkg", "out.gpkg"},
                      PipelineCase{UTM83, UTM27, true, "GPKG", "in.gpkg", "out.gpkg"},
                      PipelineCase{TEXAS27, TEXAS83, false, "GPKG", "in.gpkg", "out.gpkg"},
                      PipelineCase{TEXAS83, TEXAS27, true, "GPKG", "in.gpkg", "out.gpkg"},
                      PipelineCase{UTM27, UTM83, false, "ESRI Shapefile", "in.shp", "out.shp"},
                      PipelineCase{UTM83, UTM27, true, "ESRI Shapefile", "in.shp", "out.shp"},
                      PipelineCase{TEXAS27, TEXAS83, false, "ESRI Shapefile", "in.shp", "out.shp"},
                      PipelineCase{TEXAS83, TEXAS27, true, "ESRI Shapefile", "in.shp", "out.shp"}),
    [](const auto& info) {
        return std::to_string(info.param.from.epsg) + "_to_" + std::to_string(info.param.to.epsg) + "_" +
               info.param.output.substr(4);
    });

// -t_srs and -s_srs: a projected layer to latitudes and longitudes, latitudes
// and longitudes to a zone, a layer without a system, and one whose system is wrong.
TEST(ProjectedSystems, NamedSourcesAndTargetsAgreeWithThePeer) {
    struct Case {
        int layer_epsg;
        std::vector<std::string> options;
        std::string from, to, pipeline;
        double unit;  // metres per unit of the output, about
    };
    const std::string shift = " +step +proj=hgridshift +grids=./conus.gsb";
    // The peer's pipeline takes and gives latitudes and longitudes in the order of their system's axes.
    const std::string degrees_in = "+step +proj=axisswap +order=2,1 +step +proj=unitconvert +xy_in=deg +xy_out=rad";
    const std::string degrees_out = " +step +proj=unitconvert +xy_in=rad +xy_out=deg +step +proj=axisswap +order=2,1";
    const std::vector<Case> cases{
        {26715, {"-t_srs", "EPSG:4269"}, "EPSG:26715", "EPSG:4269",
         "+step +inv " + UTM27.proj + shift + degrees_out, 111000.0},
        {4267, {"-t_srs", "EPSG:26915"}, "EPSG:4267", "EPSG:26915", degrees_in + shift + " +step " + UTM83.proj, 1.0},
        {0, {"-s_srs", "EPSG:26715"}, "EPSG:26715", "EPSG:26915",
         "+step +inv " + UTM27.proj + shift + " +step " + UTM83.proj, 1.0},
        {4326, {"-s_srs", "EPSG:26715", "-t_srs", "+proj=utm +zone=15 +datum=NAD83 +units=us-ft"}, "EPSG:26715",
         "+proj=utm +zone=15 +datum=NAD83 +units=us-ft",
         "+step +inv " + UTM27.proj + shift + " +step " + UTM83.proj + " +units=us-ft", FTUS},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_conus(dir);
        // The layer holds the numbers of its true system, whatever it says it is.
        const bool degrees = c.from == "EPSG:4267";
        write_layers(dir.file("in.gpkg"), "GPKG",
                     {{"parcels", degrees ? around(-93.0, 34.3, 111000.0, false) : around(500000, 3800000, 1.0, false),
                       c.layer_epsg}});
        std::vector<std::string> args{"-q", "-g", "conus"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.gpkg", "out.gpkg"});
        const ProcessResult r = run_vector(dir, args);
        ASSERT_EQ(r.status, 0) << c.to << ": " << r.err;
        const ProcessResult peer = run_tool(
            dir, {"ogr2ogr", "-s_srs", c.from, "-t_srs", c.to, "-ct", "+proj=pipeline " + c.pipeline, "peer.gpkg",
                  "in.gpkg"});
        ASSERT_EQ(peer.status, 0) << peer.err;
        if (c.to.starts_with("EPSG:")) {
            EXPECT_EQ(epsg_of(dir, "out.gpkg"), c.to);
        }
        expect_near(read_layers(dir.file("out.gpkg")), read_layers(dir.file("peer.gpkg")), 0.001 / c.unit, c.to);
    }
}

// A layer that gives latitude first keeps doing so when it goes into a zone:
// the same positions as the layer that gives longitude first.
TEST(ProjectedSystems, LatitudeFirstIntoAZone) {
    TempDir dir;
    write_conus(dir);
    write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", around(-98.5, 34.25, 111000.0, false), 4267}});
    // GML 3 writes latitude first; read without turning the axes round.
    ASSERT_EQ(run_tool(dir, {"ogr2ogr", "-f", "GML", "-dsco", "FORMAT=GML3", "in.gml", "in.gpkg"}).status, 0);
    const ProcessResult a = run_vector(dir, {"-q", "-g", "conus", "-t_srs", "EPSG:26914", "in.gpkg", "a.gpkg"});
    const ProcessResult b = run_vector(dir, {"-q", "-g", "conus", "-t_srs", "EPSG:26914", "-oo",
                                             "INVERT_AXIS_ORDER_IF_LAT_LONG=NO", "in.gml", "b.gpkg"});
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    expect_near(read_layers(dir.file("b.gpkg")), read_layers(dir.file("a.gpkg")), 0.0, "latitude first");
}

// A copy of PROJ's database holding a second "NAD83 / UTM zone 15N", for a
// zone with two counterparts.
void write_database_with_twin(const TempDir& dir) {
    const char* const drivers[] = {"SQLite", nullptr};
    GDALAllRegister();
    std::string db;
    const CPLStringList paths(OSRGetPROJSearchPaths());
    for (int i = 0; i < paths.size() && db.empty(); ++i) {
        const std::string name = std::string(paths[i]) + "/proj.db";
        if (VSIStatBufL st; VSIStatL(name.c_str(), &st) == 0) db = name;
    }
    ASSERT_FALSE(db.empty()) << "PROJ's database is not found";
    ASSERT_EQ(CPLCopyFile(dir.file("proj.db").c_str(), db.c_str()), 0);
    GDALDataset* ds = GDALDataset::Open(dir.file("proj.db").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers);
    ASSERT_NE(ds, nullptr);
    ds->ExecuteSQL("INSERT INTO projected_crs SELECT auth_name, '990915', name, description, "
                   "coordinate_system_auth_name, coordinate_system_code, geodetic_crs_auth_name, geodetic_crs_code, "
                   "conversion_auth_name, conversion_code, text_definition, deprecated FROM projected_crs "
                   "WHERE auth_name = 'EPSG' AND code = '26915'",
                   nullptr, nullptr);
    GDALClose(GDALDataset::ToHandle(ds));
}

// Without -t_srs a projected layer goes to the system of the other datum with
// its zone's name and unit, and to none where PROJ's database has not one such.
TEST(Counterparts, TheSameZoneAndUnitOnTheOtherDatumOrARefusalListingTheCandidates) {
    struct Case {
        int epsg;
        double x, y;
        std::vector<std::string> options;
        int status;
        std::string words;  // status 0: the output's code; else in the message
    };
    const std::vector<Case> cases{
        {26715, 500000, 3800000, {}, 0, "EPSG:26915"},
        {26915, 500000, 3800000, {"-r"}, 0, "EPSG:26715"},
        {26714, 500000, 3800000, {}, 0, "EPSG:26914"},
        {32040, 2500000, 500000, {}, 0, "EPSG:2278"},  // US survey feet to the NAD 83 zone in US survey feet
        {2278, 2400000, 13500000, {"-r"}, 0, "EPSG:32040"},
        {32037, 2000000, 300000, {}, 0, "EPSG:2275"},  // Texas North
        // In metres, the NAD 83 zone has no NAD 27 counterpart; the one in US survey feet is named.
        {32140, 700000, 4100000, {"-r"}, 1,
         "PROJ's database holds no NAD 27 system of the zone \"Texas South Central\" in that unit, only "
         "EPSG:32040 \"NAD27 / Texas South Central\" (US survey foot); name the target system with -t_srs"},
        {26748, 500000, 500000, {}, 1,
         "only EPSG:2222 \"NAD83 / Arizona East (ft)\" (foot), EPSG:26948 \"NAD83 / Arizona East\" (metre)"},
        {26799, 4000000, 4000000, {}, 1,
         "holds no NAD 83 system of the zone \"California zone VII\" in that unit; name the target system with -t_srs"},
        // A target is named only on the datum converted to.
        {26715, 500000, 3800000, {"-t_srs", "EPSG:32615"}, 1,
         "-t_srs EPSG:32615 (WGS 84 / UTM zone 15N) is on the datum WGS 1984, not NAD 83"},
        {26915, 500000, 3800000, {"-r", "-t_srs", "EPSG:26915"}, 1,
         "-t_srs EPSG:26915 (NAD83 / UTM zone 15N) is on the datum North American Datum 1983, not NAD 27"},
        {26715, 500000, 3800000, {"-t_srs", "EPSG:2278+5702"}, 1, "heights are not converted"},
        {26715, 500000, 3800000, {"-t_srs", "not a system"}, 2, "-t_srs not a system: not a coordinate system"},
        // A projected layer on the datum converted to, or on another.
        {26915, 500000, 3800000, {}, 1,
         "is already in NAD 83 (NAD83 / UTM zone 15N); with -r it is converted to NAD 27"},
        {3745, 500000, 3800000, {}, 1,
         "is in NAD83(HARN) / UTM zone 15N, on the datum NAD83 High Accuracy Reference Network, not NAD 27"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_conus(dir);
        const std::string at = std::to_string(c.x) + " " + std::to_string(c.y);
        write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", {{"p", "POINT (" + at + ")", 1}}, c.epsg}});
        std::vector<std::string> args{"-q", "-g", "conus"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"in.gpkg", "out.gpkg"});
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, c.status) << c.epsg << ": " << r.err;
        if (c.status == 0) {
            EXPECT_EQ(epsg_of(dir, "out.gpkg"), c.words) << c.epsg;
        } else {
            EXPECT_NE(r.err.find(c.words), std::string::npos) << c.epsg << ": " << r.err;
            EXPECT_FALSE(dir.exists("out.gpkg")) << c.epsg;
        }
    }

    TempDir dir;
    write_conus(dir);
    write_database_with_twin(dir);
    write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", {{"p", "POINT (500000 3800000)", 1}}, 26715}});
    const ProcessResult r = run_process(dir, {"/usr/bin/env", "PROJ_DATA=" + dir.path(), "PROJ_LIB=" + dir.path(),
                                              TRAVOK_VECTOR_BIN, "-g", "conus", "in.gpkg", "out.gpkg"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("more than one NAD 83 system of the zone \"UTM zone 15N\" in that unit: EPSG:26915 "
                         "\"NAD83 / UTM zone 15N\" (metre), EPSG:990915 \"NAD83 / UTM zone 15N\" (metre); "
                         "name the target system with -t_srs"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(dir.exists("out.gpkg"));
}

// A compound system keeps its vertical part, and standard error says once
// that heights were not converted.
TEST(ProjectedHeights, TheVerticalSystemKeptAndToldOnce) {
    TempDir dir;
    write_conus(dir);
    // NAD27 / Texas North + NGVD29 height (ftUS), in two layers.
    const std::vector<FeatureMade> points{{"a", "POINT Z (2000000 300000 1234.5)", 1},
                                          {"b", "LINESTRING Z (2010000 310000 -3,2020000 305000 7.25)", 2}};
    write_layers(dir.file("in.gpkg"), "GPKG", {{"one", points, 7407}, {"two", points, 7407}});
    const ProcessResult r = run_vector(dir, {"-q", "-g", "conus", "in.gpkg", "out.gpkg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string told = "travok-vector: heights are not converted: layer 'one' keeps its vertical system "
                             "NGVD29 height (ftUS)\n";
    EXPECT_EQ(r.err, told);
    GDALAllRegister();
    GDALDataset* ds = GDALDataset::Open(dir.file("out.gpkg").c_str(), GDAL_OF_VECTOR);
    ASSERT_NE(ds, nullptr);
    for (OGRLayer* layer : ds->GetLayers()) {
        const OGRSpatialReference* srs = layer->GetSpatialRef();
        ASSERT_NE(srs, nullptr);
        EXPECT_TRUE(srs->IsCompound()) << layer->GetName();
        EXPECT_STREQ(srs->GetAuthorityCode("PROJCS"), "2275") << layer->GetName();
        EXPECT_STREQ(srs->GetAuthorityCode("VERT_CS"), "5702") << layer->GetName();
    }
    GDALClose(GDALDataset::ToHandle(ds));
    const auto given = read_layers(dir.file("in.gpkg")), got = read_layers(dir.file("out.gpkg"));
    for (std::size_t l = 0; l < 2; ++l)
        for (std::size_t f = 0; f < 2; ++f)
            for (std::size_t k = 0; k < given[l].features[f].vertices.size(); ++k) {
                EXPECT_EQ(got[l].features[f].vertices[k].z, given[l].features[f].vertices[k].z);
                EXPECT_NE(got[l].features[f].vertices[k].y, given[l].features[f].vertices[k].y);
            }
}

// A projected vertex out of the grid is refused as any other: named by its
// own position and its latitude and longitude, the feature left out or kept
// unchanged in the layer's own system.
TEST(ProjectedFailed, NamedByItsPositionAndKeptInItsOwnSystem) {
    TempDir dir;
    write_conus(dir);
    write_layers(dir.file("in.gpkg"), "GPKG",
                 {{"roads",
                   {{"in", "POINT (500000 3800000)", 1}, {"south", "LINESTRING (500000 3800000,500000 1000000)", 2}},
                   26715}});
    const ProcessResult r = run_vector(dir, {"-q", "--keep-failed", "-g", "conus", "in.gpkg", "out.gpkg"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("layer 'roads', feature 2: vertex 2 (x 500000, y 1000000; latitude 9.04"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(") out of bounds; written unchanged to roads_failed"), std::string::npos)
        << r.err;
    for (const LayerRead& l : read_layers(dir.file("out.gpkg"))) {
        EXPECT_EQ(l.epsg, l.name == "roads" ? 26915 : 26715) << l.name;
        ASSERT_EQ(l.features.size(), 1u) << l.name;
        if (l.name == "roads_failed") {
            EXPECT_EQ(l.features[0].vertices[1].y, 1000000.0);
        }
    }
}

}  // namespace
}  // namespace travok::test
