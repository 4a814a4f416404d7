// travok-vector beside a plain ogr2ogr copy of the same dataset: what
// ogr2ogr keeps, travok-vector keeps; and the options an ogr2ogr user types
// mean what they mean there.

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "layers.hpp"
#include "support/temp_dir.hpp"
#include "tsan_gdal.hpp"

namespace travok::test {
namespace {

const std::string GRID = "grid";

const std::vector<FeatureMade> POINTS{
    {"corner", "POINT (-98.5 34.5)", 1}, {"lot 7", "POINT (-99.25 35.75)", 7}, {"well", "POINT (-97 38)", 12}};

// GeoJSON whose features carry ids: on every feature, or as a property of some only.
std::string geojson(const std::string& features) {
    return "{\"type\": \"FeatureCollection\", \"name\": \"parcels\", \"crs\": {\"type\": \"name\", \"properties\": "
           "{\"name\": \"urn:ogc:def:crs:EPSG::4267\"}}, \"note\": \"a member of the county's own\",\n"
           "\"features\": [\n" +
           features + "]}\n";
}
const std::string IDS = geojson(
    "{\"type\": \"Feature\", \"id\": 101, \"properties\": {\"name\": \"a\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.5, 34.5]}},\n"
    "{\"type\": \"Feature\", \"id\": 102, \"properties\": {\"name\": \"b\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.6, 34.5]}}\n");
const std::string SOME_IDS = geojson(
    "{\"type\": \"Feature\", \"properties\": {\"id\": 7, \"name\": \"a\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.5, 34.5]}},\n"
    "{\"type\": \"Feature\", \"properties\": {\"name\": \"b\"}, \"geometry\": {\"type\": \"Point\", "
    "\"coordinates\": [-98.6, 34.5]}}\n");

// A GeoPackage with an identifier and a description in gpkg_contents, and
// metadata of the dataset and of its layer in gpkg_metadata.
void write_gpkg_with_metadata(const std::string& path) {
    write_layers(path, "GPKG",
                 {{"parcels", POINTS, 4267, 1, {"IDENTIFIER=Parcels of 1927", "DESCRIPTION=from the deed books"}}});
    GDALDataset* ds = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE);
    ASSERT_NE(ds, nullptr);
    ds->SetMetadataItem("ABSTRACT", "county parcels");
    ds->GetLayerByName("parcels")->SetMetadataItem("SURVEYOR", "the county's office");
    GDALClose(GDALDataset::ToHandle(ds));
}

struct KeptCase {
    std::string what, input, format, output;
    std::function<void(const TempDir&, const std::string&)> make;
    // What ogr2ogr loses here and travok-vector keeps: compared with the input.
    bool as_input = false;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.what; }

class VectorKeeps : public ::testing::TestWithParam<KeptCase> {};

TEST_P(VectorKeeps, WhatAPlainOgr2ogrCopyKeeps) {
    const KeptCase& c = GetParam();
    TempDir dir;
    write_test_grid(dir, GRID);
    c.make(dir, c.input);
    // Under the same name, since formats of one layer a file name the layer after the file.
    std::filesystem::create_directory(dir.file("ref"));
    const std::string ref = c.as_input ? c.input : "ref/" + c.output;
    if (!c.as_input) {
        const ProcessResult copy = run_ogr2ogr(dir, {"-f", c.format, ref, c.input});
        ASSERT_EQ(copy.status, 0) << copy.err;
    }
    const ProcessResult r = run_vector(dir, {"-q", "-g", GRID, "-f", c.format, c.input, c.output});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got = kept_of(dir.file(c.output)), want = kept_of(dir.file(ref));
    if (c.as_input) got.replace(got.find("layer out "), 10, "layer in ");
    EXPECT_EQ(got, want);
}

void write_text(const TempDir& dir, const std::string& name, const std::string& text) { dir.write(name, text); }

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

}  // namespace
}  // namespace travok::test
