// The metres' power: W cubed without the library's pow where that gives the
// same double, and pow's own double everywhere.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/metres.hpp"

namespace travok::core {
namespace {

std::uint64_t bits_of(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every W that SHFMTR can meet lies between sqrt(1 - e^2) and 1: millions of
// them at random, the ends, and the doubles next to 1, against pow itself.
TEST(Metres, WCubedIsPowsDoubleForEveryW) {
    const double lowest = std::sqrt(1.0 - E2);
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> between(lowest, 1.0);
    std::uint64_t differ = 0;
    const auto check = [&](double W) {
        if (bits_of(pow_cubed(W)) != bits_of(std::pow(W, 3.0))) ++differ;
    };
    for (int k = 0; k < 20'000'000; ++k) check(between(random));
    // The W of every latitude a thousandth of a degree apart, as SHFMTR forms it.
    for (int k = 0; k <= 90'000; ++k) {
        const double S = std::sin(k * 0.001 * 0.017453292519943295);
        check(std::sqrt(1.0 - (S * S) * E2));
    }
    double W = 1.0;
    for (int k = 0; k < 100'000; ++k) {
        check(W);
        W = std::nextafter(W, 0.0);
    }
    W = lowest;
    for (int k = 0; k < 100'000; ++k) {
        check(W);
        W = std::nextafter(W, 1.0);
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_TRUE(std::isnan(pow_cubed(std::nan(""))));
}

}  // namespace
}  // namespace travok::core
