#pragma once
// Converter type 8: a 12-bit converter with its result left-justified in two
// bytes, read after a calibrated delay.

#include <cstdint>

#include "talo/drivers/PortConverter.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The delay count before the calibration sets it.
inline constexpr std::uint16_t kInitialDelayCount = 2048;

// Before the calibration: 0x00 to base+3, 0x34 to base+15, then 0x36 and
// 0x00 to base+12.
void SetUpType8Ports(platform::Ports& ports, std::uint16_t base);
// The ConversionDelayCount, by successive approximation from 2048 in eleven
// conversions: the shortest count of the idle loop (to within one) after
// which the converter reports its conversion finished; 1 to 4095.
std::uint16_t CalibrateConversionDelay(platform::Ports& ports, std::uint16_t base);
// The channel to base+2, a start at base, the idle loop of delayCount + 1
// counts, base+3 until bit 7 clears, high (base+1), low (base);
// high x 16 + low / 16, 0..4095.
std::int32_t ConvertType8(platform::Ports& ports, std::uint16_t base, int channel,
                          std::uint16_t delayCount, const WaitStep& waitStep);

}  // namespace talo::drivers
