#include "support/peer.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>

#include "support/process.hpp"

namespace travok::test {

std::vector<std::pair<double, double>> peer_hgridshift(const TempDir& dir, const std::string& grid, bool inverse,
                                                       const std::vector<std::pair<double, double>>& pts) {
    const auto exact = [](double v) {
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    };
    std::string in;
    for (const auto& [lat, lon] : pts) in += exact(lon) + " " + exact(lat) + " 0 0\n";
    dir.write("peer.in", in);
    std::vector<std::string> args = {PEER_CCT, "-d", "12"};
    if (inverse) args.push_back("-I");
    args.insert(args.end(), {"+proj=hgridshift", "+grids=" + grid, "peer.in"});
    const ProcessResult run = run_process(dir, args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::pair<double, double>> out;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#")) continue;
        std::istringstream f(line);
        double lon = 0, lat = 0;
        if (f >> lon >> lat) out.emplace_back(lat, lon);
    }
    return out;
}

}  // namespace travok::test
