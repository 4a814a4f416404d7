/*
 * Works out, for one geometry field, which system its coordinates are in, which system they go to,
 * and the PROJ transformations that bring them to degrees and back. The RunSystems constructor
 * reads -s_srs and -t_srs once; plan() then combines them with a layer's own system, and searches
 * for a counterpart when a projected layer comes without -t_srs. The vertical part is split off
 * first, since only the horizontal one is converted, and joined on again at the end. Calls of
 * plan() share the cache of counterparts and the flag that limits the heights notice to one.
 * Refusals leave as SystemError, carrying the exit status.
 */
#include "projection.hpp"

#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string_view>

namespace travok::vector {

namespace {

// Exit statuses of vector_run.hpp: a refused system, a wrong command line.
constexpr int REFUSED = 1;
constexpr int USAGE = 2;

using System = std::shared_ptr<OGRSpatialReference>;

std::string datum_words(bool nad27) { return nad27 ? "NAD 27" : "NAD 83"; }

std::string name_of(const OGRSpatialReference& s) { return s.GetName() ? s.GetName() : "an unnamed system"; }

// The datum's name as the library gives it in its older WKT, words apart.
std::string datum_of(const OGRSpatialReference& s) {
    const char* datum = s.GetAttrValue("DATUM");
    std::string words = datum ? datum : "unknown";
    std::replace(words.begin(), words.end(), '_', ' ');
    return words;
}

// Compares only the geographic system underneath, so a projected system can be tested against
// plain NAD 27 or NAD 83. The option leaves axis mapping out of the comparison: a layer that
// stores latitude first is still on the same datum.
bool on_datum(const OGRSpatialReference& s, const OGRSpatialReference& geographic) {
    const char* const same[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return s.IsSameGeogCS(&geographic, same) != 0;
}

OGRSpatialReference geographic(int epsg) {
    OGRSpatialReference s;
    s.importFromEPSG(epsg);
    s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return s;
}

// Longitude as x and latitude as y, whatever order the system's axes name:
// as ogr2ogr reads the systems given to it, and as the layer library writes
// positions.
System traditional(OGRSpatialReference s) {
    s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::make_shared<OGRSpatialReference>(std::move(s));
}

// The horizontal part, its axes read from the data as the whole system's are:
// a layer that gives latitude first keeps saying so.
System horizontal_of(const OGRSpatialReference& s) {
    // Works on a copy, so the caller's system keeps its vertical part for vertical_of().
    auto h = std::make_shared<OGRSpatialReference>(s);
    if (h->IsCompound()) {
        h->StripVertical();
        std::vector<int> mapping = s.GetDataAxisToSRSAxisMapping();
        // A compound system maps three axes and its horizontal part has two: a mapping of 2,1,3 is
        // cut to 2,1, which keeps latitude first.
        if (mapping.size() > 2) mapping.resize(2);
        h->SetDataAxisToSRSAxisMapping(mapping);
    }
    return h;
}

// The system named on the command line. Only what the text itself says: no
// file and no address on the network is read for it.
System user_system(const std::string& text, const char* option) {
    OGRSpatialReference s;
    s.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (s.SetFromUserInput(text.c_str(), OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get()) != OGRERR_NONE)
        throw SystemError(std::string(option) + " " + text +
                              ": not a coordinate system (give an EPSG code such as EPSG:26915, WKT or a PROJ string)",
                          USAGE);
    // The test looks at the horizontal part, so a compound system passes on the strength of it,
    // while a geocentric or purely vertical one is refused.
    if (const System h = horizontal_of(s); !h->IsProjected() && !h->IsGeographic())
        throw SystemError(std::string(option) + " " + text + " (" + name_of(*h) +
                              ") is neither a projected system nor latitudes and longitudes",
                          USAGE);
    // The whole system is returned, vertical part included, because plan() compares that part with
    // the layer's.
    return traditional(std::move(s));
}

// The vertical part of a compound system; null for any other.
System vertical_of(const OGRSpatialReference& s) {
    if (!s.IsCompound()) return nullptr;
    OGRSpatialReference v;
    const char* authority = s.GetAuthorityName("VERT_CS");
    const char* code = s.GetAuthorityCode("VERT_CS");
    // A vertical part with an EPSG code is built from the database; without one, or if that import
    // fails, it is rebuilt below from its own WKT node.
    if (authority && code && std::string_view(authority) == "EPSG" && v.importFromEPSG(std::atoi(code)) == OGRERR_NONE)
        return std::make_shared<OGRSpatialReference>(std::move(v));
    const OGR_SRSNode* compound = s.GetAttrNode("COMPD_CS");
    for (int i = 0; compound && i < compound->GetChildCount(); ++i) {
        const OGR_SRSNode* part = compound->GetChild(i);
        if (std::string_view(part->GetValue()) != "VERT_CS") continue;
        char* wkt = nullptr;
        const bool read = part->exportToWkt(&wkt) == OGRERR_NONE && v.importFromWkt(wkt) == OGRERR_NONE;
        // The exported text belongs to the caller, so it is freed before the result is looked at,
        // whether or not the import worked.
        CPLFree(wkt);
        if (read) return std::make_shared<OGRSpatialReference>(std::move(v));
    }
    return nullptr;
}

// Longitude and latitude in degrees on the system's own datum: what the
// core takes and gives.
OGRSpatialReference geographic_base(const OGRSpatialReference& s) {
    OGRSpatialReference base;
    base.CopyGeogCSFrom(&s);
    // A base in grads, about 0.015708 radians to the unit against 0.017453 for a degree, is given
    // degrees here, so PROJ exchanges degrees with the datum step whatever unit the system itself
    // uses.
    if (std::abs(base.GetAngularUnits() - CPLAtof(SRS_UA_DEGREE_CONV)) > 1e-15)
        base.SetAngularUnits(SRS_UA_DEGREE, CPLAtof(SRS_UA_DEGREE_CONV));
    base.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return base;
}

// False for a projected system and also for latitudes and longitudes in another unit, so plan()
// gives both a forward transformation.
bool in_degrees(const OGRSpatialReference& s) {
    return s.IsGeographic() && std::abs(s.GetAngularUnits() - CPLAtof(SRS_UA_DEGREE_CONV)) <= 1e-15;
}

// In plan() one end is the geographic base of the other, so both ends share a datum and PROJ has
// no datum shift to apply.
std::unique_ptr<OGRCoordinateTransformation> projection(const OGRSpatialReference& from,
                                                        const OGRSpatialReference& to) {
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &to));
    if (!ct) throw SystemError("PROJ cannot project between " + name_of(from) + " and " + name_of(to), REFUSED);
    return ct;
}

// A zone's name without the unit some systems' names end with.
std::string zone_of(std::string_view name) {
    // "Texas Central (ftUS)" becomes "Texas Central", so systems that differ only in unit compare
    // as one zone. At most one ending is taken off.
    for (std::string_view unit : {" (ftUS)", " (ft)", " (m)"})
        if (name.ends_with(unit)) return std::string(name.substr(0, name.size() - unit.size()));
    return std::string(name);
}

// OGRSpatialReference is reference counted: the match is let go by dropping its reference, not by
// delete.
struct SystemRelease {
    void operator()(OGRSpatialReference* s) const { s->Release(); }
};

// The name the system has in PROJ's database: its own where it has an EPSG
// code, else that of the one EPSG system it is equivalent to (a Shapefile's .prj names
// systems in words of its own).
std::string database_name(const OGRSpatialReference& s) {
    const char* authority = s.GetAuthorityName(nullptr);
    if (authority && std::string_view(authority) == "EPSG") return name_of(s);
    // Finding no match is an ordinary outcome, so the library's messages are silenced during the
    // search. The push and the pop must stay paired, or later errors would be silenced too.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const std::unique_ptr<OGRSpatialReference, SystemRelease> match(s.FindBestMatch(70));
    CPLPopErrorHandler();
    return match ? name_of(*match) : name_of(s);
}

// One entry reads: EPSG:26915 "NAD83 / UTM zone 15N" (metre).
std::string list_of(const std::vector<Candidate>& candidates) {
    std::string words;
    for (const Candidate& c : candidates)
        words += (words.empty() ? "" : ", ") + c.code + " \"" + c.name + "\" (" + c.unit + ")";
    return words;
}

// The system of the other datum a projected layer goes to without -t_srs.
System counterpart(const OGRSpatialReference& source, bool to_nad27, const std::string& where) {
    const Counterparts found = find_counterparts(source, to_nad27);
    const char* unit = nullptr;
    source.GetLinearUnits(&unit);
    const std::string asked = where + " is in " + name_of(source) + " (" + (unit ? unit : "unknown unit") + "): ";
    const std::string name_it = "; name the target system with -t_srs";
    const std::string of_zone = " system of the zone \"" + found.zone + "\" in that unit";
    // Only a single candidate in the source's own unit is taken without asking. Several would be a
    // guess, and one in another unit would change the unit of the coordinates unasked, so those
    // cases are refused with the candidates listed.
    if (found.same_unit.size() == 1) {
        OGRSpatialReference s;
        s.SetFromUserInput(found.same_unit[0].code.c_str());
        return traditional(std::move(s));
    }
    // Tested before the other refusals because without a zone both lists are empty, and the last
    // message would quote an empty name.
    if (found.zone.empty())
        throw SystemError(asked + "its name names no zone of PROJ's database" + name_it, REFUSED);
    if (found.same_unit.size() > 1)
        throw SystemError(asked + "PROJ's database holds more than one " + datum_words(to_nad27) + of_zone + ": " +
                              list_of(found.same_unit) + name_it,
                          REFUSED);
    throw SystemError(asked + "PROJ's database holds no " + datum_words(to_nad27) + of_zone +
                          (found.other_units.empty() ? "" : ", only " + list_of(found.other_units)) + name_it,
                      REFUSED);
}

}  // namespace

