#pragma once
// The null zone of detection: the band around the converter's null that
// NoiseRangeToIgnore sets, worked out at the input set-up and after every F4.

#include <cstdint>

namespace talo {
struct AcquisitionState;
struct StationSettings;
}  // namespace talo

namespace talo::services {

// The null zone from NoiseRangeToIgnore and the calibration: NullFraction,
// HalfSpan and NoiseHalfWidth of the acquisition state.
void ComputeNullZone(const StationSettings& settings, AcquisitionState& acquisition);
// NoiseRangeToIgnore per cent of half the span from ADCMIN to ADCMAX (single
// precision), rounded to the nearest integer with a half to the even neighbour.
std::int16_t NoiseHalfWidthOf(float noiseRangeToIgnore, std::int16_t adcMin, std::int16_t adcMax);

}  // namespace talo::services
