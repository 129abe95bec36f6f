#include "talo/drivers/Multiplexed12BitConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

using port_converter::Port;

// Register map used (base + offset):
//   +4   read: low byte                          +10  write: channel
//   +5   read: high byte, above 0x0F while converting
//   +9   write: interrupt control (0: none)      +11  write: trigger (0: software)
//   +12  write: start
void SetUpType7(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, 11), 0x00);
    ports.Out(Port(base, 9), 0x00);
}

std::int32_t ConvertType7(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep) {
    return port_converter::ConvertMultiplexed(ports, base, channel, 12, 0x0F, waitStep);
}

}  // namespace talo::drivers
