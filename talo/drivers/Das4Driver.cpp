#include "talo/drivers/Das4Driver.h"

#include "platform/PortBus.h"

namespace talo::drivers {

namespace {

constexpr int kStart = 0;
constexpr int kResult = 1;
constexpr int kStatus = 2;  // read: status; write: channel select

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kChannelBits = 0x07;

constexpr std::int16_t kLowestBase = 0x100;
constexpr std::int16_t kHighestBase = 0x3F8;
constexpr int kLastMode = 9;

// The fixed busy loop that lets the multiplexer settle in the board test:
// counted iterations the compiler may not drop.
void SettleMultiplexer() {
    volatile int counter = 0;
    for (int n = 0; n < Das4Driver::kSettleLoop; ++n) counter = n;
    static_cast<void>(counter);
}

}  // namespace

void Das4Driver::Call(DriverWords& words) {
    // D(0) to D(3) are the driver's; D(4) is not touched.
    DriverWords frame = words;
    const std::int16_t error = CallMode(words.DriverMode, kLastMode, [&](std::int16_t mode) {
        switch (mode) {
            case 0:
                return Initialise(frame);
            case 1:
                return SetScanRange(frame);
            case 2: {
                const Conversion conversion = Convert();
                frame.DriverData[0] = conversion.value;
                frame.DriverData[1] = conversion.channel;
                return conversion.error;
            }
            default:
                // Modes 3 to 9 are not used by the station.
                return das4_error::kModeOutOfRange;
        }
    });
    for (int n = 0; n < 4; ++n) words.DriverData[n] = frame.DriverData[n];
    words.DriverFlag = error;
}

Das4Driver::Conversion Das4Driver::Convert() {
    Conversion conversion;
    conversion.channel = nextChannel_;
    static_cast<void>(In(kResult));  // a stale result goes

    // Starts a conversion unless one is running already.
    ports_.DisableInterrupts();
    bool busy = (In(kStatus) & kBusy) != 0;
    if (!busy) {
        Out(kStart, 0x00);
        busy = (In(kStatus) & kBusy) != 0;
    }
    ports_.EnableInterrupts();
    if (!busy) return conversion;

    // The multiplexer settles on the next channel while this one converts.
    nextChannel_ =
        nextChannel_ < scanHigh_ ? static_cast<std::int16_t>(nextChannel_ + 1) : scanLow_;
    Out(kStatus, static_cast<std::uint8_t>(nextChannel_));

    for (int read = 0; read < kStatusReads; ++read) {
        if ((In(kStatus) & kBusy) == 0) {
            conversion.value = Das4Value(In(kResult));
            conversion.error = das4_error::kNone;
            return conversion;
        }
    }
    return conversion;
}

std::int16_t Das4Driver::Initialise(const DriverWords& words) {
    const DriverDataWords& data = words.DriverData;
    if (data[0] < kLowestBase || data[0] > kHighestBase) return das4_error::kBadD0;
    base_ = static_cast<std::uint16_t>(data[0]);
    if (data[1] < 2 || data[1] > 7) return das4_error::kBadD1;
    interruptLevel_ = data[1];

    // The board test: the channel select reads back, and one conversion ends.
    Out(kStatus, 2);
    SettleMultiplexer();
    Out(kStatus, 2);
    if ((In(kStatus) & kChannelBits) != 2) return das4_error::kHardwareFailure;
    Out(kStatus, 5);
    if ((In(kStatus) & kChannelBits) != 5) return das4_error::kHardwareFailure;
    Out(kStatus, static_cast<std::uint8_t>(nextChannel_));
    if (Convert().error != das4_error::kNone) return das4_error::kHardwareFailure;

    initialised_ = true;
    return das4_error::kNone;
}

std::int16_t Das4Driver::SetScanRange(const DriverWords& words) {
    const DriverDataWords& data = words.DriverData;
    if (data[0] < 0 || data[0] > 7) return das4_error::kBadD0;
    if (data[1] < 0 || data[1] > 7) return das4_error::kBadD1;
    if (data[1] < data[0]) return das4_error::kScanLimits;
    scanLow_ = data[0];
    nextChannel_ = data[0];
    scanHigh_ = data[1];
    Out(kStatus, static_cast<std::uint8_t>(data[0]));
    return das4_error::kNone;
}

}  // namespace talo::drivers
