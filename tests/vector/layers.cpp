/*
 * Turns vector datasets and runs of the built programs into plain structs and text that tests can
 * compare. write_layers makes a dataset from described features, a test runs a program on it in a
 * temporary folder, and read_layers or kept_of takes the result apart: the first for geometry and
 * the two test fields, the second for metadata, field types and attribute values. collect flattens
 * geometries for both read_layers and vertices_of, so a file and a WKT text list their vertices in
 * the same order. type2_results gets its positions from the command line program instead, without
 * the layer library.
 */
#include "layers.hpp"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <charconv>
#include <map>
#include <memory>
#include <sstream>

#include "system/grid_writer.hpp"

namespace travok::test {

namespace {

// Closing also writes out what the library still holds, so a dataset made here is complete on disk
// only once its Dataset has gone out of scope.
struct Close {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};
using Dataset = std::unique_ptr<GDALDataset, Close>;

// Appends the vertices depth first, in the order the geometry stores its parts. A polygon gives
// its outer ring before its holes, each ring with its closing vertex: a square with a square hole
// gives 5 + 5 = 10. Null and empty geometries add nothing.
void collect(const OGRGeometry* g, std::vector<Vertex>& out) {
    if (g == nullptr || g->IsEmpty()) return;
    // Flattening drops the Z and M variants of the type, so one test per kind is enough below. A
    // ring reports itself as a line string and ends in the simple curve branch.
    const OGRwkbGeometryType flat = wkbFlatten(g->getGeometryType());
    if (flat == wkbPoint) {
        const OGRPoint* p = g->toPoint();
        out.push_back({p->getX(), p->getY(), p->getZ(), p->getM()});
    } else if (OGR_GT_IsSubClassOf(flat, wkbCurvePolygon)) {
        for (const OGRCurve* ring : *g->toCurvePolygon()) collect(ring, out);
    } else if (OGR_GT_IsSubClassOf(flat, wkbGeometryCollection)) {
        for (const OGRGeometry* part : *g->toGeometryCollection()) collect(part, out);
    } else if (OGR_GT_IsSubClassOf(flat, wkbCompoundCurve)) {
        for (const OGRCurve* c : *g->toCompoundCurve()) collect(c, out);
    } else if (OGR_GT_IsSubClassOf(flat, wkbLineString) || flat == wkbCircularString) {
        const OGRSimpleCurve* c = g->toSimpleCurve();
        for (int i = 0; i < c->getNumPoints(); ++i) out.push_back({c->getX(i), c->getY(i), c->getZ(i), c->getM(i)});
    } else {
        ADD_FAILURE() << "a geometry the test does not take apart: " << g->getGeometryName();
    }
}

}  // namespace

void write_layers(const std::string& path, const std::string& driver, const std::vector<LayerMade>& layers) {
    GDALAllRegister();
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName(driver.c_str());
    ASSERT_NE(d, nullptr) << driver;
    // No raster size, no bands and an unknown pixel type ask the driver for a dataset of vector
    // layers only.
    Dataset ds(d->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds) << path;
    // One transaction: a GeoPackage otherwise commits every feature on its own.
    const bool transaction = ds->StartTransaction(FALSE) == OGRERR_NONE;
    for (const LayerMade& made : layers) {
        OGRSpatialReference srs;
        if (made.epsg != 0) {
            srs.importFromEPSG(made.epsg);
            // EPSG defines systems such as 4267 with latitude first; this keeps x as longitude, as
            // the WKT of the tests has it.
            srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        }
        CPLStringList options;
        // The CSV driver writes no geometry unless told to.
        if (driver == "CSV") options.AddString("GEOMETRY=AS_WKT");
        for (const std::string& o : made.options) options.AddString(o.c_str());
        OGRLayer* layer = ds->CreateLayer(made.name.c_str(), made.epsg != 0 ? &srs : nullptr,
                                          static_cast<OGRwkbGeometryType>(made.geometry_type), options.List());
        ASSERT_NE(layer, nullptr) << made.name;
        OGRFieldDefn name("name", OFTString);
        OGRFieldDefn number("number", OFTInteger64);
        ASSERT_EQ(layer->CreateField(&name), OGRERR_NONE);
        ASSERT_EQ(layer->CreateField(&number), OGRERR_NONE);
        for (const FeatureMade& f : made.features) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("name", f.name.c_str());
            feature.SetField("number", static_cast<GIntBig>(f.number));
            if (!f.wkt.empty()) {
                OGRGeometry* g = nullptr;
                ASSERT_EQ(OGRGeometryFactory::createFromWkt(f.wkt.c_str(), nullptr, &g), OGRERR_NONE) << f.wkt;
                // The feature takes ownership of g, so it is not destroyed here, unlike in
                // vertices_of.
                feature.SetGeometryDirectly(g);
            }
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE) << f.wkt;
        }
    }
    // A driver that refused the transaction has nothing to commit.
    if (transaction) {
        ASSERT_EQ(ds->CommitTransaction(), OGRERR_NONE);
    }
}

