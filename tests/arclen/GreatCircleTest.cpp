#include "arclen/GreatCircle.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace arclen {
namespace {

struct DistanceCase {
    const char* what;
    Location first;
    Location second;
    const char* resultLine;
};

// The result lines a user sees, for known distances and the edges of the formula.
const DistanceCase kDistanceCases[] = {
    {"a quarter of the equator",
     {0, 0},
     {0, 90},
     "Great Circle distance is  90.00 degrees    6218 miles   10008 km"},
    {"London to New York",
     {51.5, 0},
     {40.7, -74},
     "Great Circle distance is  50.18 degrees    3467 miles    5579 km"},
    {"all four values zero",
     {0, 0},
     {0, 0},
     "Great Circle distance is   0.00 degrees       0 miles       0 km"},
    {"identical points away from zero",
     {37.3, -121.9},
     {37.3, -121.9},
     "Great Circle distance is   0.00 degrees       0 miles       0 km"},
    {"half the equator",
     {0, 0},
     {0, 180},
     "Great Circle distance is 180.00 degrees   12437 miles   20015 km"},
    {"exactly opposite points",
     {-85, -150},
     {85, 30},
     "Great Circle distance is 180.00 degrees   12437 miles   20015 km"},
    {"west given as negative",
     {0, 0},
     {0, -90},
     "Great Circle distance is  90.00 degrees    6218 miles   10008 km"},
    {"latitude 91 taken unchecked",
     {91, 0},
     {0, 0},
     "Great Circle distance is  91.00 degrees    6287 miles   10119 km"},
    {"latitude 100 taken unchecked",
     {100, 0},
     {0, 0},
     "Great Circle distance is 100.00 degrees    6909 miles   11119 km"},
    {"longitude 270 taken unchecked",
     {0, 0},
     {0, 270},
     "Great Circle distance is  90.00 degrees    6218 miles   10008 km"},
};

TEST(GreatCircleTest, ResultLinesOfKnownDistances) {
    for (const DistanceCase& c : kDistanceCases) {
        EXPECT_EQ(ResultLine(GreatCircleDistance(c.first, c.second)), c.resultLine) << c.what;
    }
}

TEST(GreatCircleTest, StepsKeepTheirStoredPrecision) {
    // 10007.54 km and 6218.40 miles before the template rounds them: the miles
    // come from the kilometres through the single-precision factor widened.
    const Distance quarter = GreatCircleDistance({0, 0}, {0, 90});
    EXPECT_EQ(quarter.arc_deg, 90.0f);
    EXPECT_DOUBLE_EQ(quarter.km, kKmPerDegree * 90.0);
    EXPECT_DOUBLE_EQ(quarter.miles, kKmPerDegree * 90.0 * 0.6213709712028503);

    // The arc in degrees is a stored single-precision value, and the
    // kilometres are computed from exactly that value.
    const Distance london = GreatCircleDistance({51.5, 0}, {40.7, -74});
    EXPECT_EQ(london.km, kKmPerDegree * static_cast<double>(london.arc_deg));
    EXPECT_NEAR(london.arc_deg, 50.1765, 1e-4);
}

TEST(GreatCircleTest, ArcCosineClampsOutsideMinusOneToOne) {
    // Rounding can carry the cosine just past +-1; the arc is then 0 or pi,
    // never the square root of a negative number.
    const double justAboveOne = std::nextafter(1.0, 2.0);
    EXPECT_EQ(ArcCosine(justAboveOne), 0.0f);
    EXPECT_EQ(ArcCosine(1.0), 0.0f);
    EXPECT_EQ(ArcCosine(-1.0), static_cast<float>(kPi));
    EXPECT_EQ(ArcCosine(-justAboveOne), static_cast<float>(kPi));
    EXPECT_EQ(ArcCosine(5.0), 0.0f);
    EXPECT_NEAR(ArcCosine(0.0), kHalfPi, 1e-7);
    EXPECT_NEAR(ArcCosine(0.5), kPi / 3, 1e-7);
}

TEST(GreatCircleTest, IdenticalAndOppositePointsReachTheClampExactly) {
    EXPECT_EQ(GreatCircleDistance({37.3, -121.9}, {37.3, -121.9}).arc_deg, 0.0f);
    EXPECT_EQ(GreatCircleDistance({-85, -150}, {85, 30}).arc_deg, 180.0f);
}

TEST(GreatCircleTest, AnglesAreStoredInSinglePrecision) {
    EXPECT_EQ(DegreesToRadians(90), static_cast<float>(90 * kPi / 180));
    EXPECT_EQ(RadiansToDegrees(static_cast<float>(kPi)),
              static_cast<float>(static_cast<double>(static_cast<float>(kPi)) * 180 / kPi));
}

}  // namespace
}  // namespace arclen
