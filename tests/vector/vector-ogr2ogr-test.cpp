// travok-vector beside a plain ogr2ogr copy of the same dataset: what
// ogr2ogr keeps, travok-vector keeps; and the options an ogr2ogr user types
// mean what they mean there.

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layers.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {
namespace {

// Runs travok-vector on small datasets and checks the result against an ogr2ogr copy, the input
// itself or literal expectations. The parameterised suite makes an input, copies it with ogr2ogr,
// converts it, and compares the two texts that kept_of returns. The other tests share a fixture
// that writes a grid and a two-layer GeoPackage into a new directory for each test; they run the
// tool as a separate process and look at its exit status, its output streams or the dataset it
// wrote. The grid has to be on disk before a conversion, because the runs name it with -g.
const std::string GRID = "grid";

// The numbers fall on both sides of the filters used below: number > 5 leaves lot 7 and well,
// number < 10 leaves corner and lot 7. Changing a name or number here changes those expected
// lists.
const std::vector<FeatureMade> POINTS{
    {"corner", "POINT (-98.5 34.5)", 1}, {"lot 7", "POINT (-99.25 35.75)", 7}, {"well", "POINT (-97 38)", 12}};

// GeoJSON whose features carry ids: on every feature, or as a property of some only.
std::string geojson(const std::string& features) {
    // The features go in as given, so the caller puts the commas between them. The crs member is
    // needed because GeoJSON without one is read as WGS 84, and the note is a member that GeoJSON
    // itself does not define.
    return "{\"type\": \"FeatureCollection\", \"name\": \"parcels\", \"crs\": {\"type\": \"name\", \"properties\": "
           "{\"name\": \"urn:ogc:def:crs:EPSG::4267\"}}, \"note\": \"a member of the county's own\",\n"
           "\"features\": [\n" +
           features + "]}\n";
}
// Here id stands beside properties, where GeoJSON keeps a feature's identifier. Starting at 101
// tells kept ids apart from ids counted afresh from 0 or 1.
const std::string IDS = geojson(
    "{\"type\": \"Feature\", \"id\": 101, \"properties\": {\"name\": \"a\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.5, 34.5]}},\n"
    "{\"type\": \"Feature\", \"id\": 102, \"properties\": {\"name\": \"b\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.6, 34.5]}}\n");
// Here id is an ordinary property that the second feature lacks, so a copy has to keep a value on
// one feature and its absence on the other.
const std::string SOME_IDS = geojson(
    "{\"type\": \"Feature\", \"properties\": {\"id\": 7, \"name\": \"a\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.5, 34.5]}},\n"
    "{\"type\": \"Feature\", \"properties\": {\"name\": \"b\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.6, 34.5]}}\n");

// A GeoPackage with an identifier and a description in gpkg_contents, and
// metadata of the dataset and of its layer in gpkg_metadata.
void write_gpkg_with_metadata(const std::string& path) {
    // The identifier and description are layer creation options, so they can only be given while
    // the layer is made; the metadata items are added afterwards through an update handle.
    write_layers(path, "GPKG",
                 {{"parcels", POINTS, 4267, 1, {"IDENTIFIER=Parcels of 1927", "DESCRIPTION=from the deed books"}}});
    // ASSERT_NE returns from the function it stands in, which therefore has to return void. A
    // failure here ends this function, not the test that called it.
    GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
    ASSERT_NE(ds, nullptr);
    ds->SetMetadataItem("ABSTRACT", "county parcels");
    ds->GetLayerByName("parcels")->SetMetadataItem("SURVEYOR", "the county's office");
    // Closing flushes the metadata to the file, which the ogr2ogr and travok-vector processes open
    // next.
    GDALClose(GDALDataset::ToHandle(ds));
}

// One format to try. The input and output names are relative to the test's directory, and make
// writes the input there. The what text becomes part of the test's name, so it has to be unique
// and hold only letters, digits and underscores.
struct KeptCase {
    std::string what, input, format, output;
    std::function<void(const TempDir&, const std::string&)> make;
    // What ogr2ogr loses here and travok-vector keeps: compared with the input.
    bool as_input = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name when a case fails;
// without it the message would show the struct's raw bytes.
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }

class VectorKeeps : public ::testing::TestWithParam<KeptCase> {};

// The reference and the conversion start from the same input file, and kept_of turns each result
// into text, so a difference shows up as a plain string comparison.
TEST_P(VectorKeeps, WhatAPlainOgr2ogrCopyKeeps) {
    const KeptCase& c = GetParam();
    TempDir dir;
    write_test_grid(dir, GRID);
    c.make(dir, c.input);
    // Under the same name, since formats of one layer a file name the layer after the file.
    std::filesystem::create_directory(dir.file("ref"));
    // For example, output out.tab is compared with ref/out.tab, while the shapefile case is
    // compared with in.shp and needs no ogr2ogr run.
    const std::string ref = c.as_input ? c.input : "ref/" + c.output;
    if (!c.as_input) {
        // ogr2ogr takes the destination before the source; travok-vector below takes the input
        // first.
        const ProcessResult copy = run_ogr2ogr(dir, {"-f", c.format, ref, c.input});
        ASSERT_EQ(copy.status, 0) << copy.err;
    }
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-f", c.format, c.input, c.output});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = kept_of(dir.file(c.output)), want = kept_of(dir.file(ref));
    // With the input as reference the layers are named after different files, out and in, so the
    // first "layer out " (10 characters) is renamed before comparing. If that text is absent, find
    // gives npos and replace throws, which fails the test.
    if (c.as_input) got.replace(got.find("layer out "), 10, "layer in ");
    EXPECT_EQ(got, want);
}

void write_text(const TempDir& dir, const std::string& name, const std::string& text) { dir.write(name, text); }

// The last argument names each test after its what text, as in
// Ogr2ogr/VectorKeeps.WhatAPlainOgr2ogrCopyKeeps/geojson_ids. The makers receive the bare input
// name: write_text takes it with the directory, the others turn it into a path with d.file.
INSTANTIATE_TEST_SUITE_P(
    Ogr2ogr, VectorKeeps,
    ::testing::Values(
        KeptCase{"geojson_ids", "in.geojson", "GeoJSON", "out.geojson",
                 [](const TempDir& d, const std::string& n) { write_text(d, n, IDS); }},
        KeptCase{"geojsonseq_ids", "in.geojson", "GeoJSONSeq", "out.geojsonl",
                 [](const TempDir& d, const std::string& n) { write_text(d, n, IDS); }},
        KeptCase{"some_ids_geojson", "in.geojson", "GeoJSON", "out.geojson",
                 [](const TempDir& d, const std::string& n) { write_text(d, n, SOME_IDS); }},
        KeptCase{"some_ids_gpkg", "in.geojson", "GPKG", "out.gpkg",
                 [](const TempDir& d, const std::string& n) { write_text(d, n, SOME_IDS); }},
        KeptCase{"gpkg_metadata", "in.gpkg", "GPKG", "out.gpkg",
                 [](const TempDir& d, const std::string& n) { write_gpkg_with_metadata(d.file(n)); }},
        KeptCase{"utf8_shapefile", "in.shp", "ESRI Shapefile", "out.shp",
                 [](const TempDir& d, const std::string& n) {
                     // 東京 and Ł lie outside Latin-1, so the names match only if the output
                     // shapefile is written in an encoding that holds them.
                     write_layers(d.file(n), "ESRI Shapefile",
                                  {{"in", {{"Zürich – 東京", "POINT (-98 35)", 1}, {"Łódź", "POINT (-99 36)", 2}}, 4267, 1,
                                    {"ENCODING=UTF-8"}}});
                 },
                 true},
        KeptCase{"mapinfo_tab", "in.gpkg", "MapInfo File", "out.tab",
                 [](const TempDir& d, const std::string& n) { write_layers(d.file(n), "GPKG", {{"pts", POINTS}}); }},
        KeptCase{"xlsx", "in.gpkg", "XLSX", "out.xlsx",
                 [](const TempDir& d, const std::string& n) { write_layers(d.file(n), "GPKG", {{"pts", POINTS}}); }},
        KeptCase{"openfilegdb", "in.gpkg", "OpenFileGDB", "out.gdb",
                 [](const TempDir& d, const std::string& n) {
                     write_layers(d.file(n), "GPKG", {{"pts", POINTS, 4267, 1}});
                 }},
        KeptCase{"dxf", "in.gpkg", "DXF", "out.dxf",
                 [](const TempDir& d, const std::string& n) { write_layers(d.file(n), "GPKG", {{"pts", POINTS}}); }},
        KeptCase{"gpx", "in.gpkg", "GPX", "out.gpx",
                 [](const TempDir& d, const std::string& n) {
                     write_layers(d.file(n), "GPKG", {{"pts", POINTS, 4267, 1}});
                 }}),
    [](const auto& info) { return info.param.what; });

// Two layers of NAD 27 points, for the options that choose what is read.
class VectorOptions : public ::testing::Test {
protected:
    // Runs before each test, so no test sees another's output. The rivers numbers 3 and 20 also
    // straddle the filter number > 5, which leaves only brook.
    VectorOptions() {
        write_test_grid(dir, GRID);
        write_layers(dir.file("two.gpkg"), "GPKG",
                     {{"roads", POINTS}, {"rivers", {{"creek", "POINT (-100 33)", 3}, {"brook", "POINT (-101 32)", 20}}}});
    }
    // Puts the options between the fixed arguments and the file names: {"-l", "rivers"} runs -q -g
    // grid -l rivers two.gpkg out.gpkg. It uses EXPECT because ASSERT cannot stand in a function
    // that returns a value; after a failed run the caller gets an empty list. Repeated calls write
    // over the same default output.
    std::vector<LayerRead> run_ok(const std::vector<std::string>& options, const std::string& output = "out.gpkg") {
        std::vector<std::string> args{"-q", "-g", GRID};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"two.gpkg", output});
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.status == 0 ? read_layers(dir.file(output)) : std::vector<LayerRead>{};
    }
    TempDir dir;
};

