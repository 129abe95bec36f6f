#pragma once
// The artificial signal of the RANDOM operating mode: a uniform generator with
// a fixed start, and one step of the random walk around the converter's null.
//
// The generator is xorshift32 (shifts 13, 17, 5) started from a fixed state and
// never reseeded, so the walk is the same sequence on every run with the same
// settings. Each draw takes the top 24 bits of the state as a float in [0, 1):
// a multiple of 2^-24, exactly representable, never 1.

#include <cstdint>

namespace talo::acquisition {

class RandomSource {
  public:
    static constexpr std::uint32_t kStartState = 0x2545F491U;

    // The next uniform number in [0, 1).
    float Next() {
        state_ ^= state_ << 13U;
        state_ ^= state_ >> 17U;
        state_ ^= state_ << 5U;
        return static_cast<float>(state_ >> 8U) * 0x1p-24F;
    }

  private:
    std::uint32_t state_ = kStartState;  // xorshift32 never leaves a non-zero state
};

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
