// The band-pass design: prototype poles, low-pass to band-pass, bilinear
// transform, then poles and zeros paired into sections.

#include "common/dsp/Butterworth.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <string>

namespace dsp {

namespace {

using Complex = std::complex<double>;

constexpr int kMaxOrder = 8;

std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

void CheckDesign(int order, double low_hz, double high_hz, double rate_hz) {
    if (order < 1 || order > kMaxOrder) {
        throw std::invalid_argument("the band-pass order " + std::to_string(order) +
                                    " is not in 1..8");
    }
    if (!(rate_hz > 0) || !std::isfinite(rate_hz)) {
        throw std::invalid_argument("the rate " + Text(rate_hz) + " Hz is not above 0");
    }
    if (!(low_hz > 0) || !(low_hz < high_hz)) {
        throw std::invalid_argument("the band " + Text(low_hz) + " to " + Text(high_hz) +
                                    " Hz does not have 0 < low < high");
    }
    if (!(high_hz < rate_hz / 2)) {
        throw std::invalid_argument("the band's high corner " + Text(high_hz) +
                                    " Hz is not below half the rate (" + Text(rate_hz / 2) +
                                    " Hz)");
    }
}

bool IsReal(Complex z) {
    return z.imag() == 0;
}

// One of each conjugate pair (the one above the axis) sorted by real part,
// then the real ones sorted: the order the pairing walks them in.
std::vector<Complex> OneOfEachPair(const std::vector<Complex>& points) {
    std::vector<Complex> sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](Complex a, Complex b) {
        if (a.real() != b.real()) return a.real() < b.real();
        return std::abs(a.imag()) < std::abs(b.imag());
    });
    std::vector<Complex> upper, real;
    for (Complex z : sorted) {
        const double tolerance = 100 * std::numeric_limits<double>::epsilon() * std::abs(z);
        if (std::abs(z.imag()) <= tolerance) {
            real.push_back(z.real());
        } else if (z.imag() > 0) {
            upper.push_back(z);
        }
    }
    upper.insert(upper.end(), real.begin(), real.end());
    return upper;
}

// The index of the point of `from` nearest `to`, among the real ones only when
// `realOnly`.
std::size_t Nearest(const std::vector<Complex>& from, Complex to, bool realOnly) {
    std::size_t best = from.size();
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (realOnly && !IsReal(from[i])) continue;
        if (best == from.size() || std::abs(from[i] - to) < std::abs(from[best] - to)) best = i;
    }
    if (best == from.size()) throw std::logic_error("no zero is left to pair with a pole");
    return best;
}

Biquad Section(Complex z1, Complex z2, Complex p1, Complex p2) {
    return {1, -(z1 + z2).real(), (z1 * z2).real(), -(p1 + p2).real(), (p1 * p2).real()};
}

}  // namespace

std::vector<Biquad> ButterworthBandPass(int order, double low_hz, double high_hz, double rate_hz) {
    CheckDesign(order, low_hz, high_hz, rate_hz);
    // The corners pre-warped for the bilinear transform at a rate of 2 (half
    // rate 1), as the normalised design takes them.
    const double pi = std::numbers::pi;
    const double warpedLow = 4 * std::tan(pi * (2 * low_hz / rate_hz) / 2);
    const double warpedHigh = 4 * std::tan(pi * (2 * high_hz / rate_hz) / 2);
    const double bandwidth = warpedHigh - warpedLow;
    const double centre = std::sqrt(warpedLow * warpedHigh);

    // The analog prototype's poles on the left half of the unit circle, each
    // split into two band-pass poles; the band-pass has `order` zeros at 0.
    std::vector<Complex> analog;
    for (int m = -order + 1; m < order; m += 2) {
        const Complex prototype = -std::exp(Complex(0, pi * m / (2.0 * order)));
        const Complex lowPass = prototype * (bandwidth / 2);
        const Complex root = std::sqrt(lowPass * lowPass - centre * centre);
        analog.push_back(lowPass + root);
    }
    for (int m = -order + 1; m < order; m += 2) {
        const Complex prototype = -std::exp(Complex(0, pi * m / (2.0 * order)));
        const Complex lowPass = prototype * (bandwidth / 2);
        const Complex root = std::sqrt(lowPass * lowPass - centre * centre);
        analog.push_back(lowPass - root);
    }

    // The bilinear transform: s = 0 goes to z = 1, s = infinity to z = -1.
    constexpr double kTwiceRate = 4;
    std::vector<Complex> poles;
    Complex poleProduct = 1;
    for (Complex p : analog) {
        poles.push_back((kTwiceRate + p) / (kTwiceRate - p));
        poleProduct *= kTwiceRate - p;
    }
    std::vector<Complex> zeros(order, Complex(1));
    zeros.insert(zeros.end(), order, Complex(-1));
    const double gain =
        (std::pow(bandwidth, order) * (std::pow(kTwiceRate, order) / poleProduct)).real();

    // The pairing: the pole nearest the unit circle first, with its conjugate
    // (or the nearest real pole) and the two zeros nearest it.
    poles = OneOfEachPair(poles);
    zeros = OneOfEachPair(zeros);
    std::vector<Biquad> sections;
    while (!poles.empty()) {
        std::size_t worst = 0;
        for (std::size_t i = 1; i < poles.size(); ++i) {
            if (std::abs(1 - std::abs(poles[i])) < std::abs(1 - std::abs(poles[worst]))) worst = i;
        }
        const Complex p1 = poles[worst];
        poles.erase(poles.begin() + static_cast<std::ptrdiff_t>(worst));
        Complex p2 = std::conj(p1);
        if (IsReal(p1)) {
            const std::size_t other = Nearest(poles, p1, true);
            p2 = poles[other];
            poles.erase(poles.begin() + static_cast<std::ptrdiff_t>(other));
        }
        const std::size_t first = Nearest(zeros, p1, false);
        const Complex z1 = zeros[first];
        zeros.erase(zeros.begin() + static_cast<std::ptrdiff_t>(first));
        const std::size_t second = Nearest(zeros, p1, true);
        const Complex z2 = zeros[second];
        zeros.erase(zeros.begin() + static_cast<std::ptrdiff_t>(second));
        sections.push_back(Section(z1, z2, p1, p2));
    }
    std::reverse(sections.begin(), sections.end());
    sections.front().b0 *= gain;
    sections.front().b1 *= gain;
    sections.front().b2 *= gain;
    return sections;
}

SosFilter::SosFilter(std::span<const Biquad> sections) {
    for (const Biquad& c : sections) sections_.push_back({c});
}

void SosFilter::Run(std::span<double> points) {
    for (double& x : points) x = Step(x);
}

void SosFilter::Reset() {
    for (Section& s : sections_) s.s1 = s.s2 = 0;
}

}  // namespace dsp
