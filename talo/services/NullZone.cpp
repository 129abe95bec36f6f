/*
 * Works out the half width of the band of ADC values treated as noise, from a percentage of half
 * the converter's span, and stores it with its two factors in the acquisition state.
 */
#include "talo/services/NullZone.h"

#include <limits>

#include "common/templates/Number.h"
#include "talo/state/AcquisitionState.h"
#include "talo/state/StationSettings.h"

namespace talo::services {

std::int16_t NoiseHalfWidthOf(float noiseRangeToIgnore, std::int16_t adcMin, std::int16_t adcMax) {
    const float nullFraction = noiseRangeToIgnore / 100.0F;
    // With 10 percent and an ADC range of -2048 to 2047, 0.1 times 2047.5 is 204.75, which rounds
    // to 205.
    const float halfSpan = static_cast<float>(adcMax - adcMin) / 2.0F;
    const float width = nullFraction * halfSpan;
    constexpr auto kLowest = std::numeric_limits<std::int16_t>::min();
    constexpr auto kHighest = std::numeric_limits<std::int16_t>::max();
    // Both limits are tested before the cast, since converting a float outside the 16-bit range is
    // undefined.
    if (!(width > kLowest)) return kLowest;  // NaN included
    if (width > kHighest) return kHighest;
    return static_cast<std::int16_t>(common::RoundHalfEven(width));
}

void ComputeNullZone(const StationSettings& settings, AcquisitionState& acquisition) {
    acquisition.NullFraction = settings.NoiseRangeToIgnore / 100.0F;
    acquisition.HalfSpan =
        static_cast<float>(settings.AdcValueAtMaxVolts - settings.AdcValueAtMinVolts) / 2.0F;
    acquisition.NoiseHalfWidth = NoiseHalfWidthOf(
        settings.NoiseRangeToIgnore, settings.AdcValueAtMinVolts, settings.AdcValueAtMaxVolts);
}

}  // namespace talo::services
