#pragma once
// The artificial signal of the RANDOM operating mode: one step of the random
// walk around the converter's null, drawn from the generator of the state.

#include <cstdint>

#include "talo/state/RandomSource.h"

namespace talo::acquisition {

// The converter values that bound the walk.
struct WalkLimits {
    std::int16_t null = 0;  // AdcValueAtZeroVolts: where the walk starts and drifts to
    std::int16_t min = 0;   // AdcValueAtMinVolts
    std::int16_t max = 0;   // AdcValueAtMaxVolts
};

// value + (null - value) / 10, rounded to the nearest integer with a half going
// to the even neighbour: a tenth of the way back to the null.
inline std::int32_t DriftTowardsNull(std::int32_t value, std::int32_t null) {
    // value + (null - value) / 10 = (9 value + null) / 10, kept exact in integers.
    const std::int32_t tenfold = 9 * value + null;
    std::int32_t quotient = tenfold / 10;
    std::int32_t remainder = tenfold % 10;
    if (remainder < 0) {  // floor division
        remainder += 10;
        --quotient;
    }
    if (remainder > 5 || (remainder == 5 && (quotient & 1) != 0)) ++quotient;
    return quotient;
}

// One step of the walk from `previous`: with probability 0.8 a move of `step`
// up or down (even odds), otherwise a drift towards the null; then clamped to
// [min, max].
inline std::int16_t RandomWalkStep(RandomSource& random, std::int16_t previous,
                                   const WalkLimits& limits, std::int16_t step) {
    std::int32_t value = previous;
    if (random.Next() > 0.2F) {
        value += random.Next() <= 0.5F ? step : -step;
    } else {
        value = DriftTowardsNull(value, limits.null);
    }
    // Clamped in 32 bits, so a large step near the 16-bit limits cannot wrap.
    if (value < limits.min) {
        value = limits.min;
    } else if (value > limits.max) {
        value = limits.max;
    }
    return static_cast<std::int16_t>(value);
}

}  // namespace talo::acquisition