// Each layer as "name: feature, feature (field, field)".
std::vector<std::string> summary(const std::vector<LayerRead>& layers) {
    // A layer becomes one line, such as "roads: corner lot 7 well (name, number)". Order counts
    // for layers, features and fields alike, and a layer with no features reads "roads: (name,
    // number)".
    std::vector<std::string> out;
    for (const LayerRead& l : layers) {
        std::string line = l.name + ":";
        for (const FeatureRead& f : l.features) line += " " + f.name;
        line += " (";
        for (std::size_t k = 0; k < l.fields.size(); ++k) line += (k ? ", " : "") + l.fields[k];
        out.push_back(line + ")");
    }
    return out;
}

TEST_F(VectorOptions, LayersFeaturesFieldsAndNamesAsOgr2ogrChoosesThem) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> layers;
    };
    // The expected order is part of the check: -l rivers -l roads puts rivers first, and -select
    // number,name turns the fields round. Without -nln, the SQLITE query's layer is called SELECT.
    const std::vector<Case> cases{
        {{}, {"roads: corner lot 7 well (name, number)", "rivers: creek brook (name, number)"}},
        {{"-l", "rivers"}, {"rivers: creek brook (name, number)"}},
        {{"-l", "rivers", "-l", "roads"}, {"rivers: creek brook (name, number)", "roads: corner lot 7 well (name, number)"}},
        {{"-where", "number > 5"}, {"roads: lot 7 well (name, number)", "rivers: brook (name, number)"}},
        {{"-l", "roads", "-select", "number,name"}, {"roads: corner lot 7 well (number, name)"}},
        {{"-l", "roads", "-nln", "streets"}, {"streets: corner lot 7 well (name, number)"}},
        {{"-sql", "SELECT * FROM roads WHERE number < 10", "-nln", "picked"}, {"picked: corner lot 7 (name, number)"}},
        {{"-sql", "SELECT * FROM rivers WHERE name LIKE 'b%'", "-dialect", "SQLITE"}, {"SELECT: brook (name, number)"}},
    };
    for (const Case& c : cases) {
        const std::vector<LayerRead> got = run_ok(c.options);
        // The message joins the first two options, so a case has to have either none or at least
        // two.
        EXPECT_EQ(summary(got), c.layers) << (c.options.empty() ? "" : c.options[0] + " " + c.options[1]);
        // EPSG 4269 is geographic NAD 83: whatever was chosen, the output has to be labelled with
        // the new datum.
        for (const LayerRead& l : got) EXPECT_EQ(l.epsg, 4269) << l.name;
    }
}

