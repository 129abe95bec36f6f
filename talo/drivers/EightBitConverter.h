#pragma once
// Converter type 0: an 8-bit converter on one port.

#include <cstdint>

namespace platform {
class Ports;
}

namespace talo::drivers {

// The byte read at base, 0..255.
std::int32_t ConvertType0(platform::Ports& ports, std::uint16_t base);

}  // namespace talo::drivers
