#pragma once
// The coordinate systems of a run: the system each layer is read in (its own,
// or -s_srs), the system it is written in (-t_srs, or the counterpart of its
// zone on the other datum), and PROJ's projections around the core's datum
// step. PROJ projects; it never shifts a datum here.

#include <ogr_spatialref.h>

#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace travok::vector {

// A system the run cannot read or convert: the run is refused before
// anything is written, with this exit status.
class SystemError : public std::runtime_error {
public:
    SystemError(const std::string& words, int status) : std::runtime_error(words), status_(status) {}
    int status() const noexcept { return status_; }

private:
    int status_;
};

// One system of PROJ's database that may be a zone's counterpart.
struct Candidate {
    std::string code;  // "EPSG:26915"
    std::string name;  // "NAD83 / UTM zone 15N"
    std::string unit;  // its linear unit: "metre", "US survey foot", ...
};

// The systems of the other datum that share the projected system's zone
// name (its name after "DATUM / ", without a unit in brackets), from PROJ's
// database: those in the same linear unit, and those in other units.
struct Counterparts {
    std::string zone;  // empty: the system's name names no zone
    std::vector<Candidate> same_unit, other_units;
};
Counterparts find_counterparts(const OGRSpatialReference& projected, bool to_nad27);

// The projections around the datum step. Both work in place on x and y and
// leave heights alone; either may be absent (latitudes and longitudes in
// degrees, longitude as x, need none).
struct Projections {
    // From the layer's system to longitude and latitude on its datum, degrees.
    std::unique_ptr<OGRCoordinateTransformation> inverse;
    // From longitude and latitude on the target's datum, degrees, to the target.
    std::unique_ptr<OGRCoordinateTransformation> forward;

    Projections clone() const;
    bool empty() const noexcept { return !inverse && !forward; }
};

// How one geometry field goes from its system to the output's.
struct FieldSystem {
    // The horizontal system the field is read in; null: none (the layer has
    // none and -s_srs gives none).
    std::shared_ptr<OGRSpatialReference> source;
    // Whether the source is projected: its datum is then checked here, and
    // the datum step sees longitude and latitude from `projections.inverse`.
    bool projected = false;
    // The system written: the target, with the source's vertical part.
    std::shared_ptr<OGRSpatialReference> target;
    Projections projections;
    // The layer's own system, for features written unchanged; null: none.
    std::shared_ptr<OGRSpatialReference> as_read;
};

class RunSystems {
public:
    // s_srs, t_srs: as given on the command line (empty: not given).
    // Throws SystemError for a system that cannot be read or a target
    // that is not on the datum converted to.
    RunSystems(const std::string& s_srs, const std::string& t_srs, bool to_nad27);

    // The systems of a geometry field whose layer gives `layer_srs` (null:
    // none). `where` names the layer in messages. Throws SystemError for a
    // projected system on another datum or a zone without one counterpart.
    FieldSystem plan(const OGRSpatialReference* layer_srs, const std::string& where, std::ostream& err);

private:
    std::shared_ptr<OGRSpatialReference> source_override_, target_;
    bool to_nad27_;
    bool heights_told_ = false;
    // The counterparts found, by the source system's WKT: PROJ's database is
    // searched once for the layers of one zone.
    std::map<std::string, std::shared_ptr<OGRSpatialReference>> counterparts_;
    OGRSpatialReference nad27_, nad83_;
};

}  // namespace travok::vector
