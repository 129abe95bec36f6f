#pragma once
// The synthetic seismometer signal (TALO_SIGNAL=quakes[:SEED]): microseismic
// background noise with local earthquakes at random times, or the background
// alone (quakes:SEED:noise).
//
// Channels 0, 1 and 2 are the three components of one station: Z (vertical),
// N and E. Every further channel c is component c % 3 again, with noise and
// wiggles of its own. All channels see the same earthquakes: P strongest on Z,
// S strongest on the horizontals, the sizes split between N and E by the
// direction the quake comes from.
//
// Everything is a pure function of the seed and the time: the background is
// noise hashed from time buckets (Noise.h), and the earthquakes of each hour of
// station time come from a generator seeded with the seed and the hour (a
// Poisson process, sizes after Gutenberg and Richter: a tenth as many
// quakes for each tenfold size). Sample() keeps a cache of the hour it
// last read and of its noise knots, so it is cheap, but not thread-safe.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/signals/Noise.h"
#include "platform/signals/SignalSource.h"

namespace platform::signals {

// The settings of the synthetic signal; the defaults are those of TALO_SIGNAL=quakes.
struct QuakesParameters {
    double meanInterval_s = 240;    // mean time between two quakes (of any size)
    double smallestSize = 0.02;     // peak of the smallest quake, of full scale
    double largestMagnitude = 3;    // sizes reach smallestSize * 10^largestMagnitude
    double microseismLevel = 0.03;  // scale of the 0.1-0.3 Hz microseism, of full scale
    // The microseism: two bands (the second at 0.7 of the first's level), each
    // a sway of its frequency whose amplitude and phase wander over some seconds.
    std::array<double, 2> microseismFrequencies_hz = {0.16, 0.24};
    double microseismWander_s = 5;  // knot spacing of the wandering (a band of about 0.1 Hz)
    double broadbandLevel = 0.012;  // scale of the broadband noise, of full scale
    double broadbandKnot_s = 0.02;  // knot spacing of the broadband noise (up to 25 Hz)
    // False: the background alone (quakes:SEED:noise), on which what fires a
    // trigger is the noise.
    bool withQuakes = true;
};

// One earthquake as the station sees it. Times are seconds of the conversion clock.
struct Quake {
    double pArrival_s = 0;          // the P onset
    double sArrival_s = 0;          // the S onset (after P by the distance over 8 km/s)
    double end_s = 0;               // the coda has died out: nothing of the quake after this
    double size = 0;                // peak of its strongest component, of full scale (over 1 clips)
    double magnitude = 0;           // log10(size / smallest size): 0 the smallest, 1 ten times it
    double distance_km = 0;         // from the station
    double pFrequency_hz = 0;       // dominant frequency of the P waves
    double sFrequency_hz = 0;       // dominant frequency of the S waves and the coda
    double pDecay_s = 0;            // decay time of the P waves (amplitude falls by e)
    double coda_s = 0;              // decay time of the S coda
    std::array<double, 3> pPeak{};  // P amplitude on Z, N, E, of full scale
    std::array<double, 3> sPeak{};  // S amplitude on Z, N, E, of full scale
    std::uint64_t key = 0;          // seeds the quake's wiggles
    double pNorm = 1, sNorm = 1;    // make the envelopes peak at 1
};

class QuakesSignal : public SignalSource {
  public:
    static constexpr std::uint64_t kDefaultSeed = 1;
    static constexpr double kHour_s = 3600;  // quakes are drawn hour by hour

    explicit QuakesSignal(std::uint64_t seed = kDefaultSeed, QuakesParameters parameters = {});

    double Sample(int channel, double time_s) override;

    // The quakes whose P arrives in [from_s, to_s), in time order.
    std::vector<Quake> Quakes(double from_s, double to_s) const;
    // The background alone (no quakes) of a channel, for checks of its level.
    double Background(int channel, double time_s);

    std::uint64_t Seed() const { return seed_; }
    const QuakesParameters& Parameters() const { return parameters_; }

  private:
    static constexpr int kChannels = 16;

    std::uint64_t seed_;
    QuakesParameters parameters_;
    std::array<double, 2> microseismRates_{};  // knots per second of each band
    double broadbandRate_ = 0;
    double wanderRate_ = 0;  // knots per second of the wandering
    // Per channel, the in-phase and quadrature amplitudes of the two bands.
    std::array<std::array<std::uint64_t, 4>, kChannels> microseismKeys_{};
    std::array<std::uint64_t, kChannels> broadbandKeys_{};
    std::array<std::array<SmoothNoise, 4>, kChannels> microseism_{};
    std::array<SmoothNoise, kChannels> broadband_{};

    // The quakes that may sound in the cached hour: those of it and of the hour before.
    std::int64_t cachedHour_ = INT64_MIN;
    std::vector<Quake> active_;

    // Appends the quakes drawn for `hour` to `quakes`.
    void DrawHour(std::int64_t hour, std::vector<Quake>& quakes) const;
    double Wave(const Quake& quake, int channel, double time_s) const;
};

}  // namespace platform::signals