std::vector<LayerRead> read_layers(const std::string& path) {
    GDALAllRegister();
    // Without this the WKT column would also be listed among the ordinary fields, and the field
    // names would differ from those written.
    const char* const options[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
    const bool csv = path.ends_with(".csv");
    Dataset ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, csv ? options : nullptr));
    std::vector<LayerRead> layers;
    if (!ds) {
        ADD_FAILURE() << "cannot open " << path;
        return layers;
    }
    for (OGRLayer* layer : ds->GetLayers()) {
        LayerRead read;
        read.name = layer->GetName();
        for (int k = 0; k < layer->GetLayerDefn()->GetFieldCount(); ++k)
            read.fields.emplace_back(layer->GetLayerDefn()->GetFieldDefn(k)->GetNameRef());
        if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
            const char* code = srs->GetAuthorityCode(nullptr);
            read.epsg = code ? std::atoi(code) : 0;
        }
        for (const auto& f : *layer) {
            FeatureRead r;
            r.fid = f->GetFID();
            // The index is negative when a layer lacks the field; the default then stays.
            if (const int k = f->GetFieldIndex("name"); k >= 0) r.name = f->GetFieldAsString(k);
            if (const int k = f->GetFieldIndex("number"); k >= 0) r.number = f->GetFieldAsInteger64(k);
            if (const OGRGeometry* g = f->GetGeometryRef()) {
                // Null and empty are told apart: POINT EMPTY has null_geometry false, empty true
                // and no vertices.
                r.null_geometry = false;
                r.empty = g->IsEmpty();
                r.has_z = g->Is3D();
                r.has_m = g->IsMeasured();
                collect(g, r.vertices);
            }
            read.features.push_back(std::move(r));
        }
        layers.push_back(std::move(read));
    }
    return layers;
}

namespace {

void metadata_of(GDALMajorObject& o, std::ostringstream& out) {
    for (const char* const* item = o.GetMetadata(); item && *item; ++item) out << "  metadata " << *item << '\n';
}

// The rows of a query, a line each.
void rows_of(GDALDataset& ds, const char* sql, std::ostringstream& out) {
    // A query that gives no result set, as when its table does not exist, becomes a line of text.
    // Two datasets that both lack the table thus still compare equal.
    OGRLayer* rows = ds.ExecuteSQL(sql, nullptr, "SQLITE");
    if (rows == nullptr) {
        out << "no rows: " << sql << '\n';
        return;
    }
    for (const auto& f : *rows) {
        out << " ";
        for (int k = 0; k < f->GetFieldCount(); ++k) out << " " << f->GetFieldAsString(k);
        out << '\n';
    }
    // The result set belongs to the dataset and must be given back before the dataset is closed.
    ds.ReleaseResultSet(rows);
}

}  // namespace

