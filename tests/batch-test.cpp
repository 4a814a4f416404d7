// The batch kernel against the one-point forward() and inverse(): the same
// outcome, area and bits for every point, on the edges of the areas, in
// cells that are not finite, where areas overlap, outside them, where the
// iteration does not settle (with what its last pass leaves), for NaN and
// infinite inputs, in batches of every length and in place, with and without
// AVX2; and the shifts in metres of many points against those of one.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/area_set.hpp"
#include "core/batch.hpp"
#include "core/metres.hpp"
#include "system/grid_writer.hpp"
#include "support/console_shared.hpp"
#include "travok/travok.hpp"

namespace travok::core {
namespace {

using test::TempDir;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

bool same(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Three areas: "west" with a hole of NaN nodes, "east" overlapping it, and
// "swirl" apart, where the iteration's trial point swings about 78 W and
// closes in by a tenth each pass: points near 78 W settle within the passes,
// those farther off only at the last one or never.
struct Areas3 {
    Areas3() {
        GridPair west;
        west.lon0 = -100.0;
        west.lat0 = 30.0;
        west.dlon = west.dlat = 0.5;
        west.nrow = 4;
        west.las = [](double lon, double lat) {
            return lon > -97.2 && lon < -96.2 && lat > 30.7 ? NaN : 0.3 + 0.2 * std::sin(lat + lon);
        };
        west.los = [](double lon, double lat) { return -1.5 + 0.07 * std::cos(lon) + 0.001 * lat * lat; };
        GridPair east = west;
        east.lon0 = -95.0;
        east.lat0 = 30.5;
        east.las = [](double lon, double lat) { return 0.1 + 0.3 * std::cos(lat - lon); };
        GridPair swirl = west;
        swirl.lon0 = -80.0;
        swirl.los = [](double lon, double) { return -360.0 * (lon + 78.0); };
        write_grid_pair(dir.file("west"), west);
        write_grid_pair(dir.file("east"), east);
        write_grid_pair(dir.file("swirl"), swirl);
        areas = travok::Areas::open(std::vector<std::string>{dir.file("west"), dir.file("east"), dir.file("swirl")});
    }
    TempDir dir;
    travok::Areas areas;
};

// Random points over all three areas and beyond, the edges of every area
// exactly, a hair inside and a hair outside, and points that are no number.
void points(const travok::Areas& areas, std::vector<double>& lon, std::vector<double>& lat) {
    std::mt19937_64 gen(22);
    std::uniform_real_distribution<double> y(29.5, 32.0), x(-101.0, -75.0);
    for (int i = 0; i < 3000; ++i) {
        const double a = y(gen);
        lat.push_back(a);
        lon.push_back(x(gen));
    }
    for (std::size_t k = 0; k < areas.size(); ++k) {
        const Bounds b = areas.bounds(k);
        const auto add = [&](double x, double y) {
            lon.push_back(x);
            lat.push_back(y);
        };
        for (const double to : {-INF, 0.0, INF}) {
            const auto near = [to](double e) { return to == 0.0 ? e : std::nextafter(e, to); };
            const double north = std::nextafter(b.north, -INF), east = std::nextafter(b.east, -INF);
            for (const double e : {b.west, b.east}) {
                add(near(e), (b.south + b.north) / 2);
                add(near(e), north);
            }
            for (const double e : {b.south, b.north}) {
                add((b.west + b.east) / 2, near(e));
                add(east, near(e));
            }
        }
    }
    for (const double odd : {NaN, INF, -INF}) {
        lon.insert(lon.end(), {odd, -97.0, odd});
        lat.insert(lat.end(), {31.0, odd, odd});
    }
}

using Forward = void (*)(Grids, std::size_t, const double*, const double*, double*, double*, std::int32_t*, double*,
                         double*);
using Backward = void (*)(Grids, std::size_t, const double*, const double*, double*, double*, Settled*, Inverse*);

// What a caller had in its Inverse before: the fields no pass sets must keep it.
constexpr Inverse BEFORE{-1.25, -2.5, -3.75, -5.0, -6.25, -7.5, 17};

// The whole Inverse, bit for bit.
bool same(const Inverse& a, const Inverse& b) {
    return same(a.XT, b.XT) && same(a.YT, b.YT) && same(a.XLON2, b.XLON2) && same(a.XLAT2, b.XLAT2) &&
           same(a.DLATS, b.DLATS) && same(a.DLONS, b.DLONS) && a.area == b.area;
}

struct Kernel {
    const char* name;
    Forward forward;
    Backward inverse;
};
const Kernel KERNELS[] = {{"best", forward_many, inverse_many},
                          {"portable", forward_many_portable, inverse_many_portable}};

TEST(Batch, EveryPointHasTheBitsOfForwardAlone) {
    Areas3 t;
    const Grids grids(core::AreasAccess::set(t.areas).grids);
    std::vector<double> lon, lat;
    points(t.areas, lon, lat);
    const std::size_t n = lon.size();
    std::vector<double> XLON2(n, NaN), XLAT2(n, NaN), DLATS(n, NaN), DLONS(n, NaN);
    std::vector<std::int32_t> area(n, -1);
    std::vector<int> hits(grids.size() + 1);
    for (std::size_t i = 0; i < n; ++i) {
        Lookup c;
        area[i] = forward(grids, c, lon[i], lat[i], XLON2[i], XLAT2[i], DLATS[i], DLONS[i]);
        ++hits[static_cast<std::size_t>(area[i] + 1)];
    }
    for (const int h : hits) EXPECT_GT(h, 10);
    for (const Kernel& k : KERNELS) {
        // Every batch length, from every start in one block, and the whole.
        for (std::size_t from = 0; from < 4; ++from) {
            for (std::size_t len = 0; len <= 17 && from + len <= n; ++len) {
                std::vector<double> x2(len), y2(len), la(len), lo(len);
                std::vector<std::int32_t> got(len);
                k.forward(grids, len, &lon[from], &lat[from], x2.data(), y2.data(), got.data(), la.data(),
                          lo.data());
                for (std::size_t j = 0; j < len; ++j) {
                    const std::size_t i = from + j;
                    ASSERT_EQ(got[j], area[i]) << k.name << " point " << i;
                    if (area[i] < 0) continue;
                    ASSERT_TRUE(same(x2[j], XLON2[i]) && same(y2[j], XLAT2[i]) && same(la[j], DLATS[i]) &&
                                same(lo[j], DLONS[i]))
                        << k.name << " point " << i;
                }
            }
        }
        // In place: the outputs are the inputs.
        std::vector<double> x = lon, y = lat;
        std::vector<std::int32_t> got(n);
        k.forward(grids, n, x.data(), y.data(), x.data(), y.data(), got.data(), nullptr, nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[i], area[i]) << k.name << " point " << i;
            ASSERT_TRUE(area[i] < 0 ? std::isnan(x[i]) && std::isnan(y[i])
                                    : same(x[i], XLON2[i]) && same(y[i], XLAT2[i]))
                << k.name << " point " << i;
        }
    }
}

TEST(Batch, EveryIterationEndsAsInverseAloneEndsIt) {
    Areas3 t;
    const Grids grids(core::AreasAccess::set(t.areas).grids);
    std::vector<double> lon, lat;
    points(t.areas, lon, lat);
    const std::size_t n = lon.size();
    std::vector<Inverse> one(n, BEFORE);
    std::vector<Settled> how(n);
    int seen[3] = {};
    for (std::size_t i = 0; i < n; ++i) {
        Lookup c;
        how[i] = inverse(grids, c, lon[i], lat[i], one[i]);
        ++seen[static_cast<int>(how[i])];
    }
    for (const int s : seen) EXPECT_GT(s, 10);
    for (const Kernel& k : KERNELS) {
        for (std::size_t from = 0; from < 4; ++from) {
            for (std::size_t len = 0; len <= 17 && from + len <= n; ++len) {
                std::vector<double> xt(len), yt(len);
                std::vector<Settled> got(len);
                std::vector<Inverse> last(len, BEFORE);
                k.inverse(grids, len, &lon[from], &lat[from], xt.data(), yt.data(), got.data(), last.data());
                for (std::size_t j = 0; j < len; ++j) {
                    const std::size_t i = from + j;
                    ASSERT_EQ(got[j], how[i]) << k.name << " point " << i;
                    ASSERT_TRUE(same(last[j], one[i])) << k.name << " point " << i;
                    if (how[i] == Settled::converted) {
                        ASSERT_TRUE(same(xt[j], one[i].XT) && same(yt[j], one[i].YT)) << k.name << " point " << i;
                    }
                }
            }
        }
        // The whole array in place, where lanes are refilled as their points end.
        std::vector<double> x = lon, y = lat;
        std::vector<Settled> got(n);
        std::vector<Inverse> last(n, BEFORE);
        k.inverse(grids, n, x.data(), y.data(), x.data(), y.data(), got.data(), last.data());
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[i], how[i]) << k.name << " point " << i;
            ASSERT_TRUE(same(last[i], one[i])) << k.name << " point " << i;
            const bool ok = how[i] == Settled::converted;
            ASSERT_TRUE(ok ? same(x[i], one[i].XT) && same(y[i], one[i].YT) : std::isnan(x[i]) && std::isnan(y[i]))
                << k.name << " point " << i;
        }
        // Positions alone, where the kernel keeps nothing of the last pass
        // but what its retry needs.
        std::vector<double> xt(n), yt(n);
        k.inverse(grids, n, lon.data(), lat.data(), xt.data(), yt.data(), got.data(), nullptr);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(got[i], how[i]) << k.name << " point " << i;
            const bool ok = how[i] == Settled::converted;
            ASSERT_TRUE(ok ? same(xt[i], one[i].XT) && same(yt[i], one[i].YT) : std::isnan(xt[i]) && std::isnan(yt[i]))
                << k.name << " point " << i;
        }
    }
}

