#include "vector_run.hpp"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/stat.h>

#include <travok/travok.hpp>

#include "common/version.hpp"
#include "core/area_list.hpp"
#include "core/geotiff.hpp"
#include "core/grid_name.hpp"
#include "core/grid_search.hpp"
#include "core/ntv2.hpp"
#include "datum_transformation.hpp"
#include "output_place.hpp"
#include "projection.hpp"
#include "system/signals.hpp"
#include "run_watch.hpp"

namespace travok::vector {

namespace {

// Features written between commits of a dataset that has transactions.
constexpr long FEATURES_PER_TRANSACTION = 100000;

// What a run stops with: the words (empty: none) and the exit status.
struct RunStop {
    // Left empty where the layer library has reported the failure itself through
    // on_library_message, so that run_vector does not print a second message.
    std::string words;
    int status;
};

// Messages of the layer library: shown as ours; failures counted, since a
// failure while writing means the output is not whole.
struct LibraryMessages {
    std::ostream* err;
    int failures = 0;
    // While a geometry is transformed: the library's note on a vertex that
    // did not convert says nothing the run's own message does not.
    bool converting = false;
    // While a field is created: a format that cannot hold a field says so
    // and goes on without it, as ogr2ogr does.
    bool lenient = false;
    // Once the output is being written: its messages name the output, not the staging folder.
    const OutputPlace* place = nullptr;
};

void CPL_STDCALL on_library_message(CPLErr kind, CPLErrorNum, const char* text) {
    auto* sink = static_cast<LibraryMessages*>(CPLGetErrorHandlerUserData());
    if (kind == CE_Debug || sink == nullptr || sink->converting) return;
    const bool failure = kind >= CE_Failure && !sink->lenient;
    if (failure) ++sink->failures;
    *sink->err << "travok-vector: " << (failure ? "" : "warning: ") << (sink->place ? sink->place->shown(text) : text)
               << '\n';
}

// Ties the handler to a scope, so that returns and exceptions both take it off again. The sink has
// to be declared before this object and so outlive it. A copy would pop the handler twice, hence
// the deleted copying.
struct MessagesInstalled {
    explicit MessagesInstalled(LibraryMessages& sink) { CPLPushErrorHandlerEx(on_library_message, &sink); }
    ~MessagesInstalled() { CPLPopErrorHandler(); }
    MessagesInstalled(const MessagesInstalled&) = delete;
    MessagesInstalled& operator=(const MessagesInstalled&) = delete;
};

// Lets unique_ptr close a dataset through GDALClose. Closing an output can still write, so errors
// may arrive at the message handler at that moment.
struct DatasetClose {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetClose>;

// The input with the user's open options. A CSV file's geometry column is
// the geometry, not a field to copy (left as a field it would carry the
// unconverted positions); a format that can keep what is its own (GeoJSON:
// a feature's "id" and other members) is asked to, as ogr2ogr asks it.
Dataset open_input(const VectorOptions& o) {
    constexpr unsigned flags = GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
    CPLStringList options;
    for (const std::string& kv : o.open_options) options.AddString(kv.c_str());
    // Told before the first opening: a GML file's schema would be written beside it at once.
    GDALDriver* driver = GDALDriver::FromHandle(GDALIdentifyDriverEx(o.input.c_str(), GDAL_OF_VECTOR, nullptr, nullptr));
    const char* list = driver ? driver->GetMetadataItem(GDAL_DMD_OPENOPTIONLIST) : nullptr;
    const auto offered = [&](const char* option) {
        return list && std::strstr(list, (std::string("name='") + option + "'").c_str()) &&
               options.FetchNameValue(option) == nullptr;
    };
    if (offered("KEEP_GEOM_COLUMNS") && std::string_view(driver->GetDescription()) == "CSV")
        options.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    if (offered("NATIVE_DATA")) options.SetNameValue("NATIVE_DATA", "YES");
    // No file the user did not name: not a GML file's schema beside it.
    if (offered("WRITE_GFS")) options.SetNameValue("WRITE_GFS", "NO");
    const std::string name = driver ? driver->GetDescription() : "";
    const char* const drivers[] = {name.c_str(), nullptr};
    Dataset ds(GDALDataset::Open(o.input.c_str(), flags, driver ? drivers : nullptr, options.List()));
    if (!ds) throw RunStop{"", exit_status::failed};
    return ds;
}

// Compares without regard to case, so the extension GPKG matches gpkg. The casts are needed
// because tolower is undefined for a negative char.
bool lower_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A driver that lacks either metadata item counts as unable, which leaves out formats for rasters
// alone and formats that cannot create a dataset.
bool can_write_vectors(GDALDriver* d) {
    return CPLFetchBool(d->GetMetadata(), GDAL_DCAP_VECTOR, false) &&
           CPLFetchBool(d->GetMetadata(), GDAL_DCAP_CREATE, false);
}

// The driver -f names, or the first that writes files with the output's extension.
GDALDriver* output_driver(const VectorOptions& o) {
    GDALDriverManager* m = GetGDALDriverManager();
    if (!o.format.empty()) {
        GDALDriver* d = m->GetDriverByName(o.format.c_str());
        if (d == nullptr || !can_write_vectors(d))
            throw RunStop{"-f " + o.format + ": no format of that name writes layers", exit_status::usage};
        return d;
    }
    const ArchiveName a = archive_of(o.output);
    std::string ext = std::filesystem::path(a.inner.empty() ? a.file : a.inner).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (int i = 0; !ext.empty() && i < m->GetDriverCount(); ++i) {
        GDALDriver* d = m->GetDriver(i);
        if (!can_write_vectors(d)) continue;
        const char* list = d->GetMetadataItem(GDAL_DMD_EXTENSIONS);
        const CPLStringList exts(CSLTokenizeString(list ? list : ""));
        for (int k = 0; k < exts.size(); ++k)
            if (lower_equal(exts[k], ext)) return d;
    }
    throw RunStop{o.output + ": no format is known by its extension; name one with -f", exit_status::usage};
}

// Looks for the option in the driver's XML list as text. The closing quote is part of what is
// sought, so that FID does not match a longer name that begins with FID.
bool has_creation_option(GDALDriver* d, const char* option) {
    const char* list = d->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    return list != nullptr && std::strstr(list, (std::string("name='") + option + "'").c_str()) != nullptr;
}

// The areas of the run and the files they were read from, which no output may replace.
struct OpenAreas {
    Areas areas;
    std::vector<std::string> files;
};

// True when stat finds something under the name, links followed; a missing name and one that
// cannot be reached both give false.
bool is_file(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

// The grid files an area list may open: those of its entries and the
// default pairs, all in the list's folder. A name that opens nothing is
// harmless here: it only keeps an output from taking that name. So every
// default pair is named, not only those the area walk tried before the
// areas were full: which it tried depends on which entries opened, which
// only the opening itself knows, and a name too many costs nothing.
std::vector<std::string> area_list_files(const std::string& list) {
    const std::filesystem::path folder = std::filesystem::path(list).parent_path();
    std::vector<std::string> files;
    const auto add = [&](std::string_view base) {
        for (const char* ext : {".las", ".los"}) files.push_back((folder / (std::string(base) + ext)).string());
    };
    std::ifstream in(list);
    std::string line;
    core::walk_area_list(
        [&](std::string_view& record) {
            if (!std::getline(in, line)) return in.eof() ? core::LineRead::end : core::LineRead::error;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            record = std::string_view(line).substr(0, core::AREA_RECORD_CHARS);
            return core::LineRead::record;
        },
        [&](std::string_view, const core::AreaLine& entry) {
            if (entry.kind == core::AreaLine::Kind::entry) add(entry.base);
        });
    for (const core::DefaultArea& d : core::DEFAULT_AREAS) add(d.base);
    return files;
}

OpenAreas open_areas(const VectorOptions& o, std::ostream& err) {
    OpenAreas a;
    try {
        if (!o.grids.empty()) {
            a.areas = Areas::open(o.grids);
            for (const std::string& g : o.grids) {
                std::vector<std::string> names;
                if (core::names_grid_file(g)) {
                    names = {g};
                } else {
                    const std::string base(core::pair_base(g));
                    names = {base + ".las", base + ".los"};
                }
                // As named, and where the grid search finds it, which is said.
                for (const std::string& n : names) {
                    a.files.push_back(n);
                    const auto found = core::find_grid({n});
                    if (!found) continue;
                    a.files.push_back(found->path);
                    if (!found->folder.empty() && n == names.front())
                        err << "travok-vector: the grid " << (names.size() == 1 ? "file '" : "pair '") << g
                            << "' is taken from " << found->folder << '\n';
                }
            }
            return a;
        }
        std::string list = o.areas;
        if (list.empty() && is_file("AREA.PAR")) list = "AREA.PAR";
        if (list.empty() && is_file("area.par")) list = "area.par";
        if (!list.empty()) {
            a.areas.add_area_list(list);
            a.files.push_back(list);
            for (std::string& f : area_list_files(list)) a.files.push_back(std::move(f));
        } else {
            // The program's default areas, when the working folder has no area list.
            core::walk_default_areas([&] { return a.areas.size(); }, [&](const core::DefaultArea& d) {
                const std::string las = std::string(d.base) + ".las", los = std::string(d.base) + ".los";
                if (!is_file(las) && !is_file(los)) return;
                try {
                    a.areas.add_pair(d.base, d.name);
                    a.files.push_back(las);
                    a.files.push_back(los);
                } catch (const Error& e) {
                    err << "travok-vector: " << e.what() << '\n';
                }
            });
            if (a.areas.empty())
                throw RunStop{"no grid area opens: give -g GRID or -a FILE, or put AREA.PAR or the default "
                              "pairs in the working folder",
                              exit_status::failed};
        }
        for (const std::string& w : a.areas.warnings()) err << "travok-vector: " << w << '\n';
    } catch (const Error& e) {
        throw RunStop{e.what(), exit_status::failed};
    }
    return a;
}

// The two systems of every run: 4267 is NAD 27 and 4269 is NAD 83. EPSG defines both with latitude
// first; the traditional order declares that x in the data is the longitude.
struct Datums {
    OGRSpatialReference nad27, nad83;
    Datums() {
        nad27.importFromEPSG(4267);
        nad83.importFromEPSG(4269);
        nad27.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        nad83.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
};

// Callers pass !reverse for the datum converted from and reverse for the one converted to: without
// -r, datum_words(true) gives "NAD 27" as the source.
std::string datum_words(bool nad27) { return nad27 ? "NAD 27" : "NAD 83"; }

// How the positions of one geometry field are read: whether x is the latitude.
// Throws RunStop for a system the run cannot convert.
bool check_system(const OGRSpatialReference* srs, const Datums& d, bool reverse, const std::string& where,
                  std::ostream& err) {
    const OGRSpatialReference& source = reverse ? d.nad83 : d.nad27;
    const OGRSpatialReference& target = reverse ? d.nad27 : d.nad83;
    // A GeoPackage's layers without a system carry one of two placeholders.
    const bool placeholder = srs != nullptr && srs->GetName() != nullptr &&
                             (std::string_view(srs->GetName()) == "Undefined geographic SRS" ||
                              std::string_view(srs->GetName()) == "Undefined Cartesian SRS");
    if (srs == nullptr || placeholder) {
        err << "travok-vector: " << where << " has no coordinate system: taken as " << datum_words(!reverse)
            << " latitudes and longitudes, longitude as x\n";
        return false;
    }
    const char* name = srs->GetName() ? srs->GetName() : "unnamed";
    const char* const same[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    if (!srs->IsGeographic() || !srs->IsSameGeogCS(&source, same)) {
        if (srs->IsGeographic() && srs->IsSameGeogCS(&target, same))
            throw RunStop{where + " is already in " + datum_words(reverse) + " (" + name + "); " +
                              (reverse ? "without -r it is converted to NAD 83"
                                       : "with -r it is converted to NAD 27"),
                          exit_status::failed};
        // A GeoJSON file without a "crs" member is read as WGS 84 whatever its
        // positions are: say how to name their true system.
        const std::string epsg = reverse ? "EPSG:4269" : "EPSG:4267";
        throw RunStop{where + " is in " + name + ", which is not " + datum_words(!reverse) +
                          " latitudes and longitudes: only " + datum_words(!reverse) + " is converted" +
                          (reverse ? " with -r" : "") + ". If its positions are " + datum_words(!reverse) +
                          " all the same (a GeoJSON file without a crs member is read as WGS 84), ogr2ogr -a_srs " +
                          epsg + " NAMED.gpkg INPUT names their system without moving them",
                      exit_status::failed};
    }
    if (srs->GetAngularUnits() != 0.0 && std::abs(srs->GetAngularUnits() - CPLAtof(SRS_UA_DEGREE_CONV)) > 1e-12)
        throw RunStop{where + " gives its positions in an angle other than degrees", exit_status::failed};
    const std::vector<int>& mapping = srs->GetDataAxisToSRSAxisMapping();
    if (mapping.empty()) return false;
    OGRAxisOrientation orientation = OAO_Other;
    srs->GetAxis(nullptr, std::abs(mapping[0]) - 1, &orientation);
    return orientation == OAO_North || orientation == OAO_South;
}

std::string layer_where(OGRLayer* layer) { return std::string("layer '") + layer->GetName() + "'"; }

// One input layer as the run converts it.
struct LayerPlan {
    OGRLayer* in;
    std::string out_name;
    bool x_is_lat = false;
    FieldSystem system;  // of its first geometry field; the others must agree
};

// The layers the run reads: those -l names in that order, the one -sql
// gives, or every layer; each with the filter of -where.
class SourceLayers {
public:
    SourceLayers(GDALDataset& in, const VectorOptions& o) : in_(in) {
        if (!o.sql.empty()) {
            sql_ = in.ExecuteSQL(o.sql.c_str(), nullptr, o.dialect.empty() ? nullptr : o.dialect.c_str());
            if (sql_ == nullptr) throw RunStop{"-sql: the statement gives no layer", exit_status::failed};
            layers_.push_back(sql_);
        } else if (!o.layers.empty()) {
            for (const std::string& name : o.layers) {
                OGRLayer* l = in.GetLayerByName(name.c_str());
                if (l == nullptr) {
                    std::string all;
                    for (OGRLayer* each : in.GetLayers()) all += (all.empty() ? "'" : ", '") + std::string(each->GetName()) + "'";
                    throw RunStop{"-l " + name + ": " + o.input + " has no such layer (its layers: " + all + ")",
                                  exit_status::failed};
                }
                if (std::find(layers_.begin(), layers_.end(), l) != layers_.end())
                    throw RunStop{"-l " + name + " is given twice", exit_status::usage};
                layers_.push_back(l);
            }
        } else {
            for (OGRLayer* l : in.GetLayers()) layers_.push_back(l);
        }
        if (!o.where.empty())
            for (OGRLayer* l : layers_)
                if (l->SetAttributeFilter(o.where.c_str()) != OGRERR_NONE)
                    throw RunStop{"-where " + o.where + ": not a filter of " + layer_where(l), exit_status::failed};
    }
    ~SourceLayers() {
        if (sql_ != nullptr) in_.ReleaseResultSet(sql_);
    }
    SourceLayers(const SourceLayers&) = delete;
    SourceLayers& operator=(const SourceLayers&) = delete;
    const std::vector<OGRLayer*>& layers() const noexcept { return layers_; }

private:
    GDALDataset& in_;
    OGRLayer* sql_ = nullptr;
    std::vector<OGRLayer*> layers_;
};

std::vector<LayerPlan> plan_layers(const std::vector<OGRLayer*>& layers, const Datums& d, RunSystems& systems,
                                   const VectorOptions& o, bool several_in_input, std::ostream& err) {
    if (!o.new_name.empty() && layers.size() > 1)
        throw RunStop{"-nln names one output layer, and " + std::to_string(layers.size()) +
                          " layers are read: choose one with -l",
                      exit_status::usage};
    std::vector<LayerPlan> plans;
    for (OGRLayer* layer : layers) {
        LayerPlan plan{layer, o.new_name.empty() ? std::string(layer->GetName()) : o.new_name, false, {}};
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        try {
            for (int g = 0; g < defn->GetGeomFieldCount(); ++g) {
                FieldSystem system =
                    systems.plan(defn->GetGeomFieldDefn(g)->GetSpatialRef(), layer_where(layer), err);
                const bool x_is_lat =
                    !system.projected && check_system(system.source.get(), d, o.reverse, layer_where(layer), err);
                if (g == 0) {
                    plan.x_is_lat = x_is_lat;
                    plan.system = std::move(system);
                } else if (x_is_lat != plan.x_is_lat || !system.target->IsSame(plan.system.target.get()) ||
                           system.projected != plan.system.projected ||
                           (system.projected && !system.source->IsSame(plan.system.source.get()))) {
                    throw RunStop{layer_where(layer) + " has geometry fields in different systems or axis orders",
                                  exit_status::failed};
                }
            }
        } catch (RunStop& stop) {
            // One layer of another system need not block the others.
            if (several_in_input && o.layers.empty() && o.sql.empty())
                stop.words += ". To convert the other layers, choose them with -l LAYER";
            throw;
        } catch (const SystemError& e) {
            if (!several_in_input || !o.layers.empty() || !o.sql.empty()) throw;
            throw RunStop{std::string(e.what()) + ". To convert the other layers, choose them with -l LAYER",
                          e.status()};
        }
        plans.push_back(std::move(plan));
    }
    if (o.keep_failed)
        for (const LayerPlan& p : plans)
            for (const LayerPlan& q : plans)
                if (q.out_name == p.out_name + "_failed")
                    throw RunStop{"--keep-failed: the failed features of layer '" + p.out_name +
                                      "' would go to a layer '" + q.out_name + "', and that layer is written too",
                                  exit_status::failed};
    return plans;
}

// NAME=VALUE of an option list into `list`, replacing what it held under NAME.
void set_options(CPLStringList& list, const std::vector<std::string>& name_values) {
    for (const std::string& kv : name_values) {
        const std::size_t eq = kv.find('=');
        list.SetNameValue(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
    }
}

// An output layer and where each input field goes in it (-1: nowhere).
struct OutLayer {
    OGRLayer* layer = nullptr;
    std::vector<int> map;
    bool keep_fid = false;
    bool beside = false;  // in the dataset beside the output
    long written = 0;
};

// An output layer with the input layer's fields (those of -select) and geometry fields.
OutLayer create_layer(GDALDataset& out, GDALDriver* driver, OGRLayer* in, const std::string& name,
                      OGRSpatialReference& target, const VectorOptions& o, LibraryMessages& sink) {
    OGRFeatureDefn* defn = in->GetLayerDefn();
    const int geoms = defn->GetGeomFieldCount();
    const std::string_view format = driver->GetDescription();
    OutLayer made;
    CPLStringList options;
    // Feature ids are kept where the output has an id column, as ogr2ogr keeps them.
    const char* fid = in->GetFIDColumn();
    made.keep_fid = fid && *fid && has_creation_option(driver, "FID");
    if (made.keep_fid) options.SetNameValue("FID", fid);
    if (geoms > 0) {
        const char* gname = defn->GetGeomFieldDefn(0)->GetNameRef();
        if (gname && *gname && has_creation_option(driver, "GEOMETRY_NAME")) options.SetNameValue("GEOMETRY_NAME", gname);
        // Without it a CSV file would keep no geometry at all.
        if (format == "CSV") options.SetNameValue("GEOMETRY", "AS_WKT");
    }
    // A CSV stream is the one file: no field types and no system beside it.
    const bool csv_stream = format == "CSV" && is_standard_output(o.output);
    if (format == "CSV" && !csv_stream) options.SetNameValue("CREATE_CSVT", "YES");
    // A GeoPackage's identifier and description of the layer.
    for (const char* key : {"IDENTIFIER", "DESCRIPTION"})
        if (const char* v = in->GetMetadataItem(key); v && *v && has_creation_option(driver, key) && name == in->GetName())
            options.SetNameValue(key, v);
    // A Shapefile's encoding: its names read as they were written.
    if (format == "ESRI Shapefile")
        if (const char* enc = in->GetMetadataItem("SOURCE_ENCODING", "SHAPEFILE"); enc && *enc)
            options.SetNameValue("ENCODING", enc);
    // The members of a GeoJSON collection other than its features, as ogr2ogr keeps them.
    // (They hold its name: not for a layer of another name.)
    if (has_creation_option(driver, "NATIVE_DATA") && name == in->GetName())
        if (const char* data = in->GetMetadataItem("NATIVE_DATA", "NATIVE_DATA"); data && *data) {
            options.SetNameValue("NATIVE_DATA", data);
            if (const char* type = in->GetMetadataItem("NATIVE_MEDIA_TYPE", "NATIVE_DATA"))
                options.SetNameValue("NATIVE_MEDIA_TYPE", type);
        }
    set_options(options, o.layer_options);
    made.layer = out.CreateLayer(name.c_str(), geoms > 0 && !csv_stream ? &target : nullptr,
                                 geoms > 0 ? defn->GetGeomFieldDefn(0)->GetType() : wkbNone, options.List());
    if (made.layer == nullptr) throw RunStop{"", exit_status::failed};
    for (int g = 1; g < geoms; ++g) {
        OGRGeomFieldDefn field(defn->GetGeomFieldDefn(g));
        field.SetSpatialRef(&target);
        if (made.layer->CreateGeomField(&field) != OGRERR_NONE) throw RunStop{"", exit_status::failed};
    }
    std::vector<int> chosen;
    if (o.has_select) {
        for (const std::string& f : o.select) {
            const int k = defn->GetFieldIndex(f.c_str());
            if (k < 0) throw RunStop{"-select: " + layer_where(in) + " has no field '" + f + "'", exit_status::failed};
            chosen.push_back(k);
        }
    } else {
        for (int k = 0; k < defn->GetFieldCount(); ++k) chosen.push_back(k);
    }
    made.map.assign(static_cast<std::size_t>(defn->GetFieldCount()), -1);
    const char* out_fid = made.layer->GetFIDColumn();
    const char* types = driver->GetMetadataItem(GDAL_DMD_CREATIONFIELDDATATYPES);
    const bool integer64 = types == nullptr || std::strstr(types, "Integer64") != nullptr;
    sink.lenient = true;
    for (const int k : chosen) {
        OGRFieldDefn* field = defn->GetFieldDefn(k);
        // A field of the id column's name is the id itself.
        if (made.keep_fid && out_fid && EQUAL(out_fid, field->GetNameRef())) continue;
        OGRFieldDefn as(field);
        // A format without 64-bit integers takes them as reals, as ogr2ogr gives them.
        if (!integer64 && (as.GetType() == OFTInteger64 || as.GetType() == OFTInteger64List))
            as.SetType(as.GetType() == OFTInteger64 ? OFTReal : OFTRealList);
        OGRFeatureDefn* out = made.layer->GetLayerDefn();
        const int before = out->GetFieldCount();
        if (made.layer->CreateField(&as) != OGRERR_NONE) continue;
        // A format with fields of its own (GPX, say) has the field already, under its name.
        made.map[static_cast<std::size_t>(k)] =
            out->GetFieldCount() > before ? out->GetFieldCount() - 1 : out->GetFieldIndex(field->GetNameRef());
    }
    sink.lenient = false;
    return made;
}

// Writes features in transactions where the dataset has them, for speed.
class Transactions {
public:
    explicit Transactions(GDALDataset& ds) : ds_(ds), able_(ds.TestCapability(ODsCTransactions) != 0) { start(); }
    void written() {
        if (open_ && ++count_ % FEATURES_PER_TRANSACTION == 0) {
            commit();
            start();
        }
    }
    void commit() {
        if (open_ && ds_.CommitTransaction() != OGRERR_NONE) throw RunStop{"", exit_status::failed};
        open_ = false;
    }
    void start() { open_ = able_ && ds_.StartTransaction(FALSE) == OGRERR_NONE; }

private:
    GDALDataset& ds_;
    bool able_;
    bool open_ = false;
    long count_ = 0;
};

// A bar on standard error as the layer library's tools draw one: 0...10...20
// up to 100 - done. By a terminal's default it is drawn only once the run
// has taken a moment (at the latest when it is done); with -progress from
// the start.
class ProgressBar {
public:
    // start: when the run began.
    ProgressBar(std::ostream& err, VectorOptions::Progress mode, long total, std::chrono::steady_clock::time_point start)
        : err_(err), total_(total), at_once_(mode == VectorOptions::Progress::on),
          on_(total > 0 && (at_once_ || (mode == VectorOptions::Progress::by_terminal && ::isatty(2)))),
          start_(start) {
        if (on_ && at_once_) show(0);
    }
    void step() {
        if (on_ && ++done_ >= next_) advance();
    }
    void finish() {
        if (on_ && (shown_ >= 0 || taken_a_moment())) show(TICKS);
    }

private:
    static constexpr int TICKS = 40;
    // A run shorter than this draws no bar by default: it would only flash.
    static constexpr std::chrono::milliseconds MOMENT{500};
    void advance() {
        const int tick = static_cast<int>(std::min<long>(TICKS, done_ * TICKS / total_));
        next_ = (static_cast<long>(tick) + 1) * total_ / TICKS + 1;
        if (shown_ < 0 && !taken_a_moment()) return;
        show(tick);
    }
    bool taken_a_moment() const { return at_once_ || std::chrono::steady_clock::now() - start_ >= MOMENT; }
    void show(int tick) {
        for (int t = shown_ + 1; t <= tick; ++t) {
            if (t % 4 == 0) err_ << t / 4 * 10;
            else err_ << '.';
        }
        if (tick == TICKS && shown_ < TICKS) err_ << " - done.\n";
        shown_ = std::max(shown_, tick);
        err_.flush();
    }
    std::ostream& err_;
    long total_, done_ = 0, next_ = 0;
    bool at_once_, on_;
    int shown_ = -1;
    std::chrono::steady_clock::time_point start_;
};

// The metadata of a dataset or a layer, every domain the output keeps, as ogr2ogr copies it.
void copy_metadata(GDALMajorObject& from, GDALMajorObject& to) {
    const CPLStringList domains(from.GetMetadataDomainList());
    for (int k = 0; k < domains.size(); ++k) {
        const std::string_view d = domains[k];
        if (d == "IMAGE_STRUCTURE" || d == "SUBDATASETS" || d == "DERIVED_SUBDATASETS" || d == "SHAPEFILE") continue;
        CPLStringList items(CSLDuplicate(from.GetMetadata(domains[k])));
        // Given to the layer when it was made.
        if (d.empty()) {
            items.SetNameValue("IDENTIFIER", nullptr);
            items.SetNameValue("DESCRIPTION", nullptr);
        }
        if (items.size() > 0) to.SetMetadata(items.List(), domains[k]);
    }
}

// Summed over the layers of the run. A feature adds to just one of the two, and a failed count
// above zero turns the exit status to incomplete.
struct Counts {
    long converted = 0, failed = 0;
};

class LayerCopy {
public:
    LayerCopy(const VectorOptions& o, const Areas& areas, Datums& d, GDALDriver* driver, OutputPlace* place,
              GDALDataset& out, LibraryMessages& sink, std::ostream& err)
        : o_(o), areas_(areas), d_(d), driver_(driver), place_(place), out_(out), sink_(sink), err_(err) {}

    void copy(const LayerPlan& plan, Transactions& tx, Counts& counts, ProgressBar& progress) {
        const Direction dir = o_.reverse ? Direction::to_nad27 : Direction::to_nad83;
        // A layer without geometry fields has no system of its own.
        const FieldSystem& system = plan.system;
        OGRSpatialReference& source = system.as_read ? *system.as_read : o_.reverse ? d_.nad83 : d_.nad27;
        OGRSpatialReference& target = system.target ? *system.target : o_.reverse ? d_.nad27 : d_.nad83;
        OGRLayer* in = plan.in;
        written_.push_back(create_layer(out_, driver_, in, plan.out_name, target, o_, sink_));
        const std::size_t layer = written_.size() - 1;
        copy_metadata(*in, *written_[layer].layer);
        std::size_t failed_layer = SIZE_MAX;
        // Named after the layer written, which a format of one layer a file names after the file.
        const std::string failed_name = std::string(written_[layer].layer->GetName()) + "_failed";
        // An output that takes no second layer gets a file beside it for the failed one: the message names it.
        const bool beside = !out_.TestCapability(ODsCCreateLayer);
        const std::string failed_where =
            beside && place_ ? failed_name + " in " + place_->sibling("_failed") : failed_name;

        DatumTransformation ct(areas_, dir, source, target, plan.x_is_lat, system.projections.clone());
        in->ResetReading();
        for (std::unique_ptr<OGRFeature> f(in->GetNextFeature()); f; f.reset(in->GetNextFeature())) {
            if (signal_pending()) return;
            progress.step();
            const std::unique_ptr<OGRFeature> original(o_.keep_failed ? f->Clone() : nullptr);
            ct.start_geometry();
            for (int g = 0; g < f->GetGeomFieldCount() && !ct.failed(); ++g) {
                OGRGeometry* geom = f->GetGeomFieldRef(g);
                if (geom == nullptr) continue;
                if (geom->IsEmpty()) {
                    geom->assignSpatialReference(&target);
                    continue;
                }
                sink_.converting = true;
                geom->transform(&ct);
                sink_.converting = false;
            }
            if (ct.failed()) {
                ++counts.failed;
                report_failure(in, *f, ct.first_failure(), failed_where);
                if (original) {
                    if (failed_layer == SIZE_MAX) {
                        tx.commit();
                        failed_layer = create_failed_layer(in, failed_name, source, beside);
                        tx.start();
                    }
                    write(failed_layer, *original);
                    tx.written();
                }
                continue;
            }
            write(layer, *f);
            tx.written();
            ++counts.converted;
        }
    }

    // The layers written into the output, in order, with their features.
    std::vector<std::pair<std::string, long>> written() const {
        std::vector<std::pair<std::string, long>> out;
        for (std::size_t k = 0; k < written_.size(); ++k)
            if (!written_[k].beside) out.emplace_back(written_[k].layer->GetName(), written_[k].written);
        return out;
    }
    // Where features of a single-layer output that failed were written.
    void close_siblings() { siblings_.clear(); }

private:
    void write(std::size_t to, OGRFeature& from) {
        OutLayer& out = written_[to];
        OGRFeature feature(out.layer->GetLayerDefn());
        feature.SetFieldsFrom(&from, out.map.data(), TRUE);
        for (int g = 0; g < from.GetGeomFieldCount() && g < feature.GetGeomFieldCount(); ++g)
            feature.SetGeomFieldDirectly(g, from.StealGeometry(g));
        feature.SetStyleString(from.GetStyleString());
        feature.SetNativeData(from.GetNativeData());
        feature.SetNativeMediaType(from.GetNativeMediaType());
        if (out.keep_fid) feature.SetFID(from.GetFID());
        const int failures = sink_.failures;
        if (out.layer->CreateFeature(&feature) != OGRERR_NONE) {
            // Some formats (CSV) fail a write that the disk refused without a word.
            if (sink_.failures != failures) throw RunStop{"", exit_status::failed};
            throw RunStop{"layer '" + std::string(out.layer->GetName()) + "': feature " +
                              std::to_string(from.GetFID()) + " could not be written, and the format gave no reason",
                          exit_status::failed};
        }
        ++out.written;
    }

    void report_failure(OGRLayer* in, const OGRFeature& f, const FailedVertex& v, const std::string& failed_where) {
        err_ << "travok-vector: " << layer_where(in) << ", feature " << f.GetFID() << ": vertex " << v.index
             << ' ' << vertex_words(v) << "; "
             << (o_.keep_failed ? "written unchanged to " + failed_where : "left out")
             << '\n';
    }

    std::size_t create_failed_layer(OGRLayer* in, const std::string& name, OGRSpatialReference& source, bool beside) {
        GDALDataset* into = &out_;
        if (beside) {
            // A format of one layer a file: the failed features go to a dataset beside the output.
            CPLStringList options;
            set_options(options, o_.dataset_options);
            Dataset sibling(driver_->Create(place_->staged_sibling("_failed").c_str(), 0, 0, 0, GDT_Unknown,
                                            options.List()));
            if (!sibling) throw RunStop{"", exit_status::failed};
            into = sibling.get();
            siblings_.push_back(std::move(sibling));
        }
        written_.push_back(create_layer(*into, driver_, in, name, source, o_, sink_));
        written_.back().beside = beside;
        return written_.size() - 1;
    }

    const VectorOptions& o_;
    const Areas& areas_;
    Datums& d_;
    GDALDriver* driver_;
    OutputPlace* place_;
    GDALDataset& out_;
    LibraryMessages& sink_;
    std::ostream& err_;
    std::vector<OutLayer> written_;
    std::vector<Dataset> siblings_;
};

// The coded values and ranges that fields refer to, where the output keeps them.
void copy_field_domains(GDALDataset& in, GDALDataset& out) {
    // Fields refer to their domains by name, so convert calls this before the layers are created.
    // An output without domains still gets the plain values.
    if (!out.TestCapability(ODsCAddFieldDomain)) return;
    for (const std::string& name : in.GetFieldDomainNames()) {
        const OGRFieldDomain* domain = in.GetFieldDomain(name);
        std::string why;
        // The input keeps its domain and the output takes ownership of what it is given, hence the
        // clone.
        if (domain && !out.AddFieldDomain(std::unique_ptr<OGRFieldDomain>(domain->Clone()), why))
            throw RunStop{"field domain '" + name + "': " + why, exit_status::failed};
    }
}

// The name itself goes in as well, in case the library's list leaves it out. Repeats do no harm,
// since the callers compare files by identity.
std::vector<std::string> dataset_files(GDALDataset& ds, const std::string& name) {
    std::vector<std::string> files{name};
    const CPLStringList list(ds.GetFileList());
    for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
    return files;
}

// The files of the dataset the output replaces, when it is one.
std::vector<std::string> old_output_files(const std::string& output, const std::vector<FileId>& protected_ids) {
    // Must run before the commit, while the old dataset can still be opened and asked for its
    // files. A file that is no dataset yields an empty list.
    if (!is_file(output)) return {};
    // The quiet handler covers ours for this one open: an old output that cannot be read is no
    // failure of the run and must not be counted as one.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Dataset old(GDALDataset::Open(output.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    CPLPopErrorHandler();
    if (!old) return {};
    std::vector<std::string> files;
    const CPLStringList list(old->GetFileList());
    for (int i = 0; i < list.size(); ++i) {
        const std::vector<FileId> id = file_ids({list[i]});
        // A file that the old output shares with the input or the grids is left off the list, as
        // commit removes the stale files from disk.
        if (!id.empty() && std::find(protected_ids.begin(), protected_ids.end(), id[0]) == protected_ids.end())
            files.emplace_back(list[i]);
    }
    return files;
}

// A /vsizip/ output is written as a new archive: an archive there already
// that holds other files than the one named would lose them.
void refuse_other_entries(const std::string& output) {
    const ArchiveName a = archive_of(output);
    if (a.inner.empty() || a.inner == "/" || !is_file(a.file)) return;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const CPLStringList entries(VSIReadDirRecursive(("/vsizip/" + a.file).c_str()));
    CPLPopErrorHandler();
    const std::string named = a.inner.substr(1);
    std::string others;
    for (int i = 0; i < entries.size(); ++i) {
        const std::string entry = entries[i];
        // Folders of the archive come as "name/"; the one named and the folders on its way are its own.
        if (entry == named || (entry.ends_with("/") && named.starts_with(entry))) continue;
        others += (others.empty() ? "" : ", ") + entry;
    }
    if (!others.empty())
        throw RunStop{output + ": " + a.file + " holds other files (" + others +
                          "), which the new archive would not; name another archive",
                      exit_status::failed};
}

bool is_folder(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the finished output back: every layer written holds at least the
// features written into it (a format that files features under names of
// its own is checked as far as its names go). A disk that filled up leaves
// a file that does not open or holds fewer.
void check_written(GDALDriver* driver, const std::string& name, const VectorOptions& o,
                   const std::vector<std::pair<std::string, long>>& written) {
    CPLStringList options;
    for (const std::string& kv : o.output_open_options) options.AddString(kv.c_str());
    const char* const drivers[] = {driver->GetDescription(), nullptr};
    Dataset back(GDALDataset::Open(name.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR, drivers,
                                   options.List()));
    if (!back) throw RunStop{"the output written does not read back", exit_status::failed};
    for (const auto& [layer, count] : written) {
        OGRLayer* l = written.size() == 1 && back->GetLayerCount() == 1 ? back->GetLayer(0)
                                                                        : back->GetLayerByName(layer.c_str());
        if (l == nullptr) continue;
        const GIntBig found = l->GetFeatureCount(TRUE);
        if (found < count)
            throw RunStop{"layer '" + layer + "' of the output written reads back with " + std::to_string(found) +
                              " of its " + std::to_string(count) + " features",
                          exit_status::failed};
    }
}

// What the whole run writes, and how it ends.
int convert(const VectorOptions& o, std::ostream& err) {
    const auto start = std::chrono::steady_clock::now();
    LibraryMessages sink{&err};
    const MessagesInstalled installed(sink);
    for (const auto& [key, value] : o.config) CPLSetConfigOption(key.c_str(), value.c_str());
    GDALAllRegister();

    const bool stream = is_standard_output(o.output);
    GDALDriver* driver = output_driver(o);
    const std::string_view format = driver->GetDescription();
    if (stream && format != "GeoJSON" && format != "GeoJSONSeq" && format != "CSV")
        throw RunStop{"-f " + std::string(format) + " does not stream: standard output takes GeoJSON, GeoJSONSeq or CSV",
                      exit_status::usage};
    const bool one_layer_a_file = !CPLFetchBool(driver->GetMetadata(), GDAL_DCAP_MULTIPLE_VECTOR_LAYERS, false);
    if (o.keep_failed && one_layer_a_file && archive_of(o.output).inner.size() > 0)
        throw RunStop{"--keep-failed: " + std::string(format) + " holds one layer a file, and a /vsizip/ output "
                          "takes one file",
                      exit_status::usage};
    Dataset in = open_input(o);
    std::vector<FileId> protected_ids = file_ids(dataset_files(*in, o.input));
    const OpenAreas areas = open_areas(o, err);
    for (const FileId& id : file_ids(areas.files)) protected_ids.push_back(id);
    Datums datums;
    const SourceLayers source(*in, o);
    RunSystems systems(o.s_srs, o.t_srs, o.reverse);
    const std::vector<LayerPlan> plans =
        plan_layers(source.layers(), datums, systems, o, in->GetLayerCount() > 1, err);

    std::optional<OutputPlace> place;
    // Let go before the place goes: the input's closing may still say something.
    const struct PlaceShown {
        LibraryMessages& sink;
        ~PlaceShown() { sink.place = nullptr; }
    } place_shown{sink};
    std::vector<std::string> stale;
    if (!stream) {
        place.emplace(o.output, protected_ids);
        refuse_other_entries(o.output);
        sink.place = &*place;
        stale = old_output_files(archive_of(o.output).file, protected_ids);
        // The file beside the output for failed features must not be one the user has.
        if (o.keep_failed && one_layer_a_file && !place->into_folder() && is_file(place->sibling("_failed")))
            throw RunStop{"--keep-failed: " + place->sibling("_failed") +
                              ", where the failed features would go, exists already; remove it or name another output",
                          exit_status::failed};
    }
    // Counted only for a bar that may be drawn: counting may read a whole layer.
    long total = 0;
    if (o.progress == VectorOptions::Progress::on ||
        (o.progress == VectorOptions::Progress::by_terminal && ::isatty(STDERR_FILENO)))
        for (const LayerPlan& p : plans) total += std::max<GIntBig>(0, p.in->GetFeatureCount(TRUE));
    ProgressBar progress(err, o.progress, total, start);
    Counts counts;
    std::vector<std::pair<std::string, long>> written;
    {
        CPLStringList options;
        set_options(options, o.dataset_options);
        const std::string name = stream ? "/vsistdout/" : place->staged();
        Dataset out(driver->Create(name.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
        if (!out) return exit_status::failed;
        // A format of one layer a file writes the others beside the output, under names the user did not give.
        const bool folder = place && (place->into_folder() || std::filesystem::path(o.output).extension().empty()) &&
                            is_folder(place->staged());
        if (plans.size() > 1 && one_layer_a_file && !folder)
            throw RunStop{o.output + ": " + std::string(format) + " holds one layer a file, and " +
                              std::to_string(plans.size()) +
                              " layers are read: name an output folder, or choose one layer with -l",
                          exit_status::failed};
        if (place && place->into_folder() && !is_folder(place->staged()))
            throw RunStop{o.output + " is a folder, and " + std::string(format) + " writes a file: name the file",
                          exit_status::failed};
        copy_metadata(*in, *out);
        copy_field_domains(*in, *out);
        LayerCopy copy(o, areas.areas, datums, driver, place ? &*place : nullptr, *out, sink, err);
        Transactions tx(*out);
        for (const LayerPlan& plan : plans) {
            copy.copy(plan, tx, counts, progress);
            if (signal_pending()) return 128 + signal_pending();
        }
        tx.commit();
        written = copy.written();
        const int failures = sink.failures;
        copy.close_siblings();
        out.reset();
        if (sink.failures != failures) return exit_status::failed;
    }
    if (sink.failures != 0) return exit_status::failed;
    if (signal_pending()) return 128 + signal_pending();
    progress.finish();
    if (stream) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            // A reader that has had enough (head) ends the run quietly, as SIGPIPE would have.
            if (pollfd p{STDOUT_FILENO, 0, 0}; ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0)
                return exit_status::closed_pipe;
            throw RunStop{"standard output: " + std::string(std::strerror(errno)) + "; the output is incomplete",
                          exit_status::failed};
        }
    } else {
        check_written(driver, place->staged(), o, written);
    }

    // Said before the output is placed: when standard error cannot take it, nothing is.
    if (counts.failed > 0)
        err << "travok-vector: " << counts.failed << (counts.failed == 1 ? " feature" : " features")
            << " not converted (out of bounds or not settled)" << (o.keep_failed ? ", written unchanged" : ", left out")
            << '\n';
    if (!o.quiet)
        err << "travok-vector: " << plans.size() << (plans.size() == 1 ? " layer, " : " layers, ") << counts.converted
            << (counts.converted == 1 ? " feature" : " features") << " converted from "
            << datum_words(!o.reverse) << " to " << datum_words(o.reverse) << " into "
            << (stream ? "standard output" : o.output) << '\n';
    if (!err.flush()) return exit_status::failed;
    if (place) place->commit(protected_ids, stale);
    return counts.failed > 0 ? exit_status::incomplete : exit_status::converted;
}

}  // namespace

int run_vector(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    const VectorOptions o = parse_vector_options(args);
    switch (o.action) {
    case VectorOptions::Action::help:
        out << vector_usage();
        return out.flush() ? exit_status::converted : exit_status::failed;
    case VectorOptions::Action::version:
        out << "travok-vector " << VERSION << '\n';
        return out.flush() ? exit_status::converted : exit_status::failed;
    case VectorOptions::Action::wrong:
        err << "travok-vector: " << o.error << '\n' << vector_usage();
        return exit_status::usage;
    case VectorOptions::Action::run: break;
    }
    int status = run_watched([&] {
        try {
            return convert(o, err);
        } catch (const RunStop& stop) {
            if (!stop.words.empty()) err << "travok-vector: " << stop.words << '\n';
            return stop.status;
        } catch (const SystemError& e) {
            err << "travok-vector: " << e.what() << '\n';
            return e.status();
        } catch (const std::exception& e) {
            err << "travok-vector: " << e.what() << '\n';
            return exit_status::failed;
        }
    });
    // What a failed run did to the output, in one line.
    if (status == exit_status::failed && !is_standard_output(o.output)) {
        const std::string file = archive_of(o.output).file;
        err << "travok-vector: " << (is_file(file) ? "the old output " + file + " is unchanged"
                                                   : "nothing was written to " + file)
            << '\n';
    }
    if (!err.flush() && status == exit_status::converted) status = exit_status::failed;
    return status;
}

}  // namespace travok::vector
