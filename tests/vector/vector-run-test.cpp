// travok-vector converting layers made here, every vertex checked against the
// command line's Type 2 results for the same point.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>

#include "layers.hpp"
#include "support/temp_dir.hpp"
#include "gdal_sanitizers.hpp"

namespace travok::test {
namespace {

// Writes small layers into a temporary folder, runs the converter on them as a separate process,
// and reads its output back to compare it with the input and with the command line's results. The
// feature tables below are shared and constant, while each test makes its own folder, so tests do
// not see each other's files. Within a test the grid and the input have to be written before the
// run, and the output is read after it. Exit statuses carry much of the meaning: 0 for a full
// conversion, 3 when a feature was left out, 1 for a refused run and 2 for a wrong command line.
const std::string GRID = "grid";

// Every kind of geometry in one layer of any geometry type. "partly out" has
// its second vertex south of the grid.
const std::vector<FeatureMade> MIXED{
    {"point", "POINT (-98.123456789 34.5)", 1},
    {"line", "LINESTRING (-100.25 35.125,-99.5 36.000000001,-98.75 36.5)", 2},
    {"holes", "POLYGON ((-101 33,-99 33,-99 35,-101 35,-101 33),(-100.5 33.5,-100 33.5,-100 34,-100.5 33.5))", 3},
    {"multipoint", "MULTIPOINT ((-97.5 38.25),(-97.25 38.5))", 4},
    {"multiline", "MULTILINESTRING ((-102 40,-101.5 40.5),(-102.5 41,-102.25 41.5))", 5},
    {"multipolygon",
     "MULTIPOLYGON (((-103 31,-102 31,-102 32,-103 31)),((-101 31,-100 31,-100 32,-101 31),"
     "(-100.8 31.2,-100.4 31.2,-100.4 31.5,-100.8 31.2)))",
     6},
    {"collection", "GEOMETRYCOLLECTION (POINT (-97 39),LINESTRING (-97.5 39.5,-97.25 39.75))", 7},
    {"empty", "POINT EMPTY", 8},
    {"null", "", 9},
    {"partly out", "LINESTRING (-99 35,-99 29.5,-98 35)", 10},
    {"last", "POINT (-96.000000001 41.999999999)", 11},
};
// A Shapefile takes one kind of geometry, so this list picks the polygon and the multipolygon out
// of MIXED by index. Reordering MIXED would change what is picked, here and where tests use
// MIXED[0], MIXED[1] or MIXED[2]. MIXED must also stay above this line, because objects of one
// source file are initialised in the order they are written.
const std::vector<FeatureMade> POLYGONS{
    MIXED[2],
    MIXED[5],
    {"partly out", "POLYGON ((-99 35,-99 29.5,-98 35,-99 35))", 12},
    {"null", "", 13},
};
// None of these lies outside the grid on purpose: they share a GPKG case with MIXED, which already
// brings the single feature that must fail.
const std::vector<FeatureMade> WITH_Z{
    {"point z", "POINT Z (-98 36 123.5)", 21},
    {"line zm", "LINESTRING ZM (-99 35 10 1,-98.5 35.5 20 2)", 22},
};
// All three are lines with heights and measures, so they fit one Shapefile. In the vertices
// compared, height and measure differ except at 0 0, so swapping the two would show.
const std::vector<FeatureMade> LINES_ZM{
    {"line zm", "LINESTRING ZM (-99 35 10 1,-98.5 35.5 20 2)", 22},
    {"line zm 2", "LINESTRING ZM (-97 37 -5 0.5,-96.5 37.5 -6 0.25,-96.25 37.75 0 0)", 23},
    {"partly out", "LINESTRING ZM (-99 35 1 2,-99 29.5 3 4)", 24},
};
// 2 is the line string code of well-known binary, and 3000 is added for having both Z and M.
constexpr int LINE_ZM = 3002;  // wkbLineStringZM

// One conversion to try. The run gets no -f, so the output's extension has to lead to the format.
// The layers together must hold exactly one feature that does not convert, because the test
// expects status 3 and one feature fewer than was sent.
struct FormatCase {
    std::string driver, input, output;
    std::vector<LayerMade> layers;
    // When false, the feature ids are not compared, and features are matched by name alone.
    bool keeps_fid;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. It makes a failing case show its driver and files rather than raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.driver << ": " << c.input << " to " << c.output; }

// The first match wins, so names must be unique across all the layers of a case. The pointer
// refers into `layers` and lasts only as long as they do. An unknown name gives null, which the
// caller asserts against.
const FeatureMade* feature_named(const std::vector<LayerMade>& layers, const std::string& name) {
    for (const LayerMade& l : layers)
        for (const FeatureMade& f : l.features)
            if (f.name == name) return &f;
    return nullptr;
}

// Checks every feature of `got` against the input and the command line's results.
void expect_converted(const TempDir& dir, const std::vector<LayerMade>& sent, const std::vector<LayerRead>& before,
                      const std::vector<LayerRead>& got, bool keeps_fid) {
    // The input vertices of all layers in one flat list, grown in step with `features`. That
    // shared order is what lets one running index pair each output vertex with its result at the
    // end.
    std::vector<Vertex> positions;
    std::vector<const FeatureRead*> features;
    for (const LayerRead& layer : got) {
        // The output must be labelled NAD 83 even where the input layer was made with code 0, as
        // in the CSV case.
        EXPECT_EQ(layer.epsg, 4269) << layer.name;
        for (const FeatureRead& f : layer.features) {
            const FeatureMade* made = feature_named(sent, f.name);
            // A failed ASSERT returns from this function only, not from the test that called it.
            ASSERT_NE(made, nullptr) << f.name;
            // One vertex outside the grid drops the whole feature; its other vertices must not
            // appear converted.
            EXPECT_NE(f.name, "partly out");
            EXPECT_EQ(f.number, made->number) << f.name;
            // As the input holds them: a Shapefile turns its rings as it stores them.
            std::vector<Vertex> given;
            for (const LayerRead& in : before)
                for (const FeatureRead& g : in.features)
                    if (g.name == f.name) given = g.vertices;
            // Checks the input file itself before anything is concluded from it: "holes" has a
            // ring of 5 and a ring of 4, so 9 vertices must have been stored. Null features have
            // no text to parse and count as 0.
            EXPECT_EQ(given.size(), made->wkt.empty() ? 0 : vertices_of(made->wkt).size()) << f.name;
            // Has to stop here on a mismatch, since the loop below indexes both lists up to the
            // input's size.
            ASSERT_EQ(f.vertices.size(), given.size()) << f.name;
            if (made->wkt.empty()) {
                // A missing geometry must stay missing and not turn into an empty one, which is a
                // different value in these formats.
                EXPECT_TRUE(f.null_geometry) << f.name;
            } else if (made->wkt.ends_with("EMPTY")) {
                EXPECT_TRUE(f.null_geometry || f.empty) << f.name;  // GeoJSON has no empty point
            } else {
                EXPECT_TRUE(!f.null_geometry && !f.empty) << f.name;
            }
            for (std::size_t k = 0; k < given.size(); ++k) {
                // Heights and measures pass through untouched, so they are compared exactly and
                // with the input. The horizontal position is left to the command line's results
                // below.
                EXPECT_EQ(f.vertices[k].z, given[k].z) << f.name;
                EXPECT_EQ(f.vertices[k].m, given[k].m) << f.name;
            }
            positions.insert(positions.end(), given.begin(), given.end());
            features.push_back(&f);
            if (!keeps_fid) continue;
            for (const LayerRead& in : before)
                for (const FeatureRead& g : in.features)
                    if (g.name == f.name) {
                        EXPECT_EQ(f.fid, g.fid) << f.name;
                    }
        }
    }
    // One call for all the positions, so the result at index k belongs to the k-th vertex
    // collected above.
    const auto expected = type2_results(dir, GRID, positions);
    std::size_t k = 0;
    for (const FeatureRead* f : features) {
        for (const Vertex& v : f->vertices) {
            // Compared as text with nine decimals, so a difference in the last printed digit
            // fails.
            EXPECT_EQ(nine_decimals(v.y), expected[k].first) << f->name << " vertex " << k;
            // The results count longitude positive to the west, so the sign is turned first: a
            // vertex at -98.5 is compared as 98.5.
            EXPECT_EQ(nine_decimals(-v.x), expected[k].second) << f->name << " vertex " << k;
            ++k;
        }
    }
}

class VectorFormats : public ::testing::TestWithParam<FormatCase> {};

// Runs once for each FormatCase. The counts are checked before the vertices, so a lost or doubled
// feature is reported as such.
TEST_P(VectorFormats, EveryVertexIsTheCommandLinesType2Result) {
    const FormatCase& c = GetParam();
    TempDir dir;
    write_test_grid(dir, GRID);
    write_layers(dir.file(c.input), c.driver, c.layers);
    const ProcessResult r = run_vector(dir, {"-g", GRID, c.input, c.output});
    EXPECT_EQ(r.status, 3) << r.err;
    // The feature left out is named with its layer, its id and the first vertex that did not convert.
    EXPECT_NE(r.err.find(", feature "), std::string::npos) << r.err;
    // Every "partly out" feature used here has its second vertex at -99 29.5, so one wording
    // serves all the formats.
    EXPECT_NE(r.err.find(" (latitude 29.5, longitude -99) out of bounds; left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 feature not converted"), std::string::npos) << r.err;
    const std::vector<LayerRead> got = read_layers(dir.file(c.output));
    ASSERT_EQ(got.size(), c.layers.size());
    std::size_t written = 0;
    for (const LayerRead& l : got) written += l.features.size();
    std::size_t sent = 0;
    for (const LayerMade& l : c.layers) sent += l.features.size();
    // For the GPKG case 11 and 2 features are sent, 13 in all, and 12 must be written.
    EXPECT_EQ(written, sent - 1);
    expect_converted(dir, c.layers, read_layers(dir.file(c.input)), got, c.keeps_fid);
}

// The third value of a layer is its EPSG code, with 0 for none, and the fourth its geometry type.
// Test names join the index, the first two letters of the input and the output's extension, such
// as 0_ingpkg: GoogleTest wants unique names of letters, digits and underscores, so the dots must
// go.
INSTANTIATE_TEST_SUITE_P(
    Formats, VectorFormats,
    ::testing::Values(FormatCase{"GPKG", "in.gpkg", "out.gpkg", {{"mixed", MIXED}, {"z3d", WITH_Z}}, true},
                      FormatCase{"ESRI Shapefile", "in.shp", "out.shp", {{"in", POLYGONS, 4267, 3}}, false},
                      FormatCase{"ESRI Shapefile", "zm.shp", "out.shp", {{"zm", LINES_ZM, 4267, LINE_ZM}, }, false},
                      FormatCase{"GeoJSON", "in.geojson", "out.geojson", {{"mixed", MIXED}}, false},
                      FormatCase{"CSV", "in.csv", "out.csv", {{"in", MIXED, 0}}, false}),
    [](const auto& info) { return std::to_string(info.index) + "_" + info.param.input.substr(0, 2) +
                                  info.param.output.substr(4); });

// Every way of naming the areas converts with the same pair, its NTv2 copy included.
TEST(VectorAreas, ListsDefaultsAndGridNamesAllConvertWithThePair) {
    TempDir dir;
    write_test_grid(dir, GRID);
    // The pair used when neither -g nor -a is given. It must give the same shifts as GRID, or the
    // last of the ways below would differ from the reference.
    write_test_grid(dir, "conus");
    write_layers(dir.file("in.gpkg"), "GPKG", {{"mixed", {MIXED[1], MIXED[2]}}});
    // An area list with a single line: the area's title, then the grid it uses.
    dir.write("list.par", "A test area   grid\n");
    ASSERT_EQ(run_process(dir, {TRAVOK_GRID_BIN, "to-ntv2", GRID, "grid.gsb"}).status, 0);
    const ProcessResult first = run_vector(dir, {"-q", "-g", GRID, "in.gpkg", "ref.gpkg"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The reference is converted with the plain grid name; every other way is held against it
    // rather than against the command line.
    const std::vector<LayerRead> ref = read_layers(dir.file("ref.gpkg"));
    const std::vector<std::vector<std::string>> ways{
        {"-g", "grid.las"}, {"-g", "grid.los"}, {"-g", "grid.gsb"}, {"-a", "list.par"}, {}};
    for (const auto& way : ways) {
        std::vector<std::string> args{"-q"};
        args.insert(args.end(), way.begin(), way.end());
        // The file names go after the options. Each pass writes over the out.gpkg of the pass
        // before, so the status is asserted before the file is read.
        args.insert(args.end(), {"in.gpkg", "out.gpkg"});
        const ProcessResult r = run_vector(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<LayerRead> got = read_layers(dir.file("out.gpkg"));
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].features.size(), ref[0].features.size());
        for (std::size_t f = 0; f < got[0].features.size(); ++f)
            for (std::size_t k = 0; k < got[0].features[f].vertices.size(); ++k) {
                // Exact equality of doubles, with no rounding: the NTv2 copy has to give the very
                // same positions as the pair.
                EXPECT_EQ(got[0].features[f].vertices[k].x, ref[0].features[f].vertices[k].x);
                EXPECT_EQ(got[0].features[f].vertices[k].y, ref[0].features[f].vertices[k].y);
            }
    }
    // With no list and no default pair in the working folder there is nothing to convert with.
    std::remove(dir.file("conus.las").c_str());
    // Both files of the default pair are gone now, while grid.las and grid.los are still there.
    // The run must fail all the same, since a pair that was not named is not a default.
    std::remove(dir.file("conus.los").c_str());
    const ProcessResult none = run_vector(dir, {"in.gpkg", "none.gpkg"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no grid area opens"), std::string::npos) << none.err;
    EXPECT_FALSE(dir.exists("none.gpkg"));
}

// Converting to NAD 83 and back gives every vertex within the inverse's
// stopping rule: the forward image of the result is within 1e-9 degree of
// the NAD 83 position it came from.
TEST(VectorRoundTrip, BackToNad27WithinTheStoppingRule) {
    TempDir dir;
    write_test_grid(dir, GRID);
    // A copy, because MIXED is constant and shared with the other tests.
    std::vector<FeatureMade> inside(MIXED);
    // "last" lies so near the grid's corner that its NAD 83 position may be outside it.
    std::erase_if(inside, [](const FeatureMade& f) { return f.name == "partly out" || f.name == "last"; });
    write_layers(dir.file("in.gpkg"), "GPKG", {{"mixed", inside}});
    // Three runs in a chain, each reading the file the one before wrote: NAD 27 to NAD 83, back
    // with -r, and forward again. The last gives the forward image that the stopping rule speaks
    // of.
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "in.gpkg", "83.gpkg"}).status, 0);
    const ProcessResult back = run_vector(dir, {"-q", "-r", "-g", GRID, "83.gpkg", "27.gpkg"});
    ASSERT_EQ(back.status, 0) << back.err;
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "27.gpkg", "83again.gpkg"}).status, 0);
    const auto given = read_layers(dir.file("in.gpkg")), nad83 = read_layers(dir.file("83.gpkg"));
    const auto nad27 = read_layers(dir.file("27.gpkg")), again = read_layers(dir.file("83again.gpkg"));
    ASSERT_EQ(nad27[0].epsg, 4267);
    // Counts the vertices compared, so that the test cannot pass on empty layers. The features
    // kept hold 34 by their text.
    std::size_t vertices = 0;
    for (std::size_t f = 0; f < given[0].features.size(); ++f) {
        const auto& a = given[0].features[f].vertices;
        ASSERT_EQ(nad27[0].features[f].vertices.size(), a.size());
        for (std::size_t k = 0; k < a.size(); ++k, ++vertices) {
            // Features are paired by position in the layer, which relies on each run keeping their
            // number and order.
            const Vertex& p83 = nad83[0].features[f].vertices[k];
            const Vertex& image = again[0].features[f].vertices[k];
            // The rule bounds the forward image, so 1e-9 applies here. The NAD 27 position itself
            // is allowed twice that below, because it is not what the rule measures.
            EXPECT_LE(std::abs(image.x - p83.x), 1e-9);
            EXPECT_LE(std::abs(image.y - p83.y), 1e-9);
            EXPECT_LE(std::abs(nad27[0].features[f].vertices[k].x - a[k].x), 2e-9);
            EXPECT_LE(std::abs(nad27[0].features[f].vertices[k].y - a[k].y), 2e-9);
        }
    }
    EXPECT_GT(vertices, 20u);
    // The way back is the command line's own: its Type 2 results to the last decimal.
    std::vector<Vertex> positions;
    for (const auto& f : nad83[0].features) positions.insert(positions.end(), f.vertices.begin(), f.vertices.end());
    // The last argument asks for the way back, from the NAD 83 positions that the reverse run was
    // given.
    const auto expected = type2_results(dir, GRID, positions, true);
    std::size_t k = 0;
    for (const auto& f : nad27[0].features)
        for (const Vertex& v : f.vertices) {
            // The command line reads the nine decimals it was given; at nine
            // decimals the input is the NAD 83 position to within 5e-10 degree.
            EXPECT_NEAR(std::stod(expected[k].first), v.y, 2e-9);
            EXPECT_NEAR(-std::stod(expected[k].second), v.x, 2e-9);
            ++k;
        }
}

