#pragma once
// The datum conversion of the core as a coordinate transformation of the GIS
// layer library, so that a geometry's own transform() hands every vertex of
// every part to Areas::convert. No arithmetic of its own: the positions are
// the core's, bit for bit.

#include <ogr_spatialref.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <travok/travok.hpp>

namespace travok::vector {

// The first vertex of a geometry that did not convert.
struct FailedVertex {
    std::size_t index = 0;  // 1-based, counted over every vertex handed to the transformation
    double lat = 0.0, lon = 0.0;  // as given, degrees, longitude east-positive
    Outcome outcome = Outcome::out_of_bounds;
};

class DatumTransformation final : public OGRCoordinateTransformation {
public:
    // x_is_lat: the layer's data gives latitude first. The output always
    // gives longitude as x and latitude as y, as the target system says.
    DatumTransformation(const Areas& areas, Direction direction, const OGRSpatialReference& source,
                        const OGRSpatialReference& target, bool x_is_lat);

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
    const Areas& areas_;
    Direction direction_;
    OGRSpatialReference source_, target_;
    bool x_is_lat_;
    std::size_t seen_ = 0;
    bool failed_ = false;
    FailedVertex first_failure_;
    // Room for one call's results, kept between calls.
    std::vector<double> lat_out_, lon_out_;
    std::vector<Outcome> outcomes_;
};

}  // namespace travok::vector
