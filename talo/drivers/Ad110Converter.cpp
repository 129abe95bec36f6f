#include "talo/drivers/Ad110Converter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

namespace {

// The 8255 of the AD110: its ports and the words the station writes.
constexpr std::uint16_t kAd110Control = 3;
constexpr std::uint16_t kAd110PortC = 2;
constexpr std::uint16_t kAd110Status = 4;
constexpr std::uint8_t kAd110ModeWord = 0x90;  // mode 0: port A input, B and C output
constexpr std::uint8_t kSetPc2 = 0x05;
constexpr std::uint8_t kClearPc3 = 0x06;
constexpr std::uint8_t kSetPc3 = 0x07;

}  // namespace

using port_converter::Port;
using port_converter::Step;

void WriteAd110Mode(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, kAd110Control), kAd110ModeWord);
}

void SetAd110Run(platform::Ports& ports, std::uint16_t base) {
    ports.Out(Port(base, kAd110Control), kSetPc2);
}

std::optional<std::uint8_t> Ad110GainCode(int gain) {
    switch (gain) {
        case 1:
            return 0x00;
        case 10:
            return 0x02;
        case 100:
            return 0x01;
        default:
            return std::nullopt;
    }
}

void WriteAd110Gain(platform::Ports& ports, std::uint16_t base, std::uint8_t code) {
    ports.Out(Port(base, kAd110PortC), code);
}

// Register map used (base + offset):
//   +0  8255 port A: read the high byte (PC3 clear) or the low byte (PC3 set)
//   +3  8255 control: 0x05 sets PC2, 0x06 clears PC3, 0x07 sets PC3
//   +4  status: bit 0 1 while converting
std::int32_t ConvertType9(platform::Ports& ports, std::uint16_t base, std::int16_t adcOffset,
                          const WaitStep& waitStep) {
    const std::uint16_t control = Port(base, kAd110Control);
    const std::uint16_t status = Port(base, kAd110Status);
    ports.Out(control, kSetPc2);
    // A conversion that begins, then its end: the value read is a whole one.
    while ((ports.In(status) & 0x01) == 0) Step(waitStep);
    while ((ports.In(status) & 0x01) != 0) Step(waitStep);
    ports.Out(control, kClearPc3);
    const std::uint8_t high = ports.In(base);
    ports.Out(control, kSetPc3);
    const std::uint8_t low = ports.In(base);
    const std::int32_t magnitude = (high & 0x0F) * 256 + low;
    return ((high & 0x80) != 0 ? -magnitude : magnitude) + adcOffset;
}

}  // namespace talo::drivers
