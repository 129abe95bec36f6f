#include "talo/drivers/LeftJustifiedConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

namespace {

constexpr int kCalibrationSteps = 11;  // 2^10 down to 2^0

}  // namespace

using port_converter::LowByte;
using port_converter::Port;
using port_converter::Step;

// +3 control (0: software start), +15 the pacer timer's control word, +12 its counter 0.
void SetUpType8Ports(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, 3), 0x00);
    ports.Out(Port(base, 15), 0x34);
    ports.Out(Port(base, 12), 0x36);
    ports.Out(Port(base, 12), 0x00);
}

std::uint16_t CalibrateConversionDelay(platform::Ports& ports, std::uint16_t base) {
    std::uint16_t count = kInitialDelayCount;
    for (int v = kCalibrationSteps - 1; v >= 0; --v) {
        ports.Out(base, 0x00);
        ports.IdleLoop(std::uint32_t{count} + 1);
        const bool busy = (ports.In(Port(base, 3)) & 0x80) != 0;
        // Still busy: the conversion gets as long again to finish before the next start.
        if (busy) ports.IdleLoop(std::uint32_t{count} + 1);
        const auto step = static_cast<std::uint16_t>(1U << v);
        count = static_cast<std::uint16_t>(busy ? count + step : count - step);
    }
    return count;
}

// Register map used (base + offset):
//   +0  write: start; read: data bits 3..0 in bits 7..4    +2  write: channel
//   +1  read: data bits 11..4                              +3  read: bit 7 busy
std::int32_t ConvertType8(platform::Ports& ports, std::uint16_t base, int channel,
                          std::uint16_t delayCount, const WaitStep& waitStep) {
    ports.Out(Port(base, 2), LowByte(channel));
    ports.Out(base, 0x00);
    ports.IdleLoop(std::uint32_t{delayCount} + 1);
    while ((ports.In(Port(base, 3)) & 0x80) != 0) Step(waitStep);
    const std::uint8_t high = ports.In(Port(base, 1));
    const std::uint8_t low = ports.In(base);
    return high * 16 + low / 16;
}

}  // namespace talo::drivers
