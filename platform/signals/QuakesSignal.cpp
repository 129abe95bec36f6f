#include "platform/signals/QuakesSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::signals {

namespace {

// Streams of the seed: one per noise layer and channel, one for the quakes.
constexpr std::uint64_t kMicroseismStream = 0x100;
constexpr std::uint64_t kBroadbandStream = 0x200;
constexpr std::uint64_t kQuakeStream = 0x300;

constexpr double kPRise_s = 0.05;  // the P onset is sharp
constexpr double kSRise_s = 0.1;
// The quake has died out once its envelope is below this (of full scale).
constexpr double kInaudible = 1e-4;

// The peak of (1 - exp(-t/rise)) * exp(-t/decay), at t = rise * ln(1 + decay/rise).
double EnvelopePeak(double rise_s, double decay_s) {
    const double t = rise_s * std::log1p(decay_s / rise_s);
    return (1 - std::exp(-t / rise_s)) * std::exp(-t / decay_s);
}

double Envelope(double t, double rise_s, double decay_s) {
    const double rise = t < 20 * rise_s ? 1 - std::exp(-t / rise_s) : 1.0;
    return rise * std::exp(-t / decay_s);
}

// Wiggles of about `frequency_hz` and random height (0.55 to 1): knots of
// alternating sign, two per cycle, joined smoothly.
double Oscillation(std::uint64_t key, double t, double frequency_hz) {
    const double x = t * 2 * frequency_hz;
    const double floor = std::floor(x);
    const auto index = static_cast<std::int64_t>(floor);
    double knots[4];
    for (int k = 0; k < 4; ++k) knots[k] = AlternatingKnot(key, index - 1 + k, 0.55);
    return CatmullRom(knots[0], knots[1], knots[2], knots[3], x - floor);
}

// A generator of one hour's quakes: the splitmix64 sequence from a hashed start.
class Draws {
  public:
    explicit Draws(std::uint64_t start) : state_(start) {}
    double Next() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return Unit(Mix(state_));
    }
    std::uint64_t NextKey() {
        state_ += 0x9E3779B97F4A7C15ULL;
        return Mix(state_);
    }

  private:
    std::uint64_t state_;
};

}  // namespace

QuakesSignal::QuakesSignal(std::uint64_t seed, QuakesParameters parameters)
    : seed_(seed),
      parameters_(parameters),
      microseismRates_{2 * parameters.microseismFrequencies_hz[0],
                       2 * parameters.microseismFrequencies_hz[1]},
      broadbandRate_(1 / parameters.broadbandKnot_s),
      wanderRate_(1 / parameters.microseismWander_s) {
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int k = 0; k < 4; ++k) {
            microseismKeys_[channel][k] = StreamKey(seed, kMicroseismStream + 16 * k + channel);
        }
        broadbandKeys_[channel] = StreamKey(seed, kBroadbandStream + channel);
    }
    active_.reserve(64);
}

void QuakesSignal::DrawHour(std::int64_t hour, std::vector<Quake>& quakes) const {
    const QuakesParameters& p = parameters_;
    if (!p.withQuakes) return;
    Draws draws(Mix(StreamKey(seed_, kQuakeStream) + static_cast<std::uint64_t>(hour)));
    double time = static_cast<double>(hour) * kHour_s;
    const double end = time + kHour_s;
    for (;;) {
        time += -std::log(draws.Next()) * p.meanInterval_s;
        if (time >= end) break;
        Quake q;
        q.pArrival_s = time;
        // Gutenberg-Richter with b = 1: a tenth as many quakes per step of magnitude.
        q.magnitude = std::min(-std::log10(draws.Next()), p.largestMagnitude);
        q.size = p.smallestSize * std::pow(10.0, q.magnitude);
        q.distance_km = 10 + 140 * draws.Next();
        q.sArrival_s = time + q.distance_km / 8;  // S-P: 1/3.5 - 1/6.1 s per km
        const double azimuth = 2 * std::numbers::pi * draws.Next();
        const double north = std::abs(std::cos(azimuth));
        const double east = std::abs(std::sin(azimuth));
        // Larger quakes ring lower; the P waves higher than the S waves.
        const double jitter = 0.8 + 0.45 * draws.Next();
        q.sFrequency_hz = std::clamp(3 * std::pow(10.0, -0.25 * q.magnitude) * jitter, 1.0, 8.0);
        q.pFrequency_hz = 1.8 * q.sFrequency_hz;
        q.pDecay_s = 1 + 0.3 * (q.sArrival_s - q.pArrival_s);
        q.coda_s = 2 * std::pow(10.0, 0.3 * q.magnitude) + q.distance_km / 50;
        // S on the horizontals, split by the direction; P strongest on Z.
        const std::array<double, 3> sGain = {0.35, 0.3 + 0.7 * north, 0.3 + 0.7 * east};
        const std::array<double, 3> pGain = {0.5, 0.1 + 0.25 * north, 0.1 + 0.25 * east};
        const double strongest = std::max(sGain[1], sGain[2]);
        for (int c = 0; c < 3; ++c) {
            q.sPeak[c] = q.size * sGain[c] / strongest;
            q.pPeak[c] = q.size * pGain[c] / strongest;
        }
        q.pNorm = 1 / EnvelopePeak(kPRise_s, q.pDecay_s);
        q.sNorm = 1 / EnvelopePeak(kSRise_s, q.coda_s);
        const double fade = std::log(std::max(q.size, kInaudible) / kInaudible);
        q.end_s = std::max(q.sArrival_s + q.coda_s * fade, q.pArrival_s + q.pDecay_s * fade) + 1;
        q.key = draws.NextKey();
        quakes.push_back(q);
    }
}

