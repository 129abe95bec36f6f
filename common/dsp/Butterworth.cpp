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

namespace {

// Run with `N` sections known to the compiler, their states in registers,
// and skewed: one step takes section j over point t - j for every j, so
// that the sections of a step do not wait for one another and overlap on the
// processor. Each section sees its points in order with the same operations
// as Step, so the results are Step's to the bit.
template <int N, typename Section>
void RunSections(Section* sections, std::span<double> points) {
    double s1[N], s2[N], b0[N], b1[N], b2[N], a1[N], a2[N];
    double carry[N + 1] = {};  // carry[j]: section j-1's newest output, section j's next input
    for (int j = 0; j < N; ++j) {
        s1[j] = sections[j].s1;
        s2[j] = sections[j].s2;
        b0[j] = sections[j].c.b0;
        b1[j] = sections[j].c.b1;
        b2[j] = sections[j].c.b2;
        a1[j] = sections[j].c.a1;
        a2[j] = sections[j].c.a2;
    }
    const auto n = static_cast<std::ptrdiff_t>(points.size());
    double* p = points.data();
    // Section j goes over point t - j; the highest section first, so that it
    // takes carry[j] before section j - 1 puts its next output there. Unrolled
    // whole, so that the arrays stay in registers.
    const auto step = [&](std::ptrdiff_t t, bool checked) {
#pragma GCC unroll 8
        for (int j = N - 1; j >= 0; --j) {
            const std::ptrdiff_t k = t - j;
            if (checked && (k < 0 || k >= n)) continue;
            const double x = j == 0 ? p[k] : carry[j];
            const double y = b0[j] * x + s1[j];
            s1[j] = b1[j] * x - a1[j] * y + s2[j];
            s2[j] = b2[j] * x - a2[j] * y;
            if (j == N - 1) {
                p[k] = y;
            } else {
                carry[j + 1] = y;
            }
        }
    };
    std::ptrdiff_t t = 0;
    for (; t < N - 1 && t < n + N - 1; ++t) step(t, true);
    for (; t < n; ++t) step(t, false);
    for (; t < n + N - 1; ++t) step(t, true);
    for (int j = 0; j < N; ++j) {
        sections[j].s1 = s1[j];
        sections[j].s2 = s2[j];
    }
}

}  // namespace

void SosFilter::Run(std::span<double> points) {
    Section* s = sections_.data();
    switch (sections_.size()) {
        case 1:
            return RunSections<1>(s, points);
        case 2:
            return RunSections<2>(s, points);
        case 3:
            return RunSections<3>(s, points);
        case 4:
            return RunSections<4>(s, points);
        case 5:
            return RunSections<5>(s, points);
        case 6:
            return RunSections<6>(s, points);
        case 7:
            return RunSections<7>(s, points);
        case 8:
            return RunSections<8>(s, points);
        default:
            for (double& x : points) x = Step(x);
    }
}

void SosFilter::Reset() {
    for (Section& s : sections_) s.s1 = s.s2 = 0;
}

}  // namespace dsp