// --keep-failed writes the features that do not convert unchanged into a layer of their own.
TEST(VectorFailed, KeptUnchangedInALayerOfTheirOwn) {
    // The first three strings set up the run; the next two say in which file and under which layer
    // name the failed feature must be found.
    struct Case {
        std::string driver, input, output, failed_layer_file, failed_layer, message;
        std::vector<FeatureMade> features;
    };
    // Where the output cannot take a second layer, the message names the file the failed layer went to.
    const std::vector<Case> cases{
        {"GPKG", "in.gpkg", "out.gpkg", "out.gpkg", "mixed_failed", "written unchanged to mixed_failed\n", MIXED},
        {"ESRI Shapefile", "in.shp", "out.shp", "out_failed.shp", "out_failed",
         "written unchanged to out_failed\n", POLYGONS},
        {"GeoJSON", "in.geojson", "out.geojson", "out_failed.geojson", "mixed_failed",
         "written unchanged to mixed_failed in out_failed.geojson\n", MIXED},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_test_grid(dir, GRID);
        write_layers(dir.file(c.input), c.driver, {{"mixed", c.features}});
        const ProcessResult r = run_vector(dir, {"--keep-failed", "-g", GRID, c.input, c.output});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const std::vector<LayerRead> got = read_layers(dir.file(c.failed_layer_file));
        // Points into `got`, which has to outlive it. It stays null when no layer has the expected
        // name.
        const LayerRead* failed = nullptr;
        for (const LayerRead& l : got)
            if (l.name == c.failed_layer) failed = &l;
        ASSERT_NE(failed, nullptr) << c.driver;
        // These coordinates were not converted, so the layer must keep the NAD 27 code; labelled
        // 4269 they would be read as positions they are not.
        EXPECT_EQ(failed->epsg, 4267) << c.driver;
        ASSERT_EQ(failed->features.size(), 1u) << c.driver;
        const FeatureRead& f = failed->features[0];
        EXPECT_EQ(f.name, "partly out");
        // As the input holds it: a Shapefile turns its rings as it stores them.
        std::vector<Vertex> given;
        const std::vector<LayerRead> input = read_layers(dir.file(c.input));
        for (const FeatureRead& in : input[0].features)
            if (in.name == "partly out") given = in.vertices;
        ASSERT_EQ(f.vertices.size(), given.size());
        for (std::size_t k = 0; k < given.size(); ++k) {
            // Unchanged means equal to the last bit, so there is no tolerance.
            EXPECT_EQ(f.vertices[k].x, given[k].x);
            EXPECT_EQ(f.vertices[k].y, given[k].y);
        }
    }
}

