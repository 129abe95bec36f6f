#pragma once
// The digital Butterworth band-pass in second-order sections, and the filter
// that runs a series through them.
//
// The design is the standard one: the analog prototype's poles, the low-pass to
// band-pass transform at the pre-warped corners, the bilinear transform, and
// the poles paired with the nearest zeros into sections, the sections nearest
// the unit circle last and the gain in the first. Its sections equal those of
// the usual numerical libraries' design (scipy.signal.butter with output='sos')
// to rounding.

#include <span>
#include <vector>

namespace dsp {

// One second-order section: y = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) x.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

// The sections (`order` of them) of the band-pass of the given order between
// `low_hz` and `high_hz` at `rate_hz` points a second. Throws
// std::invalid_argument with a one-line reason for an order out of 1..8,
// corners not with 0 < low < high < rate/2, or a rate not above 0.
std::vector<Biquad> ButterworthBandPass(int order, double low_hz, double high_hz, double rate_hz);

// Runs points through second-order sections in turn (transposed direct form
// II), keeping the state between calls. One thread: the caller's.
class SosFilter {
  public:
    explicit SosFilter(std::span<const Biquad> sections);
    // The filtered value of the next point.
    double Step(double x) {
        for (Section& s : sections_) {
            const double y = s.c.b0 * x + s.s1;
            s.s1 = s.c.b1 * x - s.c.a1 * y + s.s2;
            s.s2 = s.c.b2 * x - s.c.a2 * y;
            x = y;
        }
        return x;
    }
    // Filters `points` in place, as Step over each in turn, with the state in
    // registers for the run (the faster way for runs of points).
    void Run(std::span<double> points);
    // Forgets the past points: the next is filtered as the first.
    void Reset();

  private:
    struct Section {
        Biquad c;
        double s1 = 0, s2 = 0;
    };
    std::vector<Section> sections_;
};

}  // namespace dsp
