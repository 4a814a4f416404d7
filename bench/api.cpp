// The array API's benchmark: travok::Areas::convert on spans of random points
// in one area, side by side with the peer's library converting the same points
// in-process with the same grid in NTv2 form (+proj=hgridshift), on one thread
// and on several. bench/run drives it; run alone:
//
//   travok-bench-api BASE FILE.gsb COUNT [--threads 1,4] [--repeat K]
//                    [--margin DEG] [--no-peer] [--only CASE] [--misses FILE]
//
// BASE is the pair, FILE.gsb the same grid written by `travok-grid to-ntv2`.
// The points lie at least DEG (default 0.05) inside the area, so that the
// iteration's trial points stay inside too. Each direction is timed with
// positions alone and with every detail per point. Each case runs K times (default 3)
// and the best time counts. --only CASE runs that case alone (such as
// travok.fwd@1, travok.inv-details@1 or peer.inv@4), for a profiler. --misses FILE gets one line
// "CASE" for each goal missed. Exit status 0 when every point was converted
// on both sides and both sides agree within 1e-9 degrees, 1 otherwise, 2 for
// a wrong command line; the goals are reported, not enforced.

#include "travok/travok.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef TRAVOK_BENCH_PEER
#include <proj.h>
#endif

namespace {

// The goals at one thread: the ratio of TRAVOK's throughput to the peer's.
constexpr double GOAL_FORWARD = 10.0;
constexpr double GOAL_INVERSE = 6.0;
// The call with every detail per point against the positions-only call, at
// the same number of threads: at most this many times its time.
constexpr double GOAL_DETAILS = 1.5;
// "Nearly linear in threads": the speed-up over one thread at least this share
// of the number of threads.
constexpr double GOAL_SCALING = 0.75;
// Both sides interpolate in the same grid: forward they must agree to this,
// degrees. Inverse, TRAVOK stops once the forward image of its trial point is
// within 1e-9 degrees of the target in each coordinate, where the peer goes on
// to a finer tolerance: that much more may lie between them.
constexpr double AGREEMENT = 1e-9;
constexpr double ITERATION_TOLERANCE = 1e-9;

struct Options {
    std::string base, ntv2;
    std::size_t count = 0;
    std::vector<unsigned> threads{1, 4};
    int repeat = 3;
    double margin = 0.05;
    bool peer = true;
    std::string only, misses;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "travok-bench-api: %s\nusage: travok-bench-api BASE FILE.gsb COUNT [--threads 1,4] [--repeat K] "
                 "[--margin DEG] [--no-peer] [--only CASE] [--misses FILE]\n",
                 why);
    std::exit(2);
}

unsigned long whole(const char* text, const char* what) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || text[0] == '-') usage(what);
    return v;
}

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> plain;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        auto value = [&](const char* what) -> const char* {
            if (k + 1 >= argc) usage(what);
            return argv[++k];
        };
        if (a == "--threads") {
            o.threads.clear();
            std::string list = value("--threads needs a list such as 1,4");
            std::size_t at = 0;
            while (at <= list.size()) {
                std::size_t comma = std::min(list.find(',', at), list.size());
                std::string one = list.substr(at, comma - at);
                o.threads.push_back(unsigned(whole(one.c_str(), "--threads needs whole numbers from 1 up")));
                at = comma + 1;
            }
        } else if (a == "--repeat") {
            o.repeat = int(whole(value("--repeat needs a number"), "--repeat needs a whole number from 1 up"));
        } else if (a == "--margin") {
            const char* m = value("--margin needs degrees");
            char* end = nullptr;
            o.margin = std::strtod(m, &end);
            if (end == m || *end != '\0' || !(o.margin >= 0.0)) usage("--margin needs degrees, 0 or more");
        } else if (a == "--no-peer") {
            o.peer = false;
        } else if (a == "--only") {
            o.only = value("--only needs a case such as travok.fwd@1");
        } else if (a == "--misses") {
            o.misses = value("--misses needs a file");
        } else if (!a.empty() && a[0] == '-') {
            usage(("unknown option " + a).c_str());
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != 3) usage("BASE, FILE.gsb and COUNT are needed");
    o.base = plain[0];
    o.ntv2 = plain[1];
    o.count = whole(plain[2].c_str(), "COUNT must be a whole number from 1 up");
    return o;
}

