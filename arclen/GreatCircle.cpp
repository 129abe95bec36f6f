/*
 * Computes the arc between two points from the cosine formula and derives the lengths from it.
 * Kilometres come from the arc in degrees after its rounding to float, and miles from those
 * kilometres, so the three printed values agree with each other. The functions keep no state, but
 * moving a cast between them can change printed digits.
 */
#include "arclen/GreatCircle.h"

#include <cmath>

#include "common/templates/Template.h"

namespace arclen {

float DegreesToRadians(double angle_deg) {
    return static_cast<float>(angle_deg * kPi / kDegreesPerHalfTurn);
}

bool AngleFits(double angle_deg) {
    // Testing after the narrowing catches a finite double that only the float cannot hold, as well
    // as infinity and NaN.
    return std::isfinite(DegreesToRadians(angle_deg));
}

float ArcCosine(double cosArc) {
    // Rounding can carry the cosine of identical or opposite points just past
    // +-1, where the square root below has no value.
    if (cosArc >= 1) return 0.0f;
    if (cosArc <= -1) return static_cast<float>(kPi);
    // For cosArc = 0.5 the quotient is about 0.5774 and its arctangent 0.5236, which leaves 1.0472
    // radians, or 60 degrees.
    return static_cast<float>(kHalfPi - std::atan(cosArc / std::sqrt(1 - cosArc * cosArc)));
}

float RadiansToDegrees(float arc_rad) {
    return static_cast<float>(static_cast<double>(arc_rad) * kDegreesPerHalfTurn / kPi);
}

Distance GreatCircleDistance(const Location& first, const Location& second) {
    if (first.latitude_deg == 0 && first.longitude_deg == 0 && second.latitude_deg == 0 &&
        second.longitude_deg == 0) {
        return {};
    }
    const double lat1 = DegreesToRadians(first.latitude_deg);
    const double long1 = DegreesToRadians(first.longitude_deg);
    const double lat2 = DegreesToRadians(second.latitude_deg);
    const double long2 = DegreesToRadians(second.longitude_deg);

    const double cosArc =
        std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(long2 - long1);
    Distance distance;
    distance.arc_deg = RadiansToDegrees(ArcCosine(cosArc));
    distance.km = kKmPerDegree * distance.arc_deg;
    distance.miles = distance.km * static_cast<double>(kMilesPerKm);
    return distance;
}

std::string ResultLine(const Distance& distance) {
    return common::FillTemplate(kResultTemplate, {distance.arc_deg, distance.miles, distance.km});
}

}  // namespace arclen
