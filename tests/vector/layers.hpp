#pragma once
// Layers the tests of travok-vector make and read back through the layer
// library, and the built programs they run.

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace travok::test {

// One feature as a test writes it: a name (the field "name"), a geometry as
// WKT (empty: a null geometry) and a number that must come back as it went.
struct FeatureMade {
    std::string name;
    std::string wkt;
    long long number = 0;
};

struct LayerMade {
    std::string name;
    std::vector<FeatureMade> features;
    int epsg = 4267;  // 0: no coordinate system
    int geometry_type = 0;  // an OGRwkbGeometryType; 0: any
    std::vector<std::string> options = {};  // the layer's creation options, NAME=VALUE
};

// Writes a dataset of the layers with the named driver ("GPKG", "ESRI Shapefile", "GeoJSON", "CSV").
void write_layers(const std::string& path, const std::string& driver, const std::vector<LayerMade>& layers);

// One vertex: longitude as x, latitude as y, and Z and M where the geometry has them.
struct Vertex {
    double x = 0, y = 0, z = 0, m = 0;
};

struct FeatureRead {
    long long fid = 0;
    std::string name;
    long long number = 0;
    bool null_geometry = true, empty = false;
    bool has_z = false, has_m = false;
    std::vector<Vertex> vertices;  // in the order of the geometry's parts
};

struct LayerRead {
    std::string name;
    std::vector<std::string> fields;  // the field names, in order
    int epsg = 0;  // of the geometry field; 0 when none or not known
    std::vector<FeatureRead> features;
};

// Every layer of a dataset (CSV files opened with their WKT column as the geometry).
std::vector<LayerRead> read_layers(const std::string& path);
// What a dataset keeps besides its positions, as text to compare: its
// metadata; each layer's name, metadata, fields (name and type) and each
// feature's id and values; for a GeoPackage also the identifier and
// description of gpkg_contents and the rows of gpkg_metadata and
// gpkg_metadata_reference.
std::string kept_of(const std::string& path);

// ogr2ogr (the layer library's own tool) run in the folder.
ProcessResult run_ogr2ogr(const TempDir& dir, const std::vector<std::string>& args);

// The vertices of a WKT geometry.
std::vector<Vertex> vertices_of(const std::string& wkt);

// A synthetic pair (made-up shifts of the size of real ones) as BASE.las/.los
// in the folder, over 104 W to 96 W and 30 N to 42 N.
void write_test_grid(const TempDir& dir, const std::string& base);

// travok-vector run in the folder.
ProcessResult run_vector(const TempDir& dir, const std::vector<std::string>& args);

// The command line's Type 2 results for these positions (degrees, longitude
// east-positive) on the pair BASE: the latitude and the longitude as it
// prints them (longitude positive west), one pair of texts a position, in
// order; an empty pair where it converts none.
std::vector<std::pair<std::string, std::string>> type2_results(const TempDir& dir, const std::string& base,
                                                                const std::vector<Vertex>& positions,
                                                                bool reverse = false);

// A latitude or a longitude as the Type 2 results print it: nine decimals.
std::string nine_decimals(double degrees);

}  // namespace travok::test