TEST_F(VectorOptions, WrongChoicesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string words;
    };
    // Status 1 goes with a layer or field that two.gpkg lacks, status 2 with options that cannot
    // stand as given or together.
    const std::vector<Case> cases{
        {{"-l", "lakes"}, 1, "-l lakes: two.gpkg has no such layer (its layers: 'roads', 'rivers')"},
        {{"-l", "roads", "-l", "roads"}, 2, "-l roads is given twice"},
        {{"-nln", "all"}, 2, "-nln names one output layer, and 2 layers are read: choose one with -l"},
        {{"-where", "no_such_field = 1"}, 1, "WHERE no_such_field = 1"},
        {{"-l", "roads", "-select", "name,depth"}, 1, "-select: layer 'roads' has no field 'depth'"},
        {{"-sql", "SELECT * FROM roads", "-l", "roads"}, 2, "-sql and -l cannot be given together"},
        {{"-dialect", "SQLITE"}, 2, "-dialect needs -sql"},
        {{"-lco", "DESCRIPTION"}, 2, "-lco DESCRIPTION: NAME=VALUE is needed"},
        {{"-q", "-progress"}, 2, "-q and -progress cannot be given together"},
    };
    for (const Case& c : cases) {
        // The arguments are built by hand because run_ok expects status 0.
        std::vector<std::string> args{"-g", GRID};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"two.gpkg", "out.gpkg"});
        const ProcessResult r = run_vector(dir, args);
        EXPECT_EQ(r.status, c.status) << c.words << ": " << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // The cases share one output name, so a case that did write the file would make the later
        // ones fail here too.
        EXPECT_FALSE(dir.exists("out.gpkg")) << c.words;
    }
}

