#pragma once
// The end-of-run summary pages: the shift statistics and the region diagram.

#include <cstdint>

#include "engine/run_data.hpp"
#include "engine/shared.hpp"

namespace travok {

// Standard deviations of the four shifts, worked out with the variances.
struct Deviations {
    double SDVLAM = 0.0, SDVLOM = 0.0;  // latitude and longitude shift, metres
    double SDVLAS = 0.0, SDVLOS = 0.0;  // the same in arc-seconds
};

// Mean, sample variance (divisor N - 1) and standard deviation of N values
// with sum S and sum of squares Q. A variance at most 1.0E-6 shows as 0;
// one value has variance 0; N = 0 leaves the three unchanged.
void SHFSTA(std::int32_t N, double S, double Q, double& AVG, double& VAR, double& SDV);

// The statistics page: page break, page line NPAGE, the range (MIN/MAX), mean,
// variance and standard deviation of each shift. Means and ranges are those of
// NAD 83 minus NAD 27 when IDIR is 1, negated (NAD 27 minus NAD 83) otherwise.
void STATRP(Shared& sh, std::int32_t unit, const Accumulators& acc, const Deviations& sdv,
            std::int32_t NPAGE, std::int32_t IDIR);

// The number of conversions and the diagram of the region they cover, from
// the NAD 27 extremes: MINLON/MAXLON positive east when IDIR is not -1,
// positive west when it is -1; west on the left, north at the top. With
// signed_corners a longitude east of Greenwich shows as negative (west
// positive) and a latitude south of the equator as negative, the sign
// before the degrees, 0 degrees included.
void REGBOX(Shared& sh, std::int32_t unit, std::int32_t NDONE, const Accumulators& acc,
            std::int32_t IDIR, bool signed_corners = false);

}  // namespace travok
