// The STA/LTA averages, over a whole series and one point at a time.

#include "common/dsp/StaLta.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace dsp {

namespace {

// Windows that pass have an LTA of at least 2 points, since the STA needs 1 and must be shorter; 1
// and 1 throw.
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
    // A fresh state carries nothing over from another series, and its constructor checks the
    // windows even when x is empty.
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
    // Checked before the ring is sized: a negative length cast to std::size_t would ask for a huge
    // allocation.
    CheckWindows(staPoints, ltaPoints);
    squares_.assign(static_cast<std::size_t>(ltaPoints), 0.0);
}

void ClassicStaLtaState::Reset() {
    std::fill(squares_.begin(), squares_.end(), 0.0);
    next_ = 0;
    seen_ = 0;
    // Each sum is replaced whole, so its carry goes with its value.
    staSum_ = {};
    ltaSum_ = {};
}

RecursiveStaLtaState::RecursiveStaLtaState(int staPoints, int ltaPoints)
    : staWeight_(1.0 / staPoints),
      ltaWeight_(1.0 / ltaPoints),
      staKeep_(1 - staWeight_),
      ltaKeep_(1 - ltaWeight_),
      lta_(ltaPoints) {
    // The weights are computed by now, but 1.0 over a zero window gives infinity rather than a
    // trap, so the check still throws.
    CheckWindows(staPoints, ltaPoints);
}

void RecursiveStaLtaState::Reset() {
    seen_ = 0;
    sta_ = ltaAverage_ = 0;
}

}  // namespace dsp