// The best wall time of `repeat` runs of `once`, seconds. `setup` runs before
// each, untimed.
double best_of(int repeat, const std::function<void()>& setup, const std::function<void()>& once) {
    double best = INFINITY;
    for (int k = 0; k < repeat; ++k) {
        setup();
        auto t0 = std::chrono::steady_clock::now();
        once();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

struct Points {
    std::vector<double> lat, lon;
    explicit Points(std::size_t n = 0) : lat(n), lon(n) {}
};

// The largest difference between two sets of positions, degrees; infinite
// where one side has no position.
double worst_difference(const Points& a, const Points& b) {
    double worst = 0.0;
    for (std::size_t k = 0; k < a.lat.size(); ++k) {
        double d = std::max(std::fabs(a.lat[k] - b.lat[k]), std::fabs(a.lon[k] - b.lon[k]));
        if (!(d <= worst)) worst = std::isnan(d) ? INFINITY : d;
    }
    return worst;
}

#ifdef TRAVOK_BENCH_PEER
// The peer in one thread of its own: a context and an operation of its own,
// made before the clock runs, as a careful caller of the peer does.
class Peer {
public:
    explicit Peer(const std::string& ntv2) : ctx_(proj_context_create()) {
        proj_context_set_enable_network(ctx_, 0);
        std::string def = "+proj=hgridshift +grids=" + ntv2;
        pj_ = proj_create(ctx_, def.c_str());
        if (pj_ == nullptr) {
            std::fprintf(stderr, "travok-bench-api: the peer does not open %s: %s\n", ntv2.c_str(),
                         proj_context_errno_string(ctx_, proj_context_errno(ctx_)));
            std::exit(1);
        }
        radians_ = proj_angular_input(pj_, PJ_FWD) != 0;
    }
    ~Peer() {
        proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // The peer takes and gives radians where it says so: the points are
    // turned before and after, outside the clock.
    bool radians() const { return radians_; }
    void convert(PJ_DIRECTION dir, double* lon, double* lat, std::size_t n) const {
        proj_trans_generic(pj_, dir, lon, sizeof(double), n, lat, sizeof(double), n, nullptr, 0, 0, nullptr, 0, 0);
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_ = nullptr;
    bool radians_ = false;
};

std::string peer_version() { return proj_info().version; }
#endif

struct Row {
    std::string direction;
    unsigned threads;
    double travok_s = NAN, peer_s = NAN, details_s = NAN;
};

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    travok::Areas areas;
    try {
        areas.add_pair(o.base);
    } catch (const travok::Error& e) {
        std::fprintf(stderr, "travok-bench-api: %s\n", e.what());
        return 1;
    }
#ifndef TRAVOK_BENCH_PEER
    o.peer = false;
#endif

    // Random points strictly inside the area, from a fixed seed.
    const travok::Bounds b = areas.bounds(0);
    const std::size_t n = o.count;
    Points nad27(n);
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> lat_at(b.south + o.margin, b.north - o.margin);
    std::uniform_real_distribution<double> lon_at(b.west + o.margin, b.east - o.margin);
    for (std::size_t k = 0; k < n; ++k) {
        nad27.lat[k] = lat_at(random);
        nad27.lon[k] = lon_at(random);
    }

    int failed = 0;
    auto wanted = [&](const std::string& name) { return o.only.empty() || o.only == name; };

    // TRAVOK: forward from the NAD 27 points, inverse from their NAD 83 positions.
    Points nad83(n), back(n);
    std::vector<travok::Outcome> outcomes(n);
    areas.convert(travok::Direction::to_nad83, nad27.lat, nad27.lon, nad83.lat, nad83.lon, outcomes, 1);
    std::vector<Row> rows;
    for (const char* dir : {"fwd", "inv"}) {
        const bool fwd = dir[0] == 'f';
        const Points& from = fwd ? nad27 : nad83;
        Points& to = fwd ? nad83 : back;
        for (unsigned t : o.threads) {
            Row row{fwd ? "NAD 27 -> 83" : "NAD 83 -> 27", t};
            std::string name = std::string("travok.") + dir + "@" + std::to_string(t);
            if (wanted(name)) {
                std::size_t done = 0;
                row.travok_s = best_of(o.repeat, [] {}, [&] {
                    done = areas.convert(fwd ? travok::Direction::to_nad83 : travok::Direction::to_nad27, from.lat,
                                         from.lon, to.lat, to.lon, outcomes, t);
                });
                if (done != n) {
                    std::fprintf(stderr, "travok-bench-api: %s converted %zu of %zu points\n", name.c_str(), done, n);
                    failed = 1;
                }
            }
            // The same points with every detail: shifts in seconds and metres, area, outcome.
            name = std::string("travok.") + dir + "-details@" + std::to_string(t);
            if (wanted(name)) {
                std::vector<travok::Conversion> details(n);
                std::size_t done = 0;
                row.details_s = best_of(o.repeat, [] {}, [&] {
                    done = areas.convert(fwd ? travok::Direction::to_nad83 : travok::Direction::to_nad27, from.lat,
                                         from.lon, details, t);
                });
                if (done != n) {
                    std::fprintf(stderr, "travok-bench-api: %s converted %zu of %zu points\n", name.c_str(), done, n);
                    failed = 1;
                }
            }
            rows.push_back(row);
        }
    }

#ifdef TRAVOK_BENCH_PEER
    if (o.peer) {
        std::size_t r = 0;
        for (const char* dir : {"fwd", "inv"}) {
            const bool fwd = dir[0] == 'f';
            const Points& from = fwd ? nad27 : nad83;
            const Points& travok_result = fwd ? nad83 : back;
            for (unsigned t : o.threads) {
                Row& row = rows[r++];
                std::string name = std::string("peer.") + dir + "@" + std::to_string(t);
                if (!wanted(name)) continue;
                std::vector<std::unique_ptr<Peer>> peers;
                for (unsigned k = 0; k < t; ++k) peers.push_back(std::make_unique<Peer>(o.ntv2));
                const double scale = peers[0]->radians() ? std::numbers::pi / 180.0 : 1.0;
                Points work(n);
                auto setup = [&] {
                    for (std::size_t k = 0; k < n; ++k) {
                        work.lat[k] = from.lat[k] * scale;
                        work.lon[k] = from.lon[k] * scale;
                    }
                };
                // Each thread its own share of the points, the last taking what is left over.
                row.peer_s = best_of(o.repeat, setup, [&] {
                    std::vector<std::thread> threads;
                    const std::size_t share = n / t;
                    for (unsigned k = 0; k < t; ++k) {
                        std::size_t first = k * share, count = k + 1 == t ? n - first : share;
                        threads.emplace_back([&, k, first, count] {
                            peers[k]->convert(fwd ? PJ_FWD : PJ_INV, work.lon.data() + first,
                                              work.lat.data() + first, count);
                        });
                    }
                    for (auto& th : threads) th.join();
                });
                std::size_t refused = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    if (work.lat[k] == HUGE_VAL || work.lon[k] == HUGE_VAL) {
                        work.lat[k] = work.lon[k] = NAN;
                        ++refused;
                    } else {
                        work.lat[k] /= scale;
                        work.lon[k] /= scale;
                    }
                }
                const double allowed = fwd ? AGREEMENT : AGREEMENT + ITERATION_TOLERANCE;
                double worst = o.only.empty() ? worst_difference(travok_result, work) : 0.0;
                if (refused > 0 || worst > allowed) {
                    std::fprintf(stderr,
                                 "travok-bench-api: %s: %zu points refused, the peer and TRAVOK differ by up to %.3e "
                                 "degrees (allowed %.0e): the comparison would mean nothing\n",
                                 name.c_str(), refused, worst, allowed);
                    failed = 1;
                } else if (t == o.threads.front() && o.only.empty()) {
                    std::printf("%s: the peer and TRAVOK differ by at most %.3e degrees over %zu points (allowed %.0e)\n",
                                fwd ? "forward" : "inverse", worst, n, allowed);
                }
            }
        }
    }
#endif
    if (!o.only.empty()) return failed;

    // The table: seconds, points per second, the ratio to the peer, the goals.
    std::string peer_label = "not run";
#ifdef TRAVOK_BENCH_PEER
    if (o.peer) peer_label = "PROJ " + peer_version() + " +proj=hgridshift, in-process";
#endif
    std::printf("\nArray API: %zu points in %s (%d x %d nodes), best of %d; peer: %s\n", n, o.base.c_str(),
                b.columns, b.rows, o.repeat, peer_label.c_str());
    std::printf("%-14s %7s %10s %14s %10s %14s %8s %8s %10s %10s %8s\n", "direction", "threads", "travok s",
                "travok pt/s", "peer s", "peer pt/s", "xpeer", "goal", "x1 thread", "details s", "xplain");
    std::vector<std::string> misses, missed_cases;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const bool fwd = r < o.threads.size();
        const Row& one = rows[fwd ? 0 : o.threads.size()];
        const char* dir = fwd ? "fwd" : "inv";
        double ratio = row.peer_s / row.travok_s;
        double goal = row.threads == 1 ? (fwd ? GOAL_FORWARD : GOAL_INVERSE) : NAN;
        double scaling = one.threads == 1 ? one.travok_s / row.travok_s : NAN;
        auto num = [](double v, const char* f) {
            char buf[32];
            if (std::isnan(v)) return std::string("-");
            std::snprintf(buf, sizeof buf, f, v);
            return std::string(buf);
        };
        const double details = row.details_s / row.travok_s;
        std::printf("%-14s %7u %10s %14s %10s %14s %8s %8s %10s %10s %8s\n", row.direction.c_str(), row.threads,
                    num(row.travok_s, "%.4f").c_str(), num(double(n) / row.travok_s, "%.0f").c_str(),
                    num(row.peer_s, "%.4f").c_str(), num(double(n) / row.peer_s, "%.0f").c_str(),
                    num(ratio, "%.1f").c_str(), std::isnan(goal) ? "-" : num(goal, ">=%.0fx").c_str(),
                    row.threads == 1 ? "-" : num(scaling, "%.2f").c_str(), num(row.details_s, "%.4f").c_str(),
                    num(details, "%.2f").c_str());
        std::string name = std::string("travok.") + dir + "@" + std::to_string(row.threads);
        char why[160];
        if (!std::isnan(goal) && ratio < goal) {
            std::snprintf(why, sizeof why, "%s on %u thread: %.1fx the peer, goal %.0fx", row.direction.c_str(),
                          row.threads, ratio, goal);
            misses.push_back(why);
            missed_cases.push_back(name);
        }
        if (details > GOAL_DETAILS) {
            std::snprintf(why, sizeof why, "%s on %u thread%s with every detail: %.2fx the positions alone, goal %.1fx",
                          row.direction.c_str(), row.threads, row.threads == 1 ? "" : "s", details, GOAL_DETAILS);
            misses.push_back(why);
            missed_cases.push_back(std::string("travok.") + dir + "-details@" + std::to_string(row.threads));
        }
        if (row.threads > 1 && scaling < GOAL_SCALING * row.threads) {
            std::snprintf(why, sizeof why, "%s on %u threads: %.2fx one thread, goal %.2fx", row.direction.c_str(),
                          row.threads, scaling, GOAL_SCALING * row.threads);
            misses.push_back(why);
            missed_cases.push_back(name);
        }
    }
    if (misses.empty()) {
        std::printf("Every goal of the array API judged in this run holds%s.\n",
                    o.peer ? "" : " (against the peer: not judged, no peer run)");
    } else {
        std::printf("Goals of the array API missed:\n");
        for (const auto& m : misses) std::printf("  %s\n", m.c_str());
    }
    if (!o.misses.empty()) {
        std::ofstream out(o.misses);
        for (const auto& c : missed_cases) out << c << '\n';
        if (!out.flush()) {
            std::fprintf(stderr, "travok-bench-api: cannot write %s\n", o.misses.c_str());
            return 1;
        }
    }
    if (std::fflush(stdout) != 0) return 1;
    return failed;
}
