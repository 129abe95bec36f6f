#pragma once
// The DAS-16 driver (converter type 6): operates the board at register level
// through the ports. Called with the driver words; keeps its own state between
// calls. Modes 0 (initialise), 1 (channel range) and 3 (one conversion) are
// the station's; the other modes of the call interface (2, 4 to 20) answer 2.
//
// Board registers, offsets from the base address:
//   +0  read: low byte of the result (bits 7-4 = result bits 3-0, bits 3-0 =
//       the channel converted); write: starts a conversion
//   +1  read: high byte of the result (result bits 11-4)
//   +2  channel range: low nibble first channel, high nibble last (read back)
//   +8  read: status, bit 7 busy, bit 6 unipolar, bit 5 16 single-ended
//       channels (0: 8 differential); write: clears the interrupt request
//   +9  control register (read back)
//   +10 counter enable (written 0)
//   +13, +14 timer counters 1 and 2 (low byte, then high byte)
//   +15 timer control word

#include <cstdint>

#include "talo/drivers/BoardDriver.h"
#include "talo/drivers/DriverWords.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The driver's error codes (DriverFlag).
namespace das16_error {
inline constexpr std::int16_t kNone = driver_error::kNone;
inline constexpr std::int16_t kNotInitialised = driver_error::kNotInitialised;
inline constexpr std::int16_t kModeOutOfRange = driver_error::kModeOutOfRange;
inline constexpr std::int16_t kBaseAddress = 3;
inline constexpr std::int16_t kInterruptLevel = 4;
inline constexpr std::int16_t kDmaLevel = 5;
inline constexpr std::int16_t kDifferentialRange = 6;
inline constexpr std::int16_t kSingleEndedRange = 7;
inline constexpr std::int16_t kNoEndOfConversion = 9;
inline constexpr std::int16_t kBoardNotPresent = 22;
}  // namespace das16_error

// The value of a result read as high and low byte: its 12 bits without sign
// (0 to 4095) on a unipolar board, offset binary (-2048 to 2047) on a bipolar one.
constexpr std::int16_t Das16Value(std::uint8_t high, std::uint8_t low, bool unipolar) {
    const auto raw = static_cast<std::uint16_t>(high * 256 + low);
    if (unipolar) return static_cast<std::int16_t>(raw >> 4);
    return static_cast<std::int16_t>(static_cast<std::int16_t>(raw ^ 0x8000) >> 4);
}

class Das16Driver : public BoardDriver {
  public:
    explicit Das16Driver(platform::Ports& ports) : BoardDriver(ports) {}

    // One call: DriverMode and DriverData in, DriverData and DriverFlag out.
    void Call(DriverWords& words);

    std::int16_t DmaLevel() const { return dmaLevel_; }

    // The pacer divisors mode 0 gives counters 2 and 1 of the board's timer.
    static constexpr std::uint16_t kCounter2Divisor = 500;
    static constexpr std::uint16_t kCounter1Divisor = 2;
    // Status reads examined while waiting for the end of a conversion.
    static constexpr int kStatusReads = 99;

  private:
    std::int16_t Initialise(const DriverDataWords& data);
    std::int16_t SetChannelRange(const DriverDataWords& data);
    std::int16_t Convert(DriverDataWords& data);
    // Waits for bit 7 of the status to read 0; the last status read, or nothing.
    bool WaitNotBusy(std::uint8_t& status);

    std::int16_t dmaLevel_ = 0;
};

}  // namespace talo::drivers
