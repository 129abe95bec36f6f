#pragma once
// Converter type 4: a 12-bit sign-magnitude converter on two ports.

#include <cstdint>

#include "talo/drivers/PortConverter.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// Start (write 0 to base) until base+1 shows bit 7 busy, wait for bit 7 to
// clear, read low (base) and high (base+1); -4095..4095, bit 6 of high the
// sign (1 positive).
std::int32_t ConvertType4(platform::Ports& ports, std::uint16_t base, const WaitStep& waitStep);

}  // namespace talo::drivers
