#include "support/peer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "support/process.hpp"

namespace travok::test {

std::string cct_path() { return std::filesystem::exists("/usr/bin/cct") ? "/usr/bin/cct" : ""; }

std::vector<std::pair<double, double>> peer_hgridshift(const TempDir& dir, const std::string& gsb, bool inverse,
                                                       const std::vector<std::pair<double, double>>& pts) {
    const auto exact = [](double v) {
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    // The fourth column numbers the point: cct writes a line for each,
    // converted or not, and a refused one as a comment with its input.
    std::string in;
    for (const auto& [lat, lon] : pts) in += exact(lon) + " " + exact(lat) + " 0 0\n";
    dir.write("peer.in", in);
    std::vector<std::string> args = {cct_path(), "-d", "12"};
    if (inverse) args.push_back("-I");
    args.insert(args.end(), {"+proj=hgridshift", "+grids=" + gsb, "peer.in"});
    const ProcessResult run = run_process(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, double>> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) {
            // The record of a point it refuses.
            if (line.find("ERROR") != std::string::npos) out.emplace_back(NaN, NaN);
            continue;
        }
        std::istringstream f(line);
        double lon = 0, lat = 0;
        if (f >> lon >> lat) out.emplace_back(std::isinf(lon) ? NaN : lat, std::isinf(lon) ? NaN : lon);
    }
    EXPECT_EQ(out.size(), pts.size()) << run.out;
    return out;
}

}  // namespace travok::test
