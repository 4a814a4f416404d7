#pragma once
// Many points converted together: the forward conversion and the inverse
// iteration of lookup.hpp, several points side by side in vector registers.
// Every point gets the very operations of forward() and inverse() in their
// order, so each result has the bits of converting that point alone.
//
// Positions are decimal degrees, longitudes east-positive. Outputs may be
// the inputs: each point is read before anything of it is written.

#include <cstddef>
#include <cstdint>

#include "core/lookup.hpp"

namespace travok::core {

// forward() for points 0 .. n-1. area[i] gets the index of the grid that
// converted point i, or -1 when none holds it; XLON2/XLAT2 then get NaN.
// DLATS/DLONS, when not null, get the shifts (NaN for a point not converted).
void forward_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                  double* XLAT2, std::int32_t* area, double* DLATS = nullptr, double* DLONS = nullptr);

// inverse() for points 0 .. n-1: XT/YT get the NAD 27 position of each point
// converted, NaN for the others; settled[i] says which. The iterations of
// several points run interleaved, each with its own passes and stopping rule.
// last, when not null, gets for each point what inverse() leaves in its
// Inverse when started from last[i]: the trial point of a point converted or
// not settled, and the image, shifts and grid of the last pass that found a
// grid (left as they were where no pass did).
void inverse_many(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT, double* YT,
                  Settled* settled, Inverse* last = nullptr);

// The same on any processor: the code that runs where AVX2 is missing, which
// must give the same bits.
void forward_many_portable(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XLON2,
                           double* XLAT2, std::int32_t* area, double* DLATS = nullptr, double* DLONS = nullptr);
void inverse_many_portable(Grids grids, std::size_t n, const double* XLON, const double* XLAT, double* XT,
                           double* YT, Settled* settled, Inverse* last = nullptr);

}  // namespace travok::core
