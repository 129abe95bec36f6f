#pragma once
// Converter type 7: a multiplexed 12-bit converter.

#include <cstdint>

#include "talo/drivers/PortConverter.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The set-up: 0x00 to base+11, then 0x00 to base+9.
void SetUpType7(platform::Ports& ports, std::uint16_t base);
// The channel to base+10, a start at base+12, base+5 until at most 0x0F (the
// high byte), then base+4 (low); 0..4095.
std::int32_t ConvertType7(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep);

}  // namespace talo::drivers