// Each lane keeps the cell it interpolated last. Points that follow one
// another in one lane: the next in the cell of the last, the same cell of
// another area, a trial point that moves to the next cell, one that leaves
// the areas, a cell beside a hole, the hole, and one that never settles. They
// are 4 to 16 points apart (a lane takes every 4th point, or every 4th of a
// block when blocks of lanes iterate together), led by 0 to 3 NaN points, so
// that each sequence runs in every lane.
TEST(Batch, ALaneGoesOnFromTheCellOfItsLastPointAsAPointAloneDoes) {
    Areas3 t;
    const Grids grids(core::AreasAccess::set(t.areas).grids);
    struct Step {
        double lon, lat;
        Settled how;
    };
    constexpr Settled OK = Settled::converted, OUT = Settled::out_of_bounds, NOT = Settled::not_settled;
    const Step lanes[][3] = {
        {{-99.3, 30.2, OK}, {-99.2, 30.3, OK}, {-99.25, 30.25, OK}},        // one cell of "west"
        {{-93.75, 31.25, OK}, {-88.75, 31.75, OK}, {-93.75, 31.25, OK}},    // row 3, column 13 of west, of east
        {{-99.4999, 30.25, OK}, {-79.9, 30.75, NOT}, {-60.0, 30.75, OUT}},   // next cell; retried, swirls; out
        {{-98.25, 30.75, OK}, {-96.75, 31.25, OUT}, {-93.75, 31.25, OK}},   // beside the hole, in it
    };
    static_assert(std::size(lanes) == 4);
    for (std::size_t run = 0; run < 16; ++run) {
        const std::size_t stride = 4 * (run / 4 + 1), lead = run % 4;
        std::vector<double> lon(lead + 3 * stride, NaN), lat(lead + 3 * stride, NaN);
        std::vector<const Step*> step(lon.size(), nullptr);
        for (std::size_t g = 0; g < 3; ++g) {
            for (std::size_t l = 0; l < 4; ++l) {
                const std::size_t i = lead + g * stride + l;
                lon[i] = lanes[l][g].lon;
                lat[i] = lanes[l][g].lat;
                step[i] = &lanes[l][g];
            }
        }
        const std::size_t n = lon.size();
        for (const Kernel& k : KERNELS) {
            std::vector<double> xt(n), yt(n);
            std::vector<Settled> got(n);
            std::vector<Inverse> last(n, BEFORE);
            k.inverse(grids, n, lon.data(), lat.data(), xt.data(), yt.data(), got.data(), last.data());
            for (std::size_t i = 0; i < n; ++i) {
                if (step[i] == nullptr) continue;
                const Step& s = *step[i];
                Lookup c;
                Inverse one = BEFORE;
                ASSERT_EQ(inverse(grids, c, lon[i], lat[i], one), s.how) << "point " << i;
                ASSERT_EQ(got[i], s.how) << k.name << " stride " << stride << " lead " << lead << " point " << i;
                ASSERT_TRUE(same(last[i], one)) << k.name << " stride " << stride << " lead " << lead << " point " << i;
                if (s.how == OK) {
                    ASSERT_TRUE(same(xt[i], one.XT) && same(yt[i], one.YT))
                        << k.name << " stride " << stride << " lead " << lead << " point " << i;
                }
            }
        }
    }
}