// A layer is converted only from the datum the run starts from, in latitudes and longitudes.
TEST(VectorSystems, OnlyTheSourceDatumInLatitudesAndLongitudes) {
    struct Case {
        int epsg;
        bool reverse;
        int status;
        std::string words;
    };
    // Code 0 makes a layer without a coordinate system: it is accepted with a notice and taken to
    // be in the datum the run starts from, which -r switches. 4326 comes twice in the forward
    // direction to check two parts of the message, and the code in the suggested command follows
    // the direction: 4267 forward, 4269 with -r.
    const std::vector<Case> cases{
        {4269, false, 1, "is already in NAD 83"},
        {4267, true, 1, "is already in NAD 27"},
        {32614, false, 1, "on the datum WGS 1984, not NAD 27"},  // WGS 84 / UTM zone 14N
        {4326, false, 1, "is in WGS 84, which is not NAD 27"},
        {4326, false, 1, "ogr2ogr -a_srs EPSG:4267 NAMED.gpkg INPUT"},
        {4326, true, 1, "ogr2ogr -a_srs EPSG:4269 NAMED.gpkg INPUT"},
        {0, false, 0, "has no coordinate system: taken as NAD 27"},
        {0, true, 0, "has no coordinate system: taken as NAD 83"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_test_grid(dir, GRID);
        write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", {MIXED[0]}, c.epsg}});
        std::vector<std::string> args{"-g", GRID, "in.gpkg", "out.gpkg"};
        // Put in front, so that the option stays ahead of the file names.
        if (c.reverse) args.insert(args.begin(), "-r");
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, c.status) << c.epsg << ": " << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << c.epsg << ": " << r.err;
        // The output must exist exactly when the run succeeds; a refused layer may not leave an
        // empty file.
        EXPECT_EQ(dir.exists("out.gpkg"), c.status == 0) << c.epsg;
    }
}