Counterparts find_counterparts(const OGRSpatialReference& projected, bool to_nad27) {
    Counterparts found;
    const std::string name = database_name(projected);
    const std::size_t slash = name.find(" / ");
    if (slash == std::string::npos) return found;
    // In "NAD27 / UTM zone 15N" the separator is at 5, so the zone starts at 8: "UTM zone 15N".
    found.zone = zone_of(std::string_view(name).substr(slash + 3));
    const double unit = projected.GetLinearUnits(nullptr);
    // The separator is part of the prefix, so a name such as "NAD83(HARN) / ..." does not pass for
    // plain NAD83.
    const std::string prefix = to_nad27 ? "NAD27 / " : "NAD83 / ";
    int count = 0;
    // The list is owned here until OSRDestroyCRSInfoList; candidates copy their strings out of it,
    // since info only refers into it.
    OSRCRSInfo** list = OSRGetCRSInfoListFromDatabase("EPSG", nullptr, &count);
    for (int i = 0; list && i < count; ++i) {
        const OSRCRSInfo& info = *list[i];
        if (info.eType != OSR_CRS_TYPE_PROJECTED || info.bDeprecated || info.pszName == nullptr) continue;
        const std::string_view candidate_name(info.pszName);
        if (!candidate_name.starts_with(prefix) || zone_of(candidate_name.substr(prefix.size())) != found.zone)
            continue;
        OGRSpatialReference s;
        const std::string code = std::string(info.pszAuthName) + ":" + info.pszCode;
        if (s.SetFromUserInput(code.c_str()) != OGRERR_NONE) continue;
        const char* unit_name = nullptr;
        // Units are compared as metres per unit with a relative tolerance of 1e-12. The US survey
        // foot (0.3048006) and the international foot (0.3048) differ by about 6e-7, so they stay
        // apart.
        const double candidate_unit = s.GetLinearUnits(&unit_name);
        Candidate c{code, info.pszName, unit_name ? unit_name : "unknown unit"};
        (std::abs(candidate_unit - unit) <= 1e-12 * unit ? found.same_unit : found.other_units).push_back(std::move(c));
    }
    OSRDestroyCRSInfoList(list);
    return found;
}

