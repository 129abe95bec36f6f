#include "talo/drivers/SignMagnitudeConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

using port_converter::Port;
using port_converter::Step;

// Register map used (base + offset):
//   +0  write: start; read: magnitude bits 7..0
//   +1  read:  bit 7 busy, bit 6 sign (1 positive), bits 3..0 magnitude bits 11..8
std::int32_t ConvertType4(platform::Ports& ports, std::uint16_t base, const WaitStep& waitStep) {
    const std::uint16_t status = Port(base, 1);
    for (;;) {
        ports.Out(base, 0x00);
        if ((ports.In(status) & 0x80) != 0) break;
        Step(waitStep);
    }
    while ((ports.In(status) & 0x80) != 0) Step(waitStep);
    const std::uint8_t low = ports.In(base);
    const std::uint8_t high = ports.In(status);
    const std::int32_t magnitude = (high & 0x0F) * 256 + low;
    return (high & 0x40) != 0 ? magnitude : -magnitude;
}

}  // namespace talo::drivers