// Field types, values and the domains the fields refer to come through as they were.
TEST(VectorFields, TypesValuesAndDomainsKept) {
    TempDir dir;
    write_test_grid(dir, GRID);
    {
        // Needed before the driver is looked up by name, since this test calls the library
        // directly. Registering again does no harm.
        GDALAllRegister();
        // Zero sizes and no pixel type make a dataset for vector layers only.
        GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            dir.file("in.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        ASSERT_NE(ds, nullptr);
        // The domain owns its codes and frees them as the library's own strings.
        std::vector<OGRCodedValue> codes{{CPLStrdup("1"), CPLStrdup("paved")}, {CPLStrdup("2"), CPLStrdup("gravel")}};
        std::string why;
        // Added before the field that refers to it by name. The codes are moved in, so `codes` is
        // not to be used afterwards.
        ASSERT_TRUE(ds->AddFieldDomain(
            std::make_unique<OGRCodedFieldDomain>("surface", "road surface", OFTInteger, OFSTNone, std::move(codes)),
            why))
            << why;
        OGRSpatialReference srs;
        srs.importFromEPSG(4267);
        OGRLayer* layer = ds->CreateLayer("roads", &srs, wkbLineString, nullptr);
        OGRFieldDefn surface("surface", OFTInteger);
        surface.SetDomainName("surface");
        OGRFieldDefn length("length", OFTReal), big("big", OFTInteger64), built("built", OFTDate);
        for (OGRFieldDefn* f : {&surface, &length, &big, &built}) ASSERT_EQ(layer->CreateField(f), OGRERR_NONE);
        // Built from the layer's definition, so it has to come after the fields are created;
        // otherwise it would have no place for their values.
        OGRFeature f(layer->GetLayerDefn());
        f.SetField("surface", 2);
        f.SetField("length", 1234.5678);
        // 2 to the power 40 is 1099511627776, too large for 32 bits, so a field narrowed on the
        // way would show.
        f.SetField("big", static_cast<GIntBig>(1) << 40);
        f.SetField("built", 1927, 6, 30);
        OGRGeometry* g = nullptr;
        OGRGeometryFactory::createFromWkt("LINESTRING (-99 35,-98 36)", nullptr, &g);
        // The feature takes ownership of the geometry, so it must not be freed here.
        f.SetGeometryDirectly(g);
        ASSERT_EQ(layer->CreateFeature(&f), OGRERR_NONE);
        // Closing writes out what the library still holds in memory. The converter is another
        // process and has to find the file complete.
        GDALClose(GDALDataset::ToHandle(ds));
    }
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "in.gpkg", "out.gpkg"});
    ASSERT_EQ(r.status, 0) << r.err;
    GDALDataset* ds = GDALDataset::Open(dir.file("out.gpkg").c_str(), GDAL_OF_VECTOR);
    ASSERT_NE(ds, nullptr);
    const OGRFieldDomain* domain = ds->GetFieldDomain("surface");
    ASSERT_NE(domain, nullptr);
    EXPECT_EQ(domain->GetDomainType(), OFDT_CODED);
    OGRLayer* layer = ds->GetLayerByName("roads");
    ASSERT_NE(layer, nullptr);
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    EXPECT_EQ(defn->GetFieldDefn(defn->GetFieldIndex("surface"))->GetDomainName(), "surface");
    EXPECT_EQ(defn->GetFieldDefn(defn->GetFieldIndex("length"))->GetType(), OFTReal);
    EXPECT_EQ(defn->GetFieldDefn(defn->GetFieldIndex("big"))->GetType(), OFTInteger64);
    EXPECT_EQ(defn->GetFieldDefn(defn->GetFieldIndex("built"))->GetType(), OFTDate);
    // The caller owns the feature that is returned, hence the unique_ptr.
    std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFieldAsInteger("surface"), 2);
    EXPECT_EQ(f->GetFieldAsDouble("length"), 1234.5678);
    EXPECT_EQ(f->GetFieldAsInteger64("big"), static_cast<GIntBig>(1) << 40);
    EXPECT_STREQ(f->GetFieldAsString("built"), "1927/06/30");
    GDALClose(GDALDataset::ToHandle(ds));
}

