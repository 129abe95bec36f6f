#pragma once
// The great-circle distance between two points of the earth's surface, with
// the precision of every step fixed: the angles in radians, the arc in radians
// and the arc in degrees are each stored in single precision; everything else
// is double precision. The same inputs therefore always print the same result.

#include <string>

namespace arclen {

inline constexpr double kPi = 3.141592654;
inline constexpr double kHalfPi = 1.570796327;
inline constexpr double kDegreesPerHalfTurn = 180;
// 6371 km (the earth's mean radius) times pi / 180.
inline constexpr double kKmPerDegree = 111.19492665907778;
// Kept in single precision and widened where it is used (0.6213709712028503).
inline constexpr float kMilesPerKm = 0.621371f;

// The result line, filled with the arc in degrees, the miles and the kilometres.
inline constexpr char kResultTemplate[] =
    "Great Circle distance is ###.## degrees  ###### miles  ###### km";

// A point given by latitude (negative for south) and longitude (negative for
// west). Values beyond +-90 and +-180 are taken as they are.
struct Location {
    double latitude_deg = 0;
    double longitude_deg = 0;
};

struct Distance {
    float arc_deg = 0;  // the arc in degrees, as stored
    double miles = 0;   // statute miles
    double km = 0;
};

// x times pi / 180, stored in single precision.
float DegreesToRadians(double angle_deg);

// Whether an angle can be taken at all: its value in radians fits single
// precision (about 1.9e40 degrees either way). A larger one, or one read as
// infinity, overflows and is refused like an answer that is not a number.
bool AngleFits(double angle_deg);

// The arc whose cosine is `cosArc`, stored in single precision: 0 at or above
// 1, pi at or below -1, else pi/2 - arctan(cosArc / sqrt(1 - cosArc^2)).
float ArcCosine(double cosArc);

// arc times 180 / pi, stored in single precision.
float RadiansToDegrees(float arc_rad);

// The distance between the two points by the spherical law of cosines; all
// four values exactly 0 give a distance of 0.
Distance GreatCircleDistance(const Location& first, const Location& second);

// The result template filled with the distance.
std::string ResultLine(const Distance& distance);

}  // namespace arclen
