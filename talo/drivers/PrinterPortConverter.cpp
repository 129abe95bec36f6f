#include "talo/drivers/PrinterPortConverter.h"

#include "platform/PortBus.h"

namespace talo::drivers {

namespace {

// The control words of the handshake, as the converter reads them: bit 4
// attaches it to the port, bit 3 puts it in its converting state (clear: its
// byte is on the data lines), bit 1 starts a conversion and bit 0 chooses
// the high byte.
constexpr std::uint8_t kSelect = 0x18;
constexpr std::uint8_t kStart = 0x1A;
constexpr std::uint8_t kReadHigh = 0x11;
constexpr std::uint8_t kReadLow = 0x10;
constexpr std::uint8_t kRelease = 0x00;
constexpr std::uint8_t kReady = 0x80;      // status bit 7
constexpr std::uint32_t kStartSettle = 5;  // idle-loop counts between select and start

}  // namespace

std::optional<PrinterPortGroup> PrinterPortOf(int portNumber) {
    switch (portNumber) {
        case 1:
            return PrinterPortGroup{0x378, 0x379, 0x37A};
        case 2:
            return PrinterPortGroup{0x278, 0x279, 0x27A};
        default:
            return std::nullopt;
    }
}

int Collect(platform::Ports& ports, int portNumber, int channel, std::int16_t& value) {
    const std::optional<PrinterPortGroup> group = PrinterPortOf(portNumber);
    if (!group) return kCollectNoPort;
    ports.Out(group->data, static_cast<std::uint8_t>(channel & 0xFF));
    ports.Out(group->control, kSelect);
    ports.IdleLoop(kStartSettle);
    ports.Out(group->control, kStart);

    int code = kCollectDone;
    int budget = kCollectStatusBudget;
    // The converter answers the start by clearing bit 7 ...
    while ((ports.In(group->status) & kReady) != 0) {
        if (--budget == 0) {
            code = kCollectNoStart;
            break;
        }
    }
    if (code == kCollectDone) {
        // ... and sets it again once the start is released and the conversion is done.
        ports.Out(group->control, kSelect);
        while ((ports.In(group->status) & kReady) == 0) {
            if (--budget == 0) {
                code = kCollectNoEnd;
                break;
            }
        }
    }
    if (code == kCollectDone) {
        ports.Out(group->control, kReadHigh);
        const std::uint8_t high = ports.In(group->data);
        ports.Out(group->control, kReadLow);
        const std::uint8_t low = ports.In(group->data);
        value = static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
    }
    ports.Out(group->control, kRelease);
    return code;
}

}  // namespace talo::drivers