std::string kept_of(const std::string& path) {
    GDALAllRegister();
    Dataset ds(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    if (!ds) return "cannot open " + path;
    std::ostringstream out;
    metadata_of(*ds, out);
    for (OGRLayer* layer : ds->GetLayers()) {
        out << "layer " << layer->GetName() << " id column '" << layer->GetFIDColumn() << "'\n";
        metadata_of(*layer, out);
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        for (int k = 0; k < defn->GetFieldCount(); ++k)
            out << "  field " << defn->GetFieldDefn(k)->GetNameRef() << " "
                << OGRFieldDefn::GetFieldTypeName(defn->GetFieldDefn(k)->GetType()) << '\n';
        for (const auto& f : *layer) {
            out << "  feature " << f->GetFID();
            // An unset or null value is written as (null), so it differs from an empty string.
            for (int k = 0; k < f->GetFieldCount(); ++k)
                out << " | " << (f->IsFieldSetAndNotNull(k) ? f->GetFieldAsString(k) : "(null)");
            out << '\n';
        }
    }
    if (std::string_view(ds->GetDriverName()) == "GPKG") {
        out << "gpkg_contents\n";
        // The fixed order keeps the text independent of the order in which rows were stored.
        rows_of(*ds, "SELECT table_name, identifier, description FROM gpkg_contents ORDER BY table_name", out);
        out << "gpkg_metadata\n";
        rows_of(*ds, "SELECT id, md_scope, md_standard_uri, mime_type, metadata FROM gpkg_metadata ORDER BY id", out);
        out << "gpkg_metadata_reference\n";
        rows_of(*ds,
                "SELECT reference_scope, table_name, column_name, row_id_value, md_file_id, md_parent_id "
                "FROM gpkg_metadata_reference ORDER BY md_file_id, table_name",
                out);
    }
    return out.str();
}

ProcessResult run_ogr2ogr(const TempDir& dir, const std::vector<std::string>& args) {
    // env looks ogr2ogr up on PATH.
    std::vector<std::string> argv{"/usr/bin/env", "ogr2ogr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(dir, argv);
}

std::vector<Vertex> vertices_of(const std::string& wkt) {
    std::vector<Vertex> out;
    OGRGeometry* g = nullptr;
    if (OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g) != OGRERR_NONE) {
        ADD_FAILURE() << wkt;
        return out;
    }
    collect(g, out);
    OGRGeometryFactory::destroyGeometry(g);
    return out;
}

void write_test_grid(const TempDir& dir, const std::string& base) {
    GridPair pair;
    pair.lon0 = -104.0;
    pair.lat0 = 30.0;
    pair.dlon = pair.dlat = 0.25;
    // Nodes are counted, not cells: 32 steps of 0.25 lead from -104 to -96, and 48 steps from 30
    // to 42.
    pair.ncol = 33;
    pair.nrow = 49;
    pair.las = synthetic_latitude_shift;
    pair.los = synthetic_longitude_shift;
    write_grid_pair(dir.file(base), pair);
}

ProcessResult run_vector(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{TRAVOK_VECTOR_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(dir, argv);
}

std::string nine_decimals(double degrees) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, degrees, std::chars_format::fixed, 9);
    // to_chars writes no ending zero, so the length comes from r.ptr. The result does not depend
    // on the locale: -93.25 gives "-93.250000000".
    return std::string(buf, r.ptr);
}

std::vector<std::pair<std::string, std::string>> type2_results(const TempDir& dir, const std::string& base,
                                                                const std::vector<Vertex>& positions, bool reverse) {
    std::string stations;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        // Type 2 longitudes are positive west, so the sign is turned. For x -93.25 and y 34.3 the
        // first record is "34.300000000 93.250000000", filled with blanks to 40 columns, then
        // "v0".
        std::string coords = nine_decimals(positions[k].y) + " " + nine_decimals(-positions[k].x);
        coords.resize(40, ' ');
        stations += coords + "v" + std::to_string(k) + "\n";
    }
    dir.write("type2.txt", stations);
    std::vector<std::string> argv{TRAVOK_BIN, "-q", "-f", "2", "-g", base, "type2.txt"};
    if (reverse) argv.insert(argv.begin() + 1, "-r");
    const ProcessResult r = run_process(dir, argv);
    // Status 3 is accepted as well as 0, since a run may leave positions unconverted. Those have
    // no record to read below and keep the empty pair they start with.
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.err;
    std::vector<std::pair<std::string, std::string>> results(positions.size());
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);  // the heading record
    while (std::getline(out, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line.substr(0, 40));
        std::string lat, lon;
        fields >> lat >> lon;
        const std::string name = line.size() > 40 ? line.substr(40) : "";
        // The name carries the index of the position, "v12" for 12, so a left-out record does not
        // shift the later ones. A record without such a name, or with an index beyond the
        // positions, ends in an exception.
        const std::size_t k = std::stoul(name.substr(1));
        results.at(k) = {lat, lon};
    }
    return results;
}

}  // namespace travok::test
