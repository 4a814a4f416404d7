#include <gtest/gtest.h>

#include <cstdint>
#include <bit>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/angles.hpp"

namespace travok {
namespace {

TEST(Degdms, SplitsAndCarries) {
    struct Case {
        double angle;
        std::int32_t d, m;
        double s;
    };
    const std::vector<Case> cases = {
        {0.0, 0, 0, 0.0},
        {90.0, 90, 0, 0.0},
        {45.5, 45, 30, 0.0},
        {45.9999999999, 46, 0, 0.0},
        {359.999999999, 360, 0, 0.0},             // seconds carry, then minutes carry
        {34.4444444, 34, 26, 39.99984},
        {98.8888888, 98, 53, 19.99968},
        {10.0 + 30.0 / 60.0 + 59.999995 / 3600.0, 10, 31, 0.0},  // would show as 60.00000
        {10.0 + 59.0 / 60.0 + 59.999995 / 3600.0, 11, 0, 0.0},   // and then 60 minutes
        {10.0 + 30.0 / 60.0 + 0.000004 / 3600.0, 10, 30, 0.0},   // would show as 0.00000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        std::int32_t d = -1, m = -1;
        double s = -1.0;
        DEGDMS(c.angle, d, m, s);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(m, c.m);
        EXPECT_NEAR(s, c.s, 0.5e-5);
        if (c.s == 0.0) {
            EXPECT_EQ(s, 0.0);
        }
    }
}

TEST(Degdms, TripleOfATypedAngleComesBackJustBelowItsSeconds) {
    const double angle = (30.0 / 60.0 + 15.5 / 3600.0) + 45.0;
    std::int32_t d = 0, m = 0;
    double s = 0.0;
    DEGDMS(angle, d, m, s);
    EXPECT_EQ(d, 45);
    EXPECT_EQ(m, 30);
    EXPECT_LT(s, 15.5);
    EXPECT_NEAR(s, 15.5, 1e-9);
}

// A damaged grid can shift a point by more degrees than 32 bits hold; the
// truncation to whole degrees was undefined there (found by fuzzing a grid
// pair with shifts of 3.0E38 seconds). Such degrees are pinned, so that the
// report shows asterisks, and no carry can overflow them.
TEST(Degdms, AnglesBeyondThirtyTwoBitDegreesArePinned) {
    struct Case {
        double angle;
        std::int32_t d;
    };
    const std::vector<Case> cases = {
        {8.3e34, 2147483647},
        {-8.3e34, -2147483647},
        {2147483647.9999999, 2147483647},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        std::int32_t d = 0, m = -1;
        double s = -1.0;
        DEGDMS(c.angle, d, m, s);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(m, 0);
        EXPECT_EQ(s, 0.0);
    }
    std::int32_t d = 0, m = 0;
    double s = 0.0;
    DEGDMS(2147483646.5, d, m, s);  // still split as usual
    EXPECT_EQ(d, 2147483646);
    EXPECT_EQ(m, 30);
}

struct Parsed {
    DmsOutcome outcome;
    double angle, D, M, S;
    std::int32_t count;
};

Parsed parse(const std::string& s, double limit) {
    Text<40> text(s);
    std::int32_t L = static_cast<std::int32_t>(s.size());
    Parsed p{};
    PRSDMS(text.c, L, limit, p.angle, p.D, p.M, p.S, p.count, p.outcome);
    return p;
}

TEST(Prsdms, ReadsTheThreeFormsAndChecksEachNumber) {
    using O = DmsOutcome;
    struct Case {
        std::string text;
        double limit;
        O outcome;
        double D, M, S;
        std::int32_t count;
    };
    const std::vector<Case> cases = {
        {"45 30 5", 90, O::accepted, 45, 30, 5, 3},
        {"45 5", 90, O::accepted, 45, 5, 0, 2},
        {"45.5", 90, O::accepted, 45.5, 0, 0, 1},
        {"45.5 30", 90, O::accepted, 45.5, 30, 0, 2},
        {"45 30,", 90, O::accepted, 45, 30, 0, 3},      // a trailing separator still counts
        {"45,,30  15.5 99", 90, O::accepted, 45, 30, 15.5, 3},  // a fourth number is ignored
        {"90 30", 90, O::accepted, 90, 30, 0, 2},       // numbers are limited one by one
        {"360 60 60", 360, O::accepted, 360, 60, 60, 3},
        {"91", 360, O::accepted, 91, 0, 0, 1},
        {"", 90, O::accepted, 0, 0, 0, 1},              // a missing longitude is 0
        {"0,0", 90, O::accepted, 0, 0, 0, 2},
        {"91", 90, O::out_of_range, 91, 0, 0, 1},
        {"45 61", 90, O::out_of_range, 45, 61, 0, 2},
        {"45 -30", 90, O::out_of_range, 45, -30, 0, 2},
        {"45 30 60.5", 90, O::out_of_range, 45, 30, 60.5, 3},
        {"45 30 -1", 90, O::out_of_range, 45, 30, -1, 3},
        {"-45 30", 90, O::negative, -45, 30, 0, 2},
        {"-45 99", 90, O::negative, -45, 99, 0, 2},     // negative is looked at first
        {"361", 360, O::out_of_range, 361, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text, c.limit);
        EXPECT_EQ(p.outcome, c.outcome);
        EXPECT_EQ(p.D, c.D);
        EXPECT_EQ(p.M, c.M);
        EXPECT_EQ(p.S, c.S);
        EXPECT_EQ(p.count, c.count);
        if (c.outcome == O::accepted) {
            EXPECT_EQ(p.angle, (c.M / 60.0 + c.S / 3600.0) + c.D);
        }
    }
    EXPECT_EQ(parse("45.5 30", 90).angle, 46.0);
}

TEST(Prsdms, UnreadableNumberAnywhere) {
    for (const std::string s : {"45 x 10", "x", "45 30 15N", "45°30", "45 30 +"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(parse(s, 90).outcome, DmsOutcome::unreadable);
    }
}

TEST(Spltll, DividesAtTheBlankAfterTheLatitudesPoint) {
    struct Case {
        std::string record;
        std::int32_t first_col;
        SplitOutcome outcome;
        std::string lat;  // the counted part of the latitude text
        std::string lon;  // the counted part of the longitude text, leading blanks dropped
    };
    const std::string name40 = "A.B" + std::string(37, ' ');  // a point in the name plays no part
    const auto field = [](const std::string& s) { return s + std::string(40 - s.size(), ' '); };
    const std::vector<Case> cases = {
        {field("45 45 45.55555 111 11 11.11111") + "one", 1, SplitOutcome::split, "45 45 45.55555",
         "111 11 11.11111"},
        {field("34.444444444    98.888888888") + "three", 1, SplitOutcome::split, "34.444444444", "98.888888888"},
        {name40 + "45 45 45.555   111 11 11.111", 41, SplitOutcome::split, "45 45 45.555", "111 11 11.111"},
        {name40 + "45,30,15.5,120,30,15.5", 41, SplitOutcome::split, "45,30,15.5,120,30,15.5", ""},
        {name40 + "45 30 15 120 30 15.5", 41, SplitOutcome::split, "45 30 15 120 30 15.5", ""},
        // No blank after the point: the latitude stops before it, the longitude follows it.
        {std::string(30, ' ') + "45 30 15.5" + "name", 1, SplitOutcome::split,
         std::string(30, ' ') + "45 30 15", "5"},
        {name40 + "45 30 15 120 30 15", 41, SplitOutcome::no_decimal_point, "", ""},
        {field("45 30 15 120 30 15") + "name.", 1, SplitOutcome::no_decimal_point, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Text<40> lat, lon;
        std::int32_t latL = -1, lonL = -1;
        SplitOutcome outcome{};
        SPLTLL(Text<80>(c.record), c.first_col, lat, latL, lon, lonL, outcome);
        EXPECT_EQ(outcome, c.outcome);
        if (outcome != SplitOutcome::split) continue;
        EXPECT_EQ(lat.view().substr(0, static_cast<std::size_t>(latL)), c.lat);
        EXPECT_EQ(trimmed(lon.view().substr(0, static_cast<std::size_t>(lonL))), c.lon);
        EXPECT_EQ(lon.view().substr(static_cast<std::size_t>(lonL)).find_first_not_of(' '), std::string::npos);
    }
}

TEST(Spltll, FieldsReadBackThroughPrsdms) {
    Text<40> lat, lon;
    std::int32_t latL = 0, lonL = 0;
    SplitOutcome outcome{};
    SPLTLL(Text<80>(std::string(40, ' ') + "45,30,15.5,120,30,15.5"), 41, lat, latL, lon, lonL, outcome);
    Parsed p{};
    PRSDMS(lat.c, latL, 90, p.angle, p.D, p.M, p.S, p.count, p.outcome);
    EXPECT_EQ(p.outcome, DmsOutcome::accepted);
    EXPECT_EQ(p.D, 45);
    EXPECT_EQ(p.M, 30);
    EXPECT_EQ(p.S, 15.5);
    PRSDMS(lon.c, lonL, 360, p.angle, p.D, p.M, p.S, p.count, p.outcome);
    EXPECT_EQ(p.outcome, DmsOutcome::accepted);
    EXPECT_EQ(p.angle, 0.0);
}

// The coordinates of a field as SPLTLL and PRSDMS read it, when they accept it.
struct General {
    bool accepted = false;
    double XLAT = 0.0, XLON = 0.0;
    std::int32_t lat_count = 0;
};

General read_general(const std::string& field) {
    Text<40> lat, lon;
    std::int32_t latL = 0, lonL = 0;
    SplitOutcome split{};
    SPLTLL(Text<80>(field), 1, lat, latL, lon, lonL, split);
    General g;
    if (split != SplitOutcome::split) return g;
    Parsed p{};
    PRSDMS(lat.c, latL, 90, g.XLAT, p.D, p.M, p.S, g.lat_count, p.outcome);
    if (p.outcome != DmsOutcome::accepted) return g;
    std::int32_t count = 0;
    PRSDMS(lon.c, lonL, 360, g.XLON, p.D, p.M, p.S, count, p.outcome);
    g.accepted = p.outcome == DmsOutcome::accepted;
    return g;
}

// The one-pass reading takes a field only where the general one gives the
// very same bits: fields of random numbers in every form the records take,
// with the pieces that make the general reading differ (signs, commas, a
// fourth number, no blank after the point, numbers beyond their limits, too
// many digits, exponents) thrown in.
TEST(ReadPlainCoordinates, AgreesWithSpltllAndPrsdmsOnRandomFields) {
    std::mt19937_64 rng(20261223);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
    const auto digits = [&](int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += static_cast<char>('0' + pick(10));
        return s;
    };
    const auto number = [&](bool with_point) {
        std::string s = digits(pick(4));
        if (with_point) s += "." + digits(pick(13));
        else if (s.empty()) s = digits(1 + pick(3));
        switch (pick(40)) {
        case 0: s = "-" + s; break;
        case 1: s += ","; break;
        case 2: s += "E1"; break;
        case 3: s += "."; break;
        case 4: s = digits(16 + pick(6)); break;
        case 5: s = "x"; break;
        default: break;
        }
        return s;
    };
    int taken = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        std::string field(static_cast<std::size_t>(pick(4)), ' ');
        const int lat_numbers = 1 + pick(pick(8) == 0 ? 4 : 3);
        const int lon_numbers = pick(8) == 0 ? pick(6) : 1 + pick(3);
        for (int k = 0; k < lat_numbers; ++k) {
            field += number(k == lat_numbers - 1);
            field += std::string(static_cast<std::size_t>(1 + pick(4)), ' ');
        }
        for (int k = 0; k < lon_numbers; ++k) {
            field += number(pick(2) == 0);
            field += std::string(static_cast<std::size_t>(pick(3) == 0 ? 0 : 1 + pick(3)), ' ');
        }
        if (field.size() > 40) field.resize(40);
        field.resize(40, ' ');
        SCOPED_TRACE(field);
        double XLAT = -1.0, XLON = -1.0;
        std::int32_t lat_count = -1;
        if (!read_plain_coordinates(field, XLAT, XLON, lat_count)) continue;
        ++taken;
        const General g = read_general(field);
        ASSERT_TRUE(g.accepted);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(XLAT), std::bit_cast<std::uint64_t>(g.XLAT));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(XLON), std::bit_cast<std::uint64_t>(g.XLON));
        EXPECT_EQ(lat_count, g.lat_count);
    }
    // Enough fields take the one pass (those within their limits) to show agreement.
    EXPECT_GT(taken, 20000);
}

TEST(ReadPlainCoordinates, LeavesTheRestToTheGeneralReading) {
    const auto field = [](const std::string& s) { return s + std::string(40 - s.size(), ' '); };
    for (const std::string s : {"45,30,15.5 120 30 15.5", "-45.5 120.5", "45 30 15 10.5 120.5", "45.5 1 2 3 4",
                                "45.5", "91.5 120.5", "45 61 1.5 120.5", "45.5 361", "45.5 120 60.5",
                                "45 30 15", "123456789012345678901.5 1"}) {
        SCOPED_TRACE(s);
        double XLAT = -1.0, XLON = -1.0;
        std::int32_t count = -1;
        EXPECT_FALSE(read_plain_coordinates(field(s), XLAT, XLON, count));
        EXPECT_EQ(XLAT, -1.0);
        EXPECT_EQ(count, -1);
    }
    // The latitude's point needs a blank after it within the field.
    double XLAT = 0.0, XLON = 0.0;
    std::int32_t count = 0;
    EXPECT_FALSE(read_plain_coordinates(std::string(34, ' ') + "1 45.5", XLAT, XLON, count));
}

}  // namespace
}  // namespace travok
