// The STA/LTA averages, over a whole series and one point at a time.

#include "common/dsp/StaLta.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dsp {

namespace {

void CheckWindows(int staPoints, int ltaPoints) {
    if (staPoints < 1 || staPoints >= ltaPoints) {
        throw std::invalid_argument(
            "the STA window of " + std::to_string(staPoints) +
            " points is not at least 1 and shorter than the LTA window of " +
            std::to_string(ltaPoints));
    }
}

template <typename State>
std::vector<double> Series(std::span<const double> x, int staPoints, int ltaPoints) {
    State state(staPoints, ltaPoints);
    std::vector<double> ratios;
    ratios.reserve(x.size());
    for (double value : x) ratios.push_back(state.Step(value));
    return ratios;
}

}  // namespace

std::vector<double> ClassicStaLta(std::span<const double> x, int staPoints, int ltaPoints) {
    return Series<ClassicStaLtaState>(x, staPoints, ltaPoints);
}

std::vector<double> RecursiveStaLta(std::span<const double> x, int staPoints, int ltaPoints) {
    return Series<RecursiveStaLtaState>(x, staPoints, ltaPoints);
}

ClassicStaLtaState::ClassicStaLtaState(int staPoints, int ltaPoints)
    : sta_(staPoints), lta_(ltaPoints) {
    CheckWindows(staPoints, ltaPoints);
    squares_.assign(static_cast<std::size_t>(ltaPoints), 0.0);
}

double ClassicStaLtaState::Step(double x) {
    const double square = x * x;
    const std::size_t size = squares_.size();
    // The square leaving the short window is sta_ places back in the ring.
    const std::size_t staLeaving = (next_ + size - static_cast<std::size_t>(sta_)) % size;
    if (seen_ >= sta_) staSum_.Add(-squares_[staLeaving]);
    if (seen_ >= lta_) ltaSum_.Add(-squares_[next_]);
    squares_[next_] = square;
    staSum_.Add(square);
    ltaSum_.Add(square);
    ++seen_;
    if (++next_ == size) next_ = 0;
    const double ltaTotal = ltaSum_.Total();
    if (seen_ < lta_ || !(ltaTotal > 0)) return 0;
    return (staSum_.Total() / sta_) / (ltaTotal / lta_);
}

void ClassicStaLtaState::Sum::Add(double x) {
    const double next = value + x;
    carry += std::abs(value) >= std::abs(x) ? (value - next) + x : (x - next) + value;
    value = next;
}

void ClassicStaLtaState::Reset() {
    std::fill(squares_.begin(), squares_.end(), 0.0);
    next_ = 0;
    seen_ = 0;
    staSum_ = {};
    ltaSum_ = {};
}

RecursiveStaLtaState::RecursiveStaLtaState(int staPoints, int ltaPoints)
    : staWeight_(1.0 / staPoints), ltaWeight_(1.0 / ltaPoints), lta_(ltaPoints) {
    CheckWindows(staPoints, ltaPoints);
}

double RecursiveStaLtaState::Step(double x) {
    const double square = x * x;
    sta_ += (square - sta_) * staWeight_;
    ltaAverage_ += (square - ltaAverage_) * ltaWeight_;
    if (++seen_ <= lta_ || !(ltaAverage_ > 0)) return 0;
    return sta_ / ltaAverage_;
}

void RecursiveStaLtaState::Reset() {
    seen_ = 0;
    sta_ = ltaAverage_ = 0;
}

}  // namespace dsp
