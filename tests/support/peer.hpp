#pragma once
// The peer's hgridshift, run by cct on points: what the tests compare grids
// of every format against.

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok::test {

// Where the peer is installed (Debian package proj-bin).
inline constexpr const char* PEER_CCT = "/usr/bin/cct";

// The points (latitude, longitude; degrees north, east) converted by cct
// +proj=hgridshift +grids=GRID, inverse or not, in the folder dir; HUGE_VAL
// where it converts none. Fails the test when cct fails.
std::vector<std::pair<double, double>> peer_hgridshift(const TempDir& dir, const std::string& grid, bool inverse,
                                                       const std::vector<std::pair<double, double>>& pts);

}  // namespace travok::test
