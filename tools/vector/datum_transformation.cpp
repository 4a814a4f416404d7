/*
 * Carries batches of vertices through up to three steps, in place: an optional inverse projection
 * to degrees, the datum conversion by Areas, and an optional projection into the target system. A
 * vertex that fails a step is recorded by fail(), and the batch as a whole then returns FALSE. The
 * vertex count and the recorded failure build up over several Transform calls, so start_geometry()
 * must come before each new geometry. The Areas object is held by reference and must outlive this
 * object, its clones and its inverses.
 */
#include "datum_transformation.hpp"

#include <charconv>
#include <span>
#include <utility>

namespace travok::vector {

namespace {

// The shortest text that reads back as the value; eastings and northings
// without an exponent.
std::string number(double v, std::chars_format format = std::chars_format::general) {
    // The longest double in fixed notation takes fewer than 350 characters, so the conversion
    // cannot run out of room and its error code needs no test.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, format);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string vertex_words(const FailedVertex& v) {
    constexpr auto fixed = std::chars_format::fixed;
    const std::string given = v.projected ? "x " + number(v.x, fixed) + ", y " + number(v.y, fixed) : "";
    const std::string degrees = "latitude " + number(v.lat) + ", longitude " + number(v.lon);
    switch (v.step) {
    // Only x and y are shown, since a failed inverse projection leaves no latitude and longitude
    // worth quoting.
    case FailedVertex::Step::inverse: return "(" + given + ") cannot be projected to latitude and longitude";
    case FailedVertex::Step::forward:
        return "(" + (v.projected ? given + "; " : "") + degrees + ") cannot be projected into the output's system";
    case FailedVertex::Step::datum: break;
    }
    return "(" + (v.projected ? given + "; " : "") + degrees + ") " + std::string(outcome_text(v.outcome));
}

DatumTransformation::DatumTransformation(const Areas& areas, Direction direction,
                                         const OGRSpatialReference& source, const OGRSpatialReference& target,
                                         bool x_is_lat, Projections projections)
    : areas_(areas), direction_(direction), source_(source), target_(target), x_is_lat_(x_is_lat),
      projections_(std::move(projections)) {}

void DatumTransformation::fail(std::size_t i, double lat, double lon, Outcome outcome, FailedVertex::Step step) {
    if (!failed_) {
        // seen_ counts the vertices of earlier batches: after a batch of 100, i = 4 gives index
        // 105. Later failures leave this record alone until start_geometry().
        first_failure_ = {seen_ + i + 1, lat, lon, outcome, step, projections_.inverse != nullptr, 0.0, 0.0};
        if (first_failure_.projected) {
            // Taken from the saved copy, because the inverse projection has already overwritten
            // the caller's x and y.
            first_failure_.x = given_x_[i];
            first_failure_.y = given_y_[i];
        }
    }
    failed_ = true;
}

int DatumTransformation::Transform(int count, double* x, double* y, double* /*z*/, double* /*t*/, int* success) {
    if (count <= 0) return TRUE;
    const auto n = static_cast<std::size_t>(count);
    bool all = true;
    if (projections_.inverse) {
        given_x_.assign(x, x + n);
        given_y_.assign(y, y + n);
        inverse_ok_.assign(n, TRUE);
        projections_.inverse->Transform(count, x, y, nullptr, nullptr, inverse_ok_.data());
        for (std::size_t i = 0; i < n; ++i) {
            if (inverse_ok_[i]) continue;
            // After the inverse projection x holds longitude and y latitude, hence the swapped
            // order of the arguments.
            fail(i, y[i], x[i], Outcome::out_of_bounds, FailedVertex::Step::inverse);
            // Held out of the core's hands; the vertex is refused whatever it gives there.
            x[i] = y[i] = 0.0;
            all = false;
        }
    }
    double* lat = x_is_lat_ ? x : y;
    double* lon = x_is_lat_ ? y : x;
    lat_out_.resize(n);
    lon_out_.resize(n);
    outcomes_.resize(n);
    areas_.convert(direction_, std::span<const double>(lat, n), std::span<const double>(lon, n), lat_out_, lon_out_,
                   outcomes_);
    const bool inverse = projections_.inverse != nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        // The core may well convert the 0, 0 put in place of a vertex whose inverse projection
        // failed, so its outcome alone is not enough.
        const bool ok = outcomes_[i] == Outcome::converted && (!inverse || inverse_ok_[i]);
        if (success) success[i] = ok ? TRUE : FALSE;
        if (!ok) {
            if (!inverse || inverse_ok_[i]) fail(i, lat[i], lon[i], outcomes_[i], FailedVertex::Step::datum);
            all = false;
            // A refused vertex keeps its position but takes the output's axis order: latitude 29.5
            // in x and longitude -99 in y become x = -99, y = 29.5.
            if (x_is_lat_) std::swap(x[i], y[i]);
            continue;
        }
        x[i] = lon_out_[i];
        y[i] = lat_out_[i];
    }
    // Skipped once any vertex has failed; x and y then stay in degrees, so a batch that returned
    // FALSE is not usable output.
    if (all && projections_.forward) {
        forward_ok_.assign(n, TRUE);
        projections_.forward->Transform(count, x, y, nullptr, nullptr, forward_ok_.data());
        for (std::size_t i = 0; i < n; ++i) {
            if (forward_ok_[i]) continue;
            fail(i, lat_out_[i], lon_out_[i], Outcome::converted, FailedVertex::Step::forward);
            if (success) success[i] = FALSE;
            all = false;
        }
    }
    // Moved on only after the last fail() of the batch, which counts from the old value.
    seen_ += n;
    return all ? TRUE : FALSE;
}

// The copy starts with no vertices seen and no failure, and has projection objects of its own. The
// caller owns it.
OGRCoordinateTransformation* DatumTransformation::Clone() const {
    return new DatumTransformation(areas_, direction_, source_, target_, x_is_lat_, projections_.clone());
}

// The two projections trade places: undoing the forward one becomes the first step of the way
// back, and undoing the inverse one the last. x_is_lat is false because this object's output, the
// inverse's input, has longitude in x.
OGRCoordinateTransformation* DatumTransformation::GetInverse() const {
    const Direction back = direction_ == Direction::to_nad83 ? Direction::to_nad27 : Direction::to_nad83;
    Projections inverse;
    if (projections_.forward) inverse.inverse.reset(projections_.forward->GetInverse());
    if (projections_.inverse) inverse.forward.reset(projections_.inverse->GetInverse());
    return new DatumTransformation(areas_, back, target_, source_, false, std::move(inverse));
}

}  // namespace travok::vector
