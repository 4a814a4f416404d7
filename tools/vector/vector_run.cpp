#include "vector_run.hpp"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sys/stat.h>

#include <travok/travok.hpp>

#include "common/version.hpp"
#include "core/area_list.hpp"
#include "datum_transformation.hpp"
#include "output_place.hpp"
#include "projection.hpp"
#include "run/signals.hpp"

namespace travok::vector {

namespace {

constexpr std::string_view USAGE =
    "usage: travok-vector [-r] [-g GRID... | -a FILE] [-s_srs CRS] [-t_srs CRS] [-f FORMAT] [-q] [--keep-failed]\n"
    "                     INPUT OUTPUT\n"
    "\n"
    "Converts every layer of the GIS dataset INPUT from NAD 27 to NAD 83 (with -r,\n"
    "from NAD 83 to NAD 27) into the new dataset OUTPUT: every vertex of every\n"
    "geometry, fields, layer names and Z and M values kept. A projected layer is\n"
    "written in the same zone of the other datum, or in the system -t_srs names.\n"
    "\n"
    "  -r, --reverse      NAD 83 to NAD 27\n"
    "  -g, --grid GRID    an area: the pair GRID.las/GRID.los, or an NTv2 file GRID.gsb;\n"
    "                     repeated, the areas in that order\n"
    "  -a, --areas FILE   the area list to read; without -g and -a: AREA.PAR or\n"
    "                     area.par of the working folder, else its default pairs\n"
    "  -s_srs CRS         the layers' system, for layers that have none or a wrong one\n"
    "                     (an EPSG code such as EPSG:26715, WKT or a PROJ string)\n"
    "  -t_srs CRS         the output's system, projected or latitudes and longitudes,\n"
    "                     on NAD 83 (NAD 27 with -r); default: the zone's counterpart\n"
    "  -f, --format NAME  the output's format (a driver name such as GPKG, GeoJSON,\n"
    "                     \"ESRI Shapefile\", CSV); default: from OUTPUT's extension\n"
    "  -q, --quiet        no summary on standard error\n"
    "      --keep-failed  write features that do not convert, unchanged, into a layer\n"
    "                     of their own (LAYER_failed) instead of leaving them out\n"
    "  -h, --help         this text\n"
    "      --version      the version\n"
    "\n"
    "Exit status: 0 every feature converted; 1 the run could not be completed (no\n"
    "output is placed); 2 a wrong command line; 3 features were not converted;\n"
    "128+N ended by signal N (no output is placed).\n";

// Features written between commits of a dataset that has transactions.
constexpr long FEATURES_PER_TRANSACTION = 100000;

// What a run stops with: the words (empty: none) and the exit status.
struct RunStop {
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
};

void CPL_STDCALL on_library_message(CPLErr kind, CPLErrorNum, const char* text) {
    auto* sink = static_cast<LibraryMessages*>(CPLGetErrorHandlerUserData());
    if (kind == CE_Debug || sink == nullptr || sink->converting) return;
    if (kind >= CE_Failure) ++sink->failures;
    *sink->err << "travok-vector: " << (kind >= CE_Failure ? "" : "warning: ") << text << '\n';
}

struct MessagesInstalled {
    explicit MessagesInstalled(LibraryMessages& sink) { CPLPushErrorHandlerEx(on_library_message, &sink); }
    ~MessagesInstalled() { CPLPopErrorHandler(); }
    MessagesInstalled(const MessagesInstalled&) = delete;
    MessagesInstalled& operator=(const MessagesInstalled&) = delete;
};

struct DatasetClose {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetClose>;

Dataset open_input(const std::string& name) {
    constexpr unsigned flags = GDAL_OF_VECTOR | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR;
    Dataset ds(GDALDataset::Open(name.c_str(), flags));
    if (!ds) throw RunStop{"", exit_status::failed};
    // The text of a CSV file's geometry column is the geometry, not a field
    // to copy: left as a field it would carry the unconverted positions.
    if (std::string_view(ds->GetDriverName()) == "CSV") {
        const char* const options[] = {"KEEP_GEOM_COLUMNS=NO", nullptr};
        const char* const drivers[] = {"CSV", nullptr};
        ds.reset(GDALDataset::Open(name.c_str(), flags, drivers, options));
        if (!ds) throw RunStop{"", exit_status::failed};
    }
    return ds;
}

bool lower_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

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
    std::string ext = std::filesystem::path(o.output).extension().string();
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

bool has_creation_option(GDALDriver* d, const char* option) {
    const char* list = d->GetMetadataItem(GDAL_DS_LAYER_CREATIONOPTIONLIST);
    return list != nullptr && std::strstr(list, (std::string("name='") + option + "'").c_str()) != nullptr;
}

// The areas of the run and the files they were read from, which no output may replace.
struct OpenAreas {
    Areas areas;
    std::vector<std::string> files;
};

bool is_file(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

OpenAreas open_areas(const VectorOptions& o, std::ostream& err) {
    OpenAreas a;
    try {
        if (!o.grids.empty()) {
            a.areas = Areas::open(o.grids);
            for (const std::string& g : o.grids) {
                const std::filesystem::path p(g);
                const std::string ext = p.extension().string();
                if (ext == ".gsb") {
                    a.files.push_back(g);
                    continue;
                }
                const std::string base = ext == ".las" || ext == ".los" ? p.parent_path() / p.stem() : p;
                a.files.push_back(base + ".las");
                a.files.push_back(base + ".los");
            }
            return a;
        }
        std::string list = o.areas;
        if (list.empty() && is_file("AREA.PAR")) list = "AREA.PAR";
        if (list.empty() && is_file("area.par")) list = "area.par";
        if (!list.empty()) {
            a.areas.add_area_list(list);
            a.files.push_back(list);
        } else {
            // The program's default areas, when the working folder has no area list.
            for (const auto& [base, name] : core::DEFAULT_AREAS) {
                const std::string las = std::string(base) + ".las", los = std::string(base) + ".los";
                if (!is_file(las) && !is_file(los)) continue;
                try {
                    a.areas.add_pair(base, name);
                    a.files.push_back(las);
                    a.files.push_back(los);
                } catch (const Error& e) {
                    err << "travok-vector: " << e.what() << '\n';
                }
            }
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

struct Datums {
    OGRSpatialReference nad27, nad83;
    Datums() {
        nad27.importFromEPSG(4267);
        nad83.importFromEPSG(4269);
        nad27.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        nad83.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    }
};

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
    bool x_is_lat = false;
    FieldSystem system;  // of its first geometry field; the others must agree
};

std::vector<LayerPlan> plan_layers(GDALDataset& in, const Datums& d, RunSystems& systems, bool reverse,
                                   std::ostream& err) {
    std::vector<LayerPlan> plans;
    for (int i = 0; i < in.GetLayerCount(); ++i) {
        OGRLayer* layer = in.GetLayer(i);
        LayerPlan plan{layer, false, {}};
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        for (int g = 0; g < defn->GetGeomFieldCount(); ++g) {
            FieldSystem system = systems.plan(defn->GetGeomFieldDefn(g)->GetSpatialRef(), layer_where(layer), err);
            const bool x_is_lat =
                !system.projected && check_system(system.source.get(), d, reverse, layer_where(layer), err);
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
        plans.push_back(std::move(plan));
    }
    return plans;
}

// An output layer with the input layer's fields and geometry fields.
OGRLayer* create_layer(GDALDataset& out, GDALDriver* driver, OGRLayer* in, const std::string& name,
                       OGRSpatialReference& target) {
    OGRFeatureDefn* defn = in->GetLayerDefn();
    const int geoms = defn->GetGeomFieldCount();
    CPLStringList options;
    if (const char* fid = in->GetFIDColumn(); fid && *fid && has_creation_option(driver, "FID"))
        options.SetNameValue("FID", fid);
    if (geoms > 0) {
        const char* gname = defn->GetGeomFieldDefn(0)->GetNameRef();
        if (gname && *gname && has_creation_option(driver, "GEOMETRY_NAME")) options.SetNameValue("GEOMETRY_NAME", gname);
        // Without it a CSV file would keep no geometry at all.
        if (std::string_view(driver->GetDescription()) == "CSV") options.SetNameValue("GEOMETRY", "AS_WKT");
    }
    if (std::string_view(driver->GetDescription()) == "CSV") options.SetNameValue("CREATE_CSVT", "YES");
    OGRLayer* layer = out.CreateLayer(name.c_str(), geoms > 0 ? &target : nullptr,
                                      geoms > 0 ? defn->GetGeomFieldDefn(0)->GetType() : wkbNone, options.List());
    if (layer == nullptr) throw RunStop{"", exit_status::failed};
    for (int g = 1; g < geoms; ++g) {
        OGRGeomFieldDefn field(defn->GetGeomFieldDefn(g));
        field.SetSpatialRef(&target);
        if (layer->CreateGeomField(&field) != OGRERR_NONE) throw RunStop{"", exit_status::failed};
    }
    for (int f = 0; f < defn->GetFieldCount(); ++f)
        if (layer->CreateField(defn->GetFieldDefn(f)) != OGRERR_NONE) throw RunStop{"", exit_status::failed};
    return layer;
}

// Writes features in transactions where the dataset has them, for speed.
class Transactions {
public:
    explicit Transactions(GDALDataset& ds) : ds_(ds) { start(); }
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
    void start() { open_ = ds_.StartTransaction(FALSE) == OGRERR_NONE; }

private:
    GDALDataset& ds_;
    bool open_ = false;
    long count_ = 0;
};

struct Counts {
    long converted = 0, failed = 0;
};

class LayerCopy {
public:
    LayerCopy(const VectorOptions& o, const Areas& areas, Datums& d, GDALDriver* driver, OutputPlace& place,
              GDALDataset& out, LibraryMessages& sink, std::ostream& err)
        : o_(o), areas_(areas), d_(d), driver_(driver), place_(place), out_(out), sink_(sink), err_(err) {}

    void copy(const LayerPlan& plan, Transactions& tx, Counts& counts) {
        const Direction dir = o_.reverse ? Direction::to_nad27 : Direction::to_nad83;
        // A layer without geometry fields has no system of its own.
        const FieldSystem& system = plan.system;
        OGRSpatialReference& source = system.as_read ? *system.as_read : o_.reverse ? d_.nad83 : d_.nad27;
        OGRSpatialReference& target = system.target ? *system.target : o_.reverse ? d_.nad27 : d_.nad83;
        OGRLayer* in = plan.in;
        OGRLayer* layer = create_layer(out_, driver_, in, in->GetName(), target);
        const bool keep_fid = in->GetFIDColumn() && *in->GetFIDColumn();
        OGRFeatureDefn* defn = in->GetLayerDefn();
        // The fields were created in the input's order.
        std::vector<int> map(static_cast<std::size_t>(defn->GetFieldCount()));
        for (std::size_t k = 0; k < map.size(); ++k) map[k] = static_cast<int>(k);
        OGRLayer* failed_layer = nullptr;
        // Named after the layer written, which a format of one layer a file names after the file.
        const std::string failed_name = std::string(layer->GetName()) + "_failed";
        // An output that takes no second layer gets a file beside it for the failed one: the message names it.
        const std::string failed_where =
            out_.TestCapability(ODsCCreateLayer) ? failed_name : failed_name + " in " + place_.sibling("_failed");

        DatumTransformation ct(areas_, dir, source, target, plan.x_is_lat, system.projections.clone());
        in->ResetReading();
        for (std::unique_ptr<OGRFeature> f(in->GetNextFeature()); f; f.reset(in->GetNextFeature())) {
            if (signal_pending()) return;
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
                    if (failed_layer == nullptr) {
                        tx.commit();
                        failed_layer = create_failed_layer(in, failed_name, source);
                        tx.start();
                    }
                    write(*failed_layer, *original, map, keep_fid);
                    tx.written();
                }
                continue;
            }
            write(*layer, *f, map, keep_fid);
            tx.written();
            ++counts.converted;
        }
    }

    // Where features of a single-layer output that failed were written.
    std::vector<Dataset>& siblings() { return siblings_; }

private:
    void write(OGRLayer& layer, OGRFeature& from, const std::vector<int>& map, bool keep_fid) {
        OGRFeature feature(layer.GetLayerDefn());
        feature.SetFieldsFrom(&from, map.data(), TRUE);
        for (int g = 0; g < from.GetGeomFieldCount() && g < feature.GetGeomFieldCount(); ++g)
            feature.SetGeomFieldDirectly(g, from.StealGeometry(g));
        feature.SetStyleString(from.GetStyleString());
        feature.SetNativeData(from.GetNativeData());
        feature.SetNativeMediaType(from.GetNativeMediaType());
        if (keep_fid) feature.SetFID(from.GetFID());
        if (layer.CreateFeature(&feature) != OGRERR_NONE) throw RunStop{"", exit_status::failed};
    }

    void report_failure(OGRLayer* in, const OGRFeature& f, const FailedVertex& v, const std::string& failed_where) {
        err_ << "travok-vector: " << layer_where(in) << ", feature " << f.GetFID() << ": vertex " << v.index
             << ' ' << vertex_words(v) << "; "
             << (o_.keep_failed ? "written unchanged to " + failed_where : "left out")
             << '\n';
    }

    OGRLayer* create_failed_layer(OGRLayer* in, const std::string& name, OGRSpatialReference& source) {
        if (out_.TestCapability(ODsCCreateLayer)) return create_layer(out_, driver_, in, name, source);
        // A format of one layer a file: the failed features go to a dataset beside the output.
        Dataset sibling(driver_->Create(place_.staged_sibling("_failed").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!sibling) throw RunStop{"", exit_status::failed};
        OGRLayer* layer = create_layer(*sibling, driver_, in, name, source);
        siblings_.push_back(std::move(sibling));
        return layer;
    }

    const VectorOptions& o_;
    const Areas& areas_;
    Datums& d_;
    GDALDriver* driver_;
    OutputPlace& place_;
    GDALDataset& out_;
    LibraryMessages& sink_;
    std::ostream& err_;
    std::vector<Dataset> siblings_;
};

// The coded values and ranges that fields refer to, where the output keeps them.
void copy_field_domains(GDALDataset& in, GDALDataset& out) {
    if (!out.TestCapability(ODsCAddFieldDomain)) return;
    for (const std::string& name : in.GetFieldDomainNames()) {
        const OGRFieldDomain* domain = in.GetFieldDomain(name);
        std::string why;
        if (domain && !out.AddFieldDomain(std::unique_ptr<OGRFieldDomain>(domain->Clone()), why))
            throw RunStop{"field domain '" + name + "': " + why, exit_status::failed};
    }
}

std::vector<std::string> dataset_files(GDALDataset& ds, const std::string& name) {
    std::vector<std::string> files{name};
    const CPLStringList list(ds.GetFileList());
    for (int i = 0; i < list.size(); ++i) files.emplace_back(list[i]);
    return files;
}

// The files of the dataset the output replaces, when it is one.
std::vector<std::string> old_output_files(const std::string& output, const std::vector<FileId>& protected_ids) {
    if (!is_file(output)) return {};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Dataset old(GDALDataset::Open(output.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    CPLPopErrorHandler();
    if (!old) return {};
    std::vector<std::string> files;
    const CPLStringList list(old->GetFileList());
    for (int i = 0; i < list.size(); ++i) {
        const std::vector<FileId> id = file_ids({list[i]});
        if (!id.empty() && std::find(protected_ids.begin(), protected_ids.end(), id[0]) == protected_ids.end())
            files.emplace_back(list[i]);
    }
    return files;
}

int convert(const VectorOptions& o, std::ostream& err) {
    LibraryMessages sink{&err};
    const MessagesInstalled installed(sink);
    GDALAllRegister();

    Dataset in = open_input(o.input);
    GDALDriver* driver = output_driver(o);
    std::vector<FileId> protected_ids = file_ids(dataset_files(*in, o.input));
    const OpenAreas areas = open_areas(o, err);
    for (const FileId& id : file_ids(areas.files)) protected_ids.push_back(id);
    Datums datums;
    RunSystems systems(o.s_srs, o.t_srs, o.reverse);
    const std::vector<LayerPlan> plans = plan_layers(*in, datums, systems, o.reverse, err);

    OutputPlace place(o.output, protected_ids);
    const std::vector<std::string> stale = old_output_files(o.output, protected_ids);
    Counts counts;
    {
        Dataset out(driver->Create(place.staged().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!out) return exit_status::failed;
        copy_field_domains(*in, *out);
        LayerCopy copy(o, areas.areas, datums, driver, place, *out, sink, err);
        Transactions tx(*out);
        for (const LayerPlan& plan : plans) {
            copy.copy(plan, tx, counts);
            if (signal_pending()) return 128 + signal_pending();
        }
        tx.commit();
        const int failures = sink.failures;
        copy.siblings().clear();
        out.reset();
        if (sink.failures != failures) return exit_status::failed;
    }
    if (sink.failures != 0) return exit_status::failed;
    if (signal_pending()) return 128 + signal_pending();
    place.commit(protected_ids, stale);

    if (counts.failed > 0)
        err << "travok-vector: " << counts.failed << (counts.failed == 1 ? " feature" : " features")
            << " not converted (out of bounds or not settled)" << (o.keep_failed ? ", written unchanged" : ", left out")
            << '\n';
    if (!o.quiet)
        err << "travok-vector: " << plans.size() << (plans.size() == 1 ? " layer, " : " layers, ") << counts.converted
            << (counts.converted == 1 ? " feature" : " features") << " converted from "
            << datum_words(!o.reverse) << " to " << datum_words(o.reverse) << " into " << o.output << '\n';
    return counts.failed > 0 ? exit_status::incomplete : exit_status::converted;
}

}  // namespace

VectorOptions parse_vector_options(std::span<const std::string_view> args) {
    VectorOptions o;
    std::vector<std::string> names;
    auto wrong = [&](std::string words) {
        o.action = VectorOptions::Action::wrong;
        o.error = std::move(words);
        return o;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (options_end || a == "-" || a.empty() || a[0] != '-') {
            names.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        std::string_view value;
        bool inline_value = false;
        if (const auto eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inline_value = true;
        }
        const bool takes_value = a == "-g" || a == "--grid" || a == "-a" || a == "--areas" || a == "-f" ||
                                 a == "--format" || a == "-s_srs" || a == "-t_srs";
        if (takes_value && !inline_value) {
            if (i + 1 == args.size()) return wrong(std::string(a) + " needs a value");
            value = args[++i];
        } else if (!takes_value && inline_value) {
            return wrong(std::string(a) + " takes no value");
        }
        if (a == "-h" || a == "--help") {
            o.action = VectorOptions::Action::help;
            return o;
        }
        if (a == "--version") {
            o.action = VectorOptions::Action::version;
            return o;
        }
        if (a == "-r" || a == "--reverse") o.reverse = true;
        else if (a == "-q" || a == "--quiet") o.quiet = true;
        else if (a == "--keep-failed") o.keep_failed = true;
        else if (a == "-g" || a == "--grid") o.grids.emplace_back(value);
        else if (a == "-a" || a == "--areas") o.areas = value;
        else if (a == "-f" || a == "--format") o.format = value;
        else if (a == "-s_srs") o.s_srs = value;
        else if (a == "-t_srs") o.t_srs = value;
        else return wrong("unknown option " + std::string(a));
    }
    if (!o.grids.empty() && !o.areas.empty()) return wrong("-g and -a cannot be given together");
    if (names.size() != 2) return wrong(names.size() < 2 ? "INPUT and OUTPUT are needed" : "too many names");
    o.input = names[0];
    o.output = names[1];
    return o;
}

std::string_view vector_usage() { return USAGE; }

int run_vector(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    const VectorOptions o = parse_vector_options(args);
    switch (o.action) {
    case VectorOptions::Action::help: out << USAGE; return out.flush() ? exit_status::converted : exit_status::failed;
    case VectorOptions::Action::version:
        out << "travok-vector " << VERSION << '\n';
        return out.flush() ? exit_status::converted : exit_status::failed;
    case VectorOptions::Action::wrong: err << "travok-vector: " << o.error << '\n' << USAGE; return exit_status::usage;
    case VectorOptions::Action::run: break;
    }
    int status;
    try {
        status = convert(o, err);
    } catch (const RunStop& stop) {
        if (!stop.words.empty()) err << "travok-vector: " << stop.words << '\n';
        status = stop.status;
    } catch (const SystemError& e) {
        err << "travok-vector: " << e.what() << '\n';
        status = e.status();
    } catch (const PlaceError& e) {
        err << "travok-vector: " << e.what() << '\n';
        status = exit_status::failed;
    } catch (const std::exception& e) {
        err << "travok-vector: " << e.what() << '\n';
        status = exit_status::failed;
    }
    if (!err.flush() && status == exit_status::converted) status = exit_status::failed;
    return status;
}

}  // namespace travok::vector