// The copy owns its own transformations; one that is absent stays absent, which keeps its meaning
// of "no step needed".
Projections Projections::clone() const {
    Projections p;
    if (inverse) p.inverse.reset(inverse->Clone());
    if (forward) p.forward.reset(forward->Clone());
    return p;
}

RunSystems::RunSystems(const std::string& s_srs, const std::string& t_srs, bool to_nad27)
    : to_nad27_(to_nad27), nad27_(geographic(4267)), nad83_(geographic(4269)) {
    if (!s_srs.empty()) source_override_ = user_system(s_srs, "-s_srs");
    // A null target_ tells plan() to derive the target from the layer.
    if (t_srs.empty()) return;
    target_ = user_system(t_srs, "-t_srs");
    const System h = horizontal_of(*target_);
    if (!on_datum(*h, to_nad27 ? nad27_ : nad83_))
        throw SystemError("-t_srs " + t_srs + " (" + name_of(*h) + ") is on the datum " + datum_of(*h) + ", not " +
                              datum_words(to_nad27) + ": the run converts to " + datum_words(to_nad27) +
                              (to_nad27 ? "" : " (with -r, to NAD 27)"),
                          REFUSED);
}

FieldSystem RunSystems::plan(const OGRSpatialReference* layer_srs, const std::string& where, std::ostream& err) {
    FieldSystem f;
    // -s_srs wins even over a layer that has a system of its own.
    const System given = source_override_ ? source_override_
                         : layer_srs      ? std::make_shared<OGRSpatialReference>(*layer_srs)
                                          : nullptr;
    const System vertical = given ? vertical_of(*given) : nullptr;
    f.source = given ? horizontal_of(*given) : nullptr;
    f.projected = f.source && f.source->IsProjected();
    // Stays null for a plain geographic layer without a vertical part, even though source is then
    // set.
    if (f.projected || vertical) f.as_read = given;
    const OGRSpatialReference& from = to_nad27_ ? nad83_ : nad27_;
    const OGRSpatialReference& to = to_nad27_ ? nad27_ : nad83_;
    if (f.projected) {
        const std::string system = name_of(*f.source);
        // A layer already on the target datum would fail the next test as well; testing it first
        // gives the user the message about -r. The next test catches third datums such as WGS 84.
        // Geographic layers get neither check.
        if (on_datum(*f.source, to))
            throw SystemError(where + " is already in " + datum_words(to_nad27_) + " (" + system + "); " +
                                  (to_nad27_ ? "without -r it is converted to NAD 83"
                                             : "with -r it is converted to NAD 27"),
                              REFUSED);
        if (!on_datum(*f.source, from))
            throw SystemError(where + " is in " + system + ", on the datum " + datum_of(*f.source) + ", not " +
                                  datum_words(!to_nad27_) + ": only " + datum_words(!to_nad27_) + " is converted" +
                                  (to_nad27_ ? " with -r" : ""),
                              REFUSED);
        f.projections.inverse = projection(*f.source, geographic_base(*f.source));
    }

    // -t_srs comes first, then the counterpart for a projected layer, then plain latitudes and
    // longitudes on the target datum. Null therefore means projected, and f.source can be
    // dereferenced below.
    System target_h = target_ ? horizontal_of(*target_) : f.projected ? nullptr : traditional(to);
    if (!target_h) {
        char* text = nullptr;
        const bool named = f.source->exportToWkt(&text) == OGRERR_NONE && text != nullptr;
        const std::string wkt = named ? text : "";
        CPLFree(text);
        // A source whose WKT could not be exported has no key: it is searched for afresh and not
        // stored. A refused search throws before anything is cached.
        if (named && counterparts_.count(wkt)) {
            target_h = counterparts_[wkt];
        } else {
            target_h = counterpart(*f.source, to_nad27_, where);
            if (named) counterparts_[wkt] = target_h;
        }
    }
    if (!in_degrees(*target_h)) f.projections.forward = projection(geographic_base(*target_h), *target_h);

    const System target_v = target_ ? vertical_of(*target_) : nullptr;
    // A target without a vertical part passes and takes on the layer's; one that has it must match
    // the layer's exactly, as heights go through unchanged.
    if (target_v && (!vertical || !target_v->IsSame(vertical.get())))
        throw SystemError("-t_srs " + name_of(*target_) + " has the vertical system " + name_of(*target_v) + ", " +
                              where + " " + (vertical ? "has " + name_of(*vertical) : "none") +
                              ": heights are not converted, so the target keeps the layer's",
                          REFUSED);
    if (vertical) {
        // The name joins both parts, as in "NAD83 / UTM zone 15N + NAVD88 height".
        OGRSpatialReference compound;
        compound.SetCompoundCS((name_of(*target_h) + " + " + name_of(*vertical)).c_str(), target_h.get(),
                               vertical.get());
        f.target = traditional(std::move(compound));
        if (!heights_told_)
            err << "travok-vector: heights are not converted: " << where << " keeps its vertical system "
                << name_of(*vertical) << '\n';
        heights_told_ = true;
    } else {
        // This may be the very object held in the cache and shared with other fields, so changing
        // it through one FieldSystem would change the others.
        f.target = target_h;
    }
    return f;
}

}  // namespace travok::vector
