#include "talo/drivers/Multiplexed14BitConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

using port_converter::FloorMean;
using port_converter::LowByte;
using port_converter::Port;

// Register map used (base + offset):
//   +4   read: low byte; write: output low     +10  write: channel
//   +5   read: high byte, 0x40 and up while converting; write: output high
//   +11  write: start
std::int32_t ConvertType5(platform::Ports& ports, std::uint16_t base, int channel,
                          const WaitStep& waitStep) {
    return port_converter::ConvertMultiplexed(ports, base, channel, 11, 0x3F, waitStep);
}

void EchoToType5Outputs(platform::Ports& ports, std::uint16_t base, std::int16_t pointValue) {
    const auto high = static_cast<int>(FloorMean(pointValue, 256));
    const int low = pointValue - 256 * high;
    ports.Out(Port(base, 4), LowByte(low));
    ports.Out(Port(base, 5), LowByte(high));
}

}  // namespace talo::drivers
