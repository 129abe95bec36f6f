#include "platform/signals/SineSignal.h"

#include <cmath>
#include <numbers>

namespace platform::signals {

double SineSignal::Sample(int channel, double time_s) {
    // The phase is worked out in cycles and wrapped first, so that a week of
    // station time keeps the sine as exact as its first second.
    if (!std::isfinite(time_s)) return 0;
    const double cycles = time_s * frequency_hz_ + channel / 3.0;
    const double phase = cycles - std::floor(cycles);
    return kAmplitude * std::sin(2 * std::numbers::pi * phase);
}

}  // namespace platform::signals
