#pragma once
// The generator of the RANDOM operating mode's artificial signal: uniform
// numbers from a fixed start. The acquisition state keeps it, so that the walk
// goes on where it was (acquisition/RandomWalk.h takes its steps).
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

}  // namespace talo::acquisition
