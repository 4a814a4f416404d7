#pragma once
// The peer's hgridshift, run by cct on points of an NTv2 file: what the
// tests compare conversions with.

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace travok::test {

// Where cct is; empty when proj-bin is not installed.
std::string cct_path();

// The points (latitude, longitude: degrees, north, east) converted by cct
// +proj=hgridshift on the file gsb, forward or with -I: one result per point,
// NaN for both where cct converts none.
std::vector<std::pair<double, double>> peer_hgridshift(const TempDir& dir, const std::string& gsb, bool inverse,
                                                       const std::vector<std::pair<double, double>>& pts);

}  // namespace travok::test
