#pragma once
// The area table: the grid areas open for the run, in the order they were
// accepted. Fixed after start-up; the lookup reads it for every point.

#include <array>
#include <cstdint>
#include <vector>

#include "common/text.hpp"

namespace travok {

struct Area {
    Text<15> ARNAME;
    double ARXMIN = 0.0;  // western edge, degrees east-positive
    double ARXMAX = 0.0;  // eastern edge
    double ARYMIN = 0.0;  // southern edge, degrees north
    double ARYMAX = 0.0;  // northern edge
    double ARDX = 0.0;    // |XSPACE|, degrees
    double ARDY = 0.0;    // |YSPACE|, degrees
    std::int32_t ARNCOL = 0;
    // The grid values, held in memory from the moment the pair opens and only
    // read after it (lookups in several threads share them): row j
    // (1 = southernmost) column i at [(j - 1) * ARNCOL + (i - 1)], arc-seconds.
    std::int32_t nrow = 0;
    std::vector<float> las;  // latitude shifts, positive north
    std::vector<float> los;  // longitude shifts, positive west
};

struct AreaTable {
    std::int32_t ARCNT = 0;
    std::array<Area, 8> area;  // area k is area[k - 1]
};

}  // namespace travok