// -lco, -dsco and --config reach the output's making, -oo the input's opening.
TEST_F(VectorOptions, CreationOpenAndConfigurationOptionsReachTheLibrary) {
    // Each option leaves a trace to look up: DESCRIPTION in gpkg_contents,
    // ADD_GPKG_OGR_CONTENTS=NO as a table that is not made, and OGR_CURRENT_DATE as a fixed
    // last_change in place of the clock's time. For -doo the check is that the run succeeds.
    run_ok({"-l", "roads", "-lco", "DESCRIPTION=set by -lco", "-dsco", "ADD_GPKG_OGR_CONTENTS=NO", "--config",
            "OGR_CURRENT_DATE", "2000-01-02T03:04:05.000Z", "-doo", "LIST_ALL_TABLES=NO"});
    // The tool ran in a process of its own; this process needs its own drivers registered before
    // it can open the file.
    GDALAllRegister();
    GDALDataset* ds = GDALDataset::Open(dir.file("out.gpkg").c_str(), GDAL_OF_VECTOR);
    ASSERT_NE(ds, nullptr);
    // Gives the first row with its fields joined by "|", or an empty string when the query fails
    // or finds nothing. The SQLITE dialect reaches the GeoPackage's system tables. The feature is
    // destroyed at the end of the if, before its result set is released.
    const auto first_row = [&](const char* sql) {
        OGRLayer* rows = ds->ExecuteSQL(sql, nullptr, "SQLITE");
        std::string row;
        if (rows == nullptr) return row;
        if (std::unique_ptr<OGRFeature> f(rows->GetNextFeature()); f)
            for (int k = 0; k < f->GetFieldCount(); ++k) row += (k ? "|" : "") + std::string(f->GetFieldAsString(k));
        ds->ReleaseResultSet(rows);
        return row;
    };
    // The time given to --config comes back in OGR's own notation, with +00 for UTC.
    EXPECT_EQ(first_row("SELECT description, last_change FROM gpkg_contents WHERE table_name = 'roads'"),
              "set by -lco|2000/01/02 03:04:05+00");
    EXPECT_EQ(first_row("SELECT COUNT(*) AS n FROM sqlite_master WHERE name = 'gpkg_ogr_contents'"), "0");
    GDALClose(GDALDataset::ToHandle(ds));

    // The library's word on an option names the output, not where it is made.
    const ProcessResult odd = run_vector(dir, {"-q", "-g", GRID, "-l", "roads", "-lco", "NO_SUCH=1", "two.gpkg", "odd.gpkg"});
    ASSERT_EQ(odd.status, 0) << odd.err;
    // Comparing the whole text also shows that the warning is the only thing printed, and that -q
    // does not silence it.
    EXPECT_EQ(odd.err, "travok-vector: warning: dataset odd.gpkg does not support layer creation option NO_SUCH\n");

    // Plain lon and lat columns become points only when the open options name them, so a vertex in
    // the output shows that -oo arrived.
    dir.write("wells.csv", "name,lon,lat\nwell,-98.5,34.5\n");
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-oo", "X_POSSIBLE_NAMES=lon", "-oo",
                                             "Y_POSSIBLE_NAMES=lat", "wells.csv", "wells.gpkg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<LayerRead> wells = read_layers(dir.file("wells.gpkg"));
    ASSERT_EQ(wells.size(), 1u);
    ASSERT_EQ(wells[0].features.size(), 1u);
    ASSERT_EQ(wells[0].features[0].vertices.size(), 1u);
    // The y of the vertex is a latitude, hence first of the result; the point itself is passed in
    // as longitude, latitude.
    EXPECT_EQ(nine_decimals(wells[0].features[0].vertices[0].y), type2_results(dir, GRID, {{-98.5, 34.5}})[0].first);
}