// A layer whose positions give the latitude first, read with its own axis
// order (a GML file of EPSG:4267, whose axes are latitude, longitude) and as
// the layer library turns it: each vertex the command line's result either way.
TEST(VectorAxes, ALayerReadLatitudeFirstConvertsEachVertexAsTheCommandLine) {
    TempDir dir;
    write_test_grid(dir, GRID);
    // The URN form of the name calls for the axis order of the EPSG definition, here latitude
    // first; the coordinates in the file are written to match.
    const std::string srs = " srsName=\"urn:ogc:def:crs:EPSG::4267\"";
    const auto member = [&](int id, const std::string& geometry, const std::string& name) {
        return "<gml:featureMember><ogr:wells gml:id=\"wells." + std::to_string(id) + "\"><ogr:geometryProperty>" +
               geometry + "</ogr:geometryProperty><ogr:name>" + name + "</ogr:name><ogr:number>" +
               std::to_string(id) + "</ogr:number></ogr:wells></gml:featureMember>\n";
    };
    dir.write("wells.gml",
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<ogr:FeatureCollection xmlns:ogr=\"http://ogr.maptools.org/\" "
              "xmlns:gml=\"http://www.opengis.net/gml\">\n" +
                  member(1, "<gml:Point" + srs + "><gml:pos>34.5 -98.123456789</gml:pos></gml:Point>", "point") +
                  member(2, "<gml:LineString" + srs + "><gml:posList>35.125 -100.25 36.000000001 -99.5 38.25 -97.5" +
                                "</gml:posList></gml:LineString>", "line") +
                  "</ogr:FeatureCollection>\n");
    // The same four positions with longitude first, in file order: "34.5 -98.123456789" becomes
    // {-98.123456789, 34.5}. The results are computed once and serve both readings.
    const std::vector<Vertex> given{{-98.123456789, 34.5}, {-100.25, 35.125}, {-99.5, 36.000000001}, {-97.5, 38.25}};
    const auto expected = type2_results(dir, GRID, given);
    // NO hands over the coordinates as the file has them, YES swaps them while reading. Were the
    // order mistaken in either case, -98.1 would be taken for a latitude.
    for (const std::string order : {"INVERT_AXIS_ORDER_IF_LAT_LONG=NO", "INVERT_AXIS_ORDER_IF_LAT_LONG=YES"}) {
        const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-oo", order, "wells.gml", "out.geojson"});
        ASSERT_EQ(r.status, 0) << order << ": " << r.err;
        const std::vector<LayerRead> got = read_layers(dir.file("out.geojson"));
        ASSERT_EQ(got.size(), 1u);
        // The vertices of the point and the line in one list, to run parallel to `given`.
        std::vector<Vertex> vertices;
        for (const FeatureRead& f : got[0].features) vertices.insert(vertices.end(), f.vertices.begin(), f.vertices.end());
        ASSERT_EQ(vertices.size(), given.size()) << order;
        for (std::size_t k = 0; k < given.size(); ++k) {
            EXPECT_EQ(nine_decimals(vertices[k].y), expected[k].first) << order << " vertex " << k;
            EXPECT_EQ(nine_decimals(-vertices[k].x), expected[k].second) << order << " vertex " << k;
        }
    }
    // Reading it writes nothing beside it (the library would keep its schema in a .gfs file).
    EXPECT_FALSE(dir.exists("wells.gfs"));
}