std::vector<Quake> QuakesSignal::Quakes(double from_s, double to_s) const {
    std::vector<Quake> found;
    if (!(to_s > from_s) || !std::isfinite(from_s) || !std::isfinite(to_s)) return found;
    std::vector<Quake> hour;
    const auto first = static_cast<std::int64_t>(std::floor(from_s / kHour_s));
    const auto last = static_cast<std::int64_t>(std::floor(to_s / kHour_s));
    for (std::int64_t h = first; h <= last; ++h) {
        hour.clear();
        DrawHour(h, hour);
        for (const Quake& q : hour) {
            if (q.pArrival_s >= from_s && q.pArrival_s < to_s) found.push_back(q);
        }
    }
    return found;
}

double QuakesSignal::Background(int channel, double time_s) {
    if (channel < 0 || channel >= kChannels || !std::isfinite(time_s)) return 0;
    // Each band: in-phase and quadrature sways with slowly wandering amplitudes,
    // so that the phase wanders too and no two channels keep in step.
    auto& amplitude = microseism_[channel];
    const auto& keys = microseismKeys_[channel];
    const double wander = time_s * wanderRate_;
    double microseism = 0;
    for (int band = 0; band < 2; ++band) {
        const double x = time_s * microseismRates_[band];
        microseism += (band == 0 ? 1.0 : 0.7) *
                      (amplitude[2 * band].At(keys[2 * band], wander) * Sway(x) +
                       amplitude[2 * band + 1].At(keys[2 * band + 1], wander) * Sway(x + 0.5));
    }
    return parameters_.microseismLevel * microseism +
           parameters_.broadbandLevel *
               broadband_[channel].At(broadbandKeys_[channel], time_s * broadbandRate_);
}

double QuakesSignal::Wave(const Quake& q, int channel, double time_s) const {
    const int component = channel % 3;
    const std::uint64_t key = q.key + 2 * static_cast<std::uint64_t>(channel);
    double value = 0;
    const double sinceP = time_s - q.pArrival_s;
    value += q.pPeak[component] * q.pNorm * Envelope(sinceP, kPRise_s, q.pDecay_s) *
             Oscillation(Mix(key), sinceP, q.pFrequency_hz);
    const double sinceS = time_s - q.sArrival_s;
    if (sinceS >= 0) {
        value += q.sPeak[component] * q.sNorm * Envelope(sinceS, kSRise_s, q.coda_s) *
                 Oscillation(Mix(key + 1), sinceS, q.sFrequency_hz);
    }
    return value;
}

double QuakesSignal::Sample(int channel, double time_s) {
    if (channel < 0 || channel >= kChannels || !std::isfinite(time_s)) return 0;
    double value = Background(channel, time_s);
    const auto hour = static_cast<std::int64_t>(std::floor(time_s / kHour_s));
    if (hour != cachedHour_) {
        active_.clear();
        DrawHour(hour - 1, active_);
        DrawHour(hour, active_);
        cachedHour_ = hour;
    }
    for (const Quake& q : active_) {
        if (time_s < q.pArrival_s) break;
        if (time_s < q.end_s) value += Wave(q, channel, time_s);
    }
    return std::clamp(value, -1.0, 1.0);
}

}  // namespace platform::signals
