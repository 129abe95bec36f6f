#pragma once
// Converter type 5: a multiplexed 14-bit converter with two output registers.

#include <cstdint>

#include "talo/drivers/PortConverter.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The channel to base+10, a start at base+11, base+5 until below 0x40 (the
// high byte), then base+4 (low); 0..16383.
std::int32_t ConvertType5(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep);
// The output registers: PointValue's low byte to base+4, then its high byte
// (floor of PointValue / 256) to base+5.
void EchoToType5Outputs(platform::Ports& ports, std::uint16_t base, std::int16_t pointValue);

}  // namespace talo::drivers