// Status 2 is kept for command lines that cannot be carried out as written, apart from the status
// 1 of runs refused because of their data.
TEST(VectorUsage, WrongCommandLinesEndWithStatus2) {
    TempDir dir;
    write_test_grid(dir, GRID);
    write_layers(dir.file("in.gpkg"), "GPKG", {{"pts", {MIXED[0]}}});
    // In turn: no output, two ways of naming the areas at once, an extension that leads to no
    // format, a format that does not exist, and an unknown option.
    const std::vector<std::vector<std::string>> wrong{
        {"in.gpkg"},
        {"-g", GRID, "-a", "list.par", "in.gpkg", "out.gpkg"},
        {"-g", GRID, "in.gpkg", "out.unknown-extension"},
        {"-g", GRID, "-f", "NoSuchFormat", "in.gpkg", "out.gpkg"},
        {"--no-such-option", "in.gpkg", "out.gpkg"},
    };
    for (const auto& args : wrong) {
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_FALSE(dir.exists("out.gpkg"));
    }
    // -f names the format whatever the extension.
    const ProcessResult named = run_vector(dir, {"-q", "-g", GRID, "-f", "GeoJSON", "in.gpkg", "out.txt"});
    EXPECT_EQ(named.status, 0) << named.err;
    // The extension .txt says nothing of the format, so the content is checked to be GeoJSON.
    EXPECT_NE(dir.read("out.txt").find("\"FeatureCollection\""), std::string::npos);
}

}  // namespace
}  // namespace travok::test
