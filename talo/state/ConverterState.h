#pragma once
// What the station keeps of its converter between data points (NORMAL mode).

#include <cstdint>

namespace talo::acquisition {

struct PortConverterType;

// The idle-loop count of type 8 before its set-up calibrates it: the start
// count of the type-8 routine (drivers::kInitialDelayCount, which
// acquisition/Converters.h holds it to).
inline constexpr std::uint16_t kInitialConversionDelayCount = 2048;

// What the station keeps of its converter between data points.
struct ConverterState {
    // Type 8: the idle-loop count after a start, calibrated by the set-up.
    std::uint16_t ConversionDelayCount = kInitialConversionDelayCount;
    // Type 3: COLLECT's value word (DriverData(4)), kept when a call fails.
    std::int16_t collectValue = 0;
    // The converter type's entry, chosen at the set-up (or at the first point
    // of a station read without it).
    const PortConverterType* chosen = nullptr;
};

}  // namespace talo::acquisition
