/*
 * Runs one conversion for the multiplexed types, using the high byte as the busy signal too.
 */
#include "talo/drivers/PortConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers::port_converter {

std::int32_t ConvertMultiplexed(platform::Ports& ports, std::uint16_t base, int channel,
                                int startOffset, std::uint8_t highestHigh,
                                const WaitStep& waitStep) {
    ports.Out(Port(base, 10), LowByte(channel));
    ports.Out(Port(base, startOffset), 0x01);
    std::uint8_t high = ports.In(Port(base, 5));
    // With a limit of 0x0F, a read of 0x10 waits on; 0x0F ends the loop and with low 0xFF gives
    // 4095.
    while (high > highestHigh) {
        Step(waitStep);
        high = ports.In(Port(base, 5));
    }
    const std::uint8_t low = ports.In(Port(base, 4));
    return high * 256 + low;
}

}  // namespace talo::drivers::port_converter
