#pragma once
// Deterministic noise for the signal sources: values hashed from a key and
// an index, so that the noise at any time is worked out from the time alone
// (no generator state that the order of the calls would change).

#include <cmath>
#include <cstdint>

namespace platform::signals {

// The splitmix64 finaliser: a well-spread 64-bit hash of x.
constexpr std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// The key of one noise stream (a layer of one channel) of a seed.
constexpr std::uint64_t StreamKey(std::uint64_t seed, std::uint64_t stream) {
    return Mix(seed ^ Mix(stream * 0x100000001B3ULL + 1));
}

// A uniform value in [-1, 1) from a hash.
constexpr double Symmetric(std::uint64_t hash) {
    return static_cast<double>(hash >> 11) * 0x1p-52 - 1.0;
}
// A uniform value in (0, 1] from a hash.
constexpr double Unit(std::uint64_t hash) {
    return (static_cast<double>(hash >> 11) + 1.0) * 0x1p-53;
}

// The value of knot `index` of a stream: uniform in [-1, 1).
constexpr double Knot(std::uint64_t key, std::int64_t index) {
    return Symmetric(Mix(key + static_cast<std::uint64_t>(index)));
}

// Knot `index` of an oscillation: alternating in sign, two a cycle, its
// height random from `lowest` to 1.
constexpr double AlternatingKnot(std::uint64_t key, std::int64_t index, double lowest) {
    const double height =
        lowest + (1 - lowest) * Unit(Mix(key + static_cast<std::uint64_t>(index)));
    return (index & 1) ? -height : height;
}

// Catmull-Rom interpolation through four knots, at `f` (0 to 1) between p1 and p2.
constexpr double CatmullRom(double p0, double p1, double p2, double p3, double f) {
    return p1 + 0.5 * f *
                    ((p2 - p0) +
                     f * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) + f * (3.0 * (p1 - p2) + p3 - p0)));
}

// A smooth stand-in for cos(pi x): +1 at even x, -1 at odd x (the Catmull-Rom
// spline through knots of alternating sign), 0 halfway.
inline double Sway(double x) {
    const double floor = std::floor(x);
    const double f = x - floor;
    const double value = 1 - f * f * (6 - 4 * f);
    return (static_cast<std::int64_t>(floor) & 1) ? -value : value;
}

// Smooth random noise through one knot per unit of x (value noise joined by
// Catmull-Rom splines): its energy lies below about half a cycle per knot.
// The last four knots are kept, so that a slow stream read at a fast rate
// hashes once per knot, not per call.
class SmoothNoise {
  public:
    // The noise of `key` at x (knot units).
    double At(std::uint64_t key, double x) {
        const double floor = std::floor(x);
        const auto index = static_cast<std::int64_t>(floor);
        if (index != index_ || key != key_) Load(key, index);
        return CatmullRom(knots_[0], knots_[1], knots_[2], knots_[3], x - floor);
    }

  private:
    std::uint64_t key_ = 0;
    std::int64_t index_ = INT64_MIN;
    double knots_[4] = {};

    void Load(std::uint64_t key, std::int64_t index) {
        if (key == key_ && index_ != INT64_MIN && index == index_ + 1) {
            knots_[0] = knots_[1];
            knots_[1] = knots_[2];
            knots_[2] = knots_[3];
            knots_[3] = Knot(key, index + 2);
        } else {
            for (int k = 0; k < 4; ++k) knots_[k] = Knot(key, index - 1 + k);
        }
        key_ = key;
        index_ = index;
    }
};

}  // namespace platform::signals
