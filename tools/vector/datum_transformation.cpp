/*
 * Feeds a geometry's coordinate arrays to the core and writes the results back in place, longitude
 * first. The vertex count and the first failure carry over from call to call until start_geometry
 * clears them, so one geometry may arrive in several calls.
 */
#include "datum_transformation.hpp"

#include <span>
#include <utility>

namespace travok::vector {

DatumTransformation::DatumTransformation(const Areas& areas, Direction direction,
                                         const OGRSpatialReference& source, const OGRSpatialReference& target,
                                         bool x_is_lat)
    : areas_(areas), direction_(direction), source_(source), target_(target), x_is_lat_(x_is_lat) {}

int DatumTransformation::Transform(int count, double* x, double* y, double* /*z*/, double* /*t*/, int* success) {
    if (count <= 0) return TRUE;
    const auto n = static_cast<std::size_t>(count);
    double* lat = x_is_lat_ ? x : y;
    double* lon = x_is_lat_ ? y : x;
    lat_out_.resize(n);
    lon_out_.resize(n);
    outcomes_.resize(n);
    const std::size_t converted = areas_.convert(direction_, std::span<const double>(lat, n),
                                                 std::span<const double>(lon, n), lat_out_, lon_out_, outcomes_);
    bool all = converted == n;
    for (std::size_t i = 0; i < n; ++i) {
        const bool ok = outcomes_[i] == Outcome::converted;
        if (success) success[i] = ok ? TRUE : FALSE;
        if (!ok) {
            // Recorded before the swap below, since lat and lon point into x and y. With 100
            // vertices from earlier calls, i = 4 gives index 105.
            if (!failed_) first_failure_ = {seen_ + i + 1, lat[i], lon[i], outcomes_[i]};
            failed_ = true;
            // A vertex that failed keeps its values but still moves to longitude-first order, like
            // the converted ones.
            if (x_is_lat_) std::swap(x[i], y[i]);
            continue;
        }
        x[i] = lon_out_[i];
        y[i] = lat_out_[i];
    }
    seen_ += n;
    return all ? TRUE : FALSE;
}

// The copy starts with no vertices seen; areas_ is shared by reference and must outlive it.
OGRCoordinateTransformation* DatumTransformation::Clone() const {
    return new DatumTransformation(areas_, direction_, source_, target_, x_is_lat_);
}

OGRCoordinateTransformation* DatumTransformation::GetInverse() const {
    const Direction back = direction_ == Direction::to_nad83 ? Direction::to_nad27 : Direction::to_nad83;
    // The forward output has longitude as x, so x_is_lat is false here whatever this object had.
    return new DatumTransformation(areas_, back, target_, source_, false);
}

}  // namespace travok::vector
