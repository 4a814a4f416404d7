#pragma once
// The datum conversion of the core as a coordinate transformation of the GIS
// layer library, so that a geometry's own transform() hands every vertex of
// every part to Areas::convert. No arithmetic of its own: the positions are
// the core's, bit for bit. A projected layer's vertices go through PROJ's
// inverse projection before the core and the target's projection after it.

#include <ogr_spatialref.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <travok/travok.hpp>

#include "projection.hpp"

namespace travok::vector {

// The first vertex of a geometry that did not convert.
struct FailedVertex {
    // The step that refused it: the layer's projection back to latitude and
    // longitude, the core, or the target's projection.
    enum class Step : std::uint8_t { inverse, datum, forward };
    std::size_t index = 0;  // 1-based, counted over every vertex handed to the transformation
    double lat = 0.0, lon = 0.0;  // degrees, longitude east-positive: as given, or from the inverse projection
    Outcome outcome = Outcome::out_of_bounds;
    Step step = Step::datum;
    bool projected = false;  // the layer is projected: x and y are as given
    double x = 0.0, y = 0.0;
};

// The vertex and what became of it, for messages:
// "(latitude 29.5, longitude -99) out of bounds".
std::string vertex_words(const FailedVertex& v);

class DatumTransformation final : public OGRCoordinateTransformation {
public:
    // x_is_lat: the layer's data gives latitude first. The output always
    // gives longitude as x and latitude as y, as the target system says;
    // with projections, easting and northing as the target's projection gives them.
    DatumTransformation(const Areas& areas, Direction direction, const OGRSpatialReference& source,
                        const OGRSpatialReference& target, bool x_is_lat, Projections projections = {});

    OGRSpatialReference* GetSourceCS() override { return &source_; }
    OGRSpatialReference* GetTargetCS() override { return &target_; }
    // Positions in place; Z (and anything else the geometry holds) is left
    // as it is, since the datums differ only in latitude and longitude.
    int Transform(int count, double* x, double* y, double* z, double* t, int* success) override;
    OGRCoordinateTransformation* Clone() const override;
    OGRCoordinateTransformation* GetInverse() const override;

    // Forgets the vertices seen, for the next geometry.
    void start_geometry() noexcept {
        seen_ = 0;
        failed_ = false;
    }
    // Whether a vertex of the geometry since start_geometry did not convert,
    // and the first such vertex.
    bool failed() const noexcept { return failed_; }
    const FailedVertex& first_failure() const noexcept { return first_failure_; }

private:
    void fail(std::size_t i, double lat, double lon, Outcome outcome, FailedVertex::Step step);

    const Areas& areas_;
    Direction direction_;
    OGRSpatialReference source_, target_;
    bool x_is_lat_;
    Projections projections_;
    std::size_t seen_ = 0;
    bool failed_ = false;
    FailedVertex first_failure_;
    // Room for one call's results, kept between calls.
    std::vector<double> lat_out_, lon_out_, given_x_, given_y_;
    std::vector<Outcome> outcomes_;
    std::vector<int> inverse_ok_, forward_ok_;
};

}  // namespace travok::vector
