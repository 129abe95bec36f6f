#include "talo/drivers/Das16Driver.h"

#include "platform/PortBus.h"

namespace talo::drivers {

namespace {

constexpr int kData = 0;  // +0 low byte / start, +1 high byte
constexpr int kDataHigh = 1;
constexpr int kChannelRange = 2;
constexpr int kStatus = 8;  // read: status; write: clear interrupt
constexpr int kControl = 9;
constexpr int kCounterEnable = 10;
constexpr int kCounter1 = 13;
constexpr int kCounter2 = 14;
constexpr int kTimerControl = 15;

constexpr std::uint8_t kBusy = 0x80;
constexpr std::uint8_t kUnipolar = 0x40;
constexpr std::uint8_t kSixteenChannels = 0x20;
// Mode 3 clears the interrupt and DMA enables of the control register for
// its conversion (and restores the register afterwards).
constexpr std::uint8_t kConversionControlMask = 0xF4;

constexpr std::int16_t kLowestBase = 0x100;
constexpr std::int16_t kHighestBase = 0x3F0;
constexpr int kLastMode = 20;

}  // namespace

void Das16Driver::Call(DriverWords& words) {
    DriverDataWords data = words.DriverData;
    const std::int16_t error = CallMode(words.DriverMode, kLastMode, [&](std::int16_t mode) {
        switch (mode) {
            case 0:
                return Initialise(data);
            case 1:
                return SetChannelRange(data);
            case 3:
                return Convert(data);
            default:
                // Modes 2 and 4 to 20 are not used by the station.
                return das16_error::kModeOutOfRange;
        }
    });
    words.DriverData = data;
    words.DriverFlag = error;
}

std::int16_t Das16Driver::Initialise(const DriverDataWords& data) {
    if (data[0] < kLowestBase || data[0] > kHighestBase) return das16_error::kBaseAddress;
    base_ = static_cast<std::uint16_t>(data[0]);

    // The board test: the channel range and control registers read back.
    Out(kChannelRange, 0xAA);
    if (In(kChannelRange) != 0xAA) return das16_error::kBoardNotPresent;
    Out(kChannelRange, 0x55);
    if (In(kChannelRange) != 0x55) return das16_error::kBoardNotPresent;
    Out(kControl, 0x18);
    if (In(kControl) != 0x18) return das16_error::kBoardNotPresent;
    Out(kControl, 0x00);

    if (data[1] < 2 || data[1] > 7) return das16_error::kInterruptLevel;
    interruptLevel_ = data[1];
    if (data[2] != 1 && data[2] != 3) return das16_error::kDmaLevel;
    dmaLevel_ = data[2];

    // The full channel range of the board.
    Out(kChannelRange, (In(kStatus) & kSixteenChannels) != 0 ? 0xF0 : 0x70);
    Out(kCounterEnable, 0x00);
    Out(kStatus, 0x00);

    // The pacer: counter 0 mode 0; counters 2 and 1 as rate generators, both
    // loaded low byte then high byte.
    Out(kTimerControl, 0x30);
    Out(kTimerControl, 0xB4);
    Out(kTimerControl, 0x74);
    Out(kCounter2, kCounter2Divisor & 0xFF);
    Out(kCounter2, kCounter2Divisor >> 8);
    Out(kCounter1, kCounter1Divisor & 0xFF);
    Out(kCounter1, kCounter1Divisor >> 8);

    initialised_ = true;
    return das16_error::kNone;
}

std::int16_t Das16Driver::SetChannelRange(const DriverDataWords& data) {
    const bool sixteen = (In(kStatus) & kSixteenChannels) != 0;
    const int highest = sixteen ? 15 : 7;
    if (data[0] < 0 || data[0] > highest || data[1] < 0 || data[1] > highest) {
        return sixteen ? das16_error::kSingleEndedRange : das16_error::kDifferentialRange;
    }
    // The first channel need not be below the last: the board wraps.
    Out(kChannelRange, static_cast<std::uint8_t>(data[0] + 16 * data[1]));
    return das16_error::kNone;
}

bool Das16Driver::WaitNotBusy(std::uint8_t& status) {
    for (int read = 0; read < kStatusReads; ++read) {
        status = In(kStatus);
        if ((status & kBusy) == 0) return true;
    }
    return false;
}

std::int16_t Das16Driver::Convert(DriverDataWords& data) {
    const std::uint8_t control = In(kControl);
    Out(kControl, control & kConversionControlMask);
    std::uint8_t status = 0;
    if (!WaitNotBusy(status)) return das16_error::kNoEndOfConversion;

    ports_.DisableInterrupts();
    Out(kData, 0x00);
    if (!WaitNotBusy(status)) {
        ports_.EnableInterrupts();
        return das16_error::kNoEndOfConversion;
    }
    const std::uint8_t low = In(kData);
    const std::uint8_t high = In(kDataHigh);
    data[0] = Das16Value(high, low, (status & kUnipolar) != 0);
    data[1] = static_cast<std::int16_t>(low & 0x0F);
    Out(kControl, control);
    ports_.EnableInterrupts();
    return das16_error::kNone;
}

}  // namespace talo::drivers