// - and /vsistdout/ stream the formats that stream; /vsizip/ writes into an archive.
TEST_F(VectorOptions, StandardOutputAndArchives) {
    // The same conversion into an ordinary file, against which the streamed and the zipped GeoJSON
    // are compared.
    const std::vector<LayerRead> file = run_ok({"-l", "roads", "-f", "GeoJSON"}, "roads.geojson");
    struct Case {
        std::string format, output, starts;
    };
    const std::vector<Case> streams{{"GeoJSON", "-", "{\n\"type\": \"FeatureCollection\""},
                                    {"GeoJSONSeq", "/vsistdout/", "{ \"type\": \"Feature\""},
                                    {"CSV", "-", "WKT,name,number\n\"POINT ("}};
    for (const Case& c : streams) {
        const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-l", "roads", "-f", c.format, "two.gpkg", c.output});
        ASSERT_EQ(r.status, 0) << c.format << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts) << r.out;
        // Reading the captured output back as a dataset shows that standard output held a complete
        // document and nothing else.
        dir.write("stream.geojson", r.out);
        if (c.format == "GeoJSON") {
            EXPECT_EQ(summary(read_layers(dir.file("stream.geojson"))), summary(file));
        }
    }
    // A reader that closes the pipe early (head) ends the run quietly with 141, as SIGPIPE would.
    write_layers(dir.file("many.gpkg"), "GPKG", {{"pts", std::vector<FeatureMade>(20000, POINTS[0])}});
    // The binary follows the script and so becomes $0. PIPESTATUS, which is bash's own, gives the
    // status of the tool and not of head; 141 is 128 + 13, the number of SIGPIPE. The 20000 points
    // make more output than a pipe buffers, so the tool is still writing when head leaves.
    const ProcessResult closed = run_process(
        dir, {"/bin/bash", "-c", "\"$0\" -q -g grid -f GeoJSON many.gpkg - | head -c 10 >/dev/null; echo ${PIPESTATUS[0]}",
              TRAVOK_VECTOR_BIN});
    EXPECT_EQ(closed.out, "141\n");
    EXPECT_EQ(closed.err, "");
    const ProcessResult refused = run_vector(dir, {"-g", GRID, "-l", "roads", "-f", "GPKG", "two.gpkg", "-"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("-f GPKG does not stream"), std::string::npos) << refused.err;

    const ProcessResult zip =
        run_vector(dir, {"-q", "-g", GRID, "-l", "roads", "two.gpkg", "/vsizip/" + dir.file("roads.zip") + "/roads.geojson"});
    ASSERT_EQ(zip.status, 0) << zip.err;
    const std::vector<LayerRead> zipped = read_layers("/vsizip/" + dir.file("roads.zip") + "/roads.geojson");
    EXPECT_EQ(summary(zipped), summary(file));
    ASSERT_EQ(zipped.size(), 1u);
    for (std::size_t f = 0; f < zipped[0].features.size(); ++f) {
        // Equality without a tolerance: both files come from the same conversion in the same
        // format, so the coordinates have to agree exactly.
        EXPECT_EQ(zipped[0].features[f].vertices[0].x, file[0].features[f].vertices[0].x);
        EXPECT_EQ(zipped[0].features[f].vertices[0].y, file[0].features[f].vertices[0].y);
    }
    // Its own name again replaces it; another name would lose it, and is refused.
    ASSERT_EQ(run_vector(dir, {"-q", "-g", GRID, "-l", "roads", "two.gpkg", "/vsizip/roads.zip/roads.geojson"}).status, 0);
    // Taken after the replacement and before the refused run, to show that the refusal leaves the
    // archive byte for byte as it was.
    const std::string archive = dir.read("roads.zip");
    const ProcessResult other =
        run_vector(dir, {"-q", "-g", GRID, "-l", "rivers", "two.gpkg", "/vsizip/roads.zip/rivers.geojson"});
    EXPECT_EQ(other.status, 1) << other.err;
    EXPECT_NE(other.err.find("roads.zip holds other files (roads.geojson)"), std::string::npos) << other.err;
    // EXPECT_TRUE keeps the binary content out of the message on failure.
    EXPECT_TRUE(dir.read("roads.zip") == archive);
}