// The metres of many points side by side, from positions and their forward
// images over all three areas (and points no area holds, whose image is
// NaN), at every start and with a tail shorter than a block: the bits of
// SHFMTR for each point. A NaN result need only be NaN.
TEST(Batch, TheMetresOfManyPointsHaveTheBitsOfOnePointAlone) {
    Areas3 t;
    const Grids grids(core::AreasAccess::set(t.areas).grids);
    std::vector<double> lon, lat;
    points(t.areas, lon, lat);
    const std::size_t n = lon.size();
    std::vector<double> x(n), y(n);
    std::vector<std::int32_t> area(n);
    forward_many(grids, n, lon.data(), lat.data(), x.data(), y.data(), area.data());
    std::size_t converted = 0;
    for (const std::int32_t a : area) converted += a >= 0;
    ASSERT_GT(converted, n / 2);
    using Many = void (*)(std::size_t, const double*, const double*, const double*, const double*, double*, double*);
    for (const Many many : {SHFMTR_many, SHFMTR_many_portable}) {
        for (std::size_t from = 0; from < 4; ++from) {
            const std::size_t len = n - from;
            std::vector<double> dlatm(len), dlonm(len);
            many(len, &lat[from], &lon[from], &y[from], &x[from], dlatm.data(), dlonm.data());
            for (std::size_t j = 0; j < len; ++j) {
                const std::size_t i = from + j;
                double DLATM = 0.0, DLONM = 0.0;
                SHFMTR(lat[i], lon[i], y[i], x[i], DLATM, DLONM);
                const auto agree = [](double a, double b) { return same(a, b) || (std::isnan(a) && std::isnan(b)); };
                ASSERT_TRUE(agree(dlatm[j], DLATM) && agree(dlonm[j], DLONM)) << "point " << i;
                if (area[i] >= 0) {
                    ASSERT_TRUE(same(dlatm[j], DLATM) && same(dlonm[j], DLONM)) << "point " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace travok::core