// The bar: with -progress; by default on a terminal once the run takes a
// moment; never with -q, and not where standard error is a file.
TEST_F(VectorOptions, AProgressBarWithProgressOrOnATerminal) {
    const std::string bar = "0...10...20...30...40...50...60...70...80...90...100 - done.";
    // Standard error is captured here and is no terminal, so the bar appears only because
    // -progress asks for it; the next run, without it, shows none.
    const ProcessResult shown = run_vector(dir, {"-progress", "-g", GRID, "two.gpkg", "a.gpkg"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find(bar + "\n"), std::string::npos) << shown.err;
    const ProcessResult plain = run_vector(dir, {"-g", GRID, "two.gpkg", "b.gpkg"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("0..."), std::string::npos) << plain.err;

    // A terminal: the run in a pseudo-terminal of its own.
    std::vector<FeatureMade> many;
    // Longitudes cycle from -97.5 to -101.5; i = 7, for instance, gives -99.5. The large count is
    // there to make the run last long enough for a bar.
    for (int i = 0; i < 200000; ++i) many.push_back({"p", "POINT (-" + std::to_string(97 + i % 5) + ".5 35.5)", i});
    write_layers(dir.file("many.gpkg"), "GPKG", {{"pts", many}});
    const std::string run = std::string(TRAVOK_VECTOR_BIN) + " -g grid many.gpkg ";
    // script runs the command in a pseudo-terminal: -e passes on its exit status, -q drops
    // script's own messages, and /dev/null takes the typescript. Both streams of the tool arrive
    // together in out.
    const ProcessResult quiet = run_process(dir, {"/usr/bin/script", "-qec", run + "-q q.gpkg", "/dev/null"});
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("0..."), std::string::npos) << quiet.out;
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult terminal = run_process(dir, {"/usr/bin/script", "-qec", run + "t.gpkg", "/dev/null"});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    // On a fast machine no bar is expected, so the last check is skipped; the -q check above has
    // been made by then.
    if (took < std::chrono::seconds(1)) GTEST_SKIP() << "the run was over in a moment: no bar is due";
    EXPECT_NE(terminal.out.find(" - done."), std::string::npos) << terminal.out;
}

// One layer of another datum does not block the others: -l chooses them.
TEST_F(VectorOptions, TheNad27LayersOfAMixedDatasetChosenWithL) {
    // The NAD 83 layer stands between the two NAD 27 ones, so choosing old and older has to pass
    // over a layer in the middle.
    write_layers(dir.file("mixed.gpkg"), "GPKG", {{"old", POINTS, 4267}, {"new", POINTS, 4269}, {"older", POINTS, 4267}});
    const ProcessResult r = run_vector(dir, {"-g", GRID, "mixed.gpkg", "out.gpkg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("layer 'new' is already in NAD 83"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("To convert the other layers, choose them with -l LAYER"), std::string::npos) << r.err;
    // Writes to the same name as the refused run, this time naming only the layers that can be
    // converted.
    const ProcessResult chosen = run_vector(dir, {"-q", "-g", GRID, "-l", "old", "-l", "older", "mixed.gpkg", "out.gpkg"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(read_layers(dir.file("out.gpkg")).size(), 2u);
}

}  // namespace
}  // namespace travok::test
