#pragma once
// The DAS-4 driver (converter type 2, 8-bit results): operates the board at
// register level through the ports and steps through the channels of its scan
// range itself, one channel per conversion. Modes 0 (initialise), 1 (scan
// range) and 2 (one conversion) are the station's; modes 3 to 9 of the call
// interface answer 2.
//
// Board registers, offsets from the base address:
//   +0  write: starts a conversion
//   +1  read: the 8-bit result, offset binary (0x80 is zero)
//   +2  read: status, bit 7 busy, bits 2-0 the selected channel;
//       write: channel select (bits 2-0)

#include <cstdint>

#include "talo/drivers/BoardDriver.h"
#include "talo/drivers/DriverWords.h"

namespace platform {
class Ports;
}

namespace talo::drivers {

// The driver's error codes (DriverFlag); 10 + n for a bad value in D(n).
namespace das4_error {
inline constexpr std::int16_t kNone = driver_error::kNone;
inline constexpr std::int16_t kNotInitialised = driver_error::kNotInitialised;
inline constexpr std::int16_t kModeOutOfRange = driver_error::kModeOutOfRange;
inline constexpr std::int16_t kHardwareFailure = 3;
inline constexpr std::int16_t kScanLimits = 4;
inline constexpr std::int16_t kBadD0 = 10;
inline constexpr std::int16_t kBadD1 = 11;
}  // namespace das4_error

// The value of a result byte: offset binary as a signed byte (-128 to 127).
constexpr std::int16_t Das4Value(std::uint8_t byte) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(byte ^ 0x80));
}

class Das4Driver : public BoardDriver {
  public:
    explicit Das4Driver(platform::Ports& ports) : BoardDriver(ports) {}

    // One call: DriverMode and D(0) to D(3) in, D(0) to D(3) and DriverFlag out.
    void Call(DriverWords& words);

    std::int16_t ScanLow() const { return scanLow_; }
    std::int16_t ScanHigh() const { return scanHigh_; }
    std::int16_t NextChannel() const { return nextChannel_; }

    // The value a failed conversion returns with error 3.
    static constexpr std::int16_t kFailedValue = 32767;
    // Status reads examined while waiting for the end of a conversion.
    static constexpr int kStatusReads = 4095;
    // The board test's settling loop after the first channel select.
    static constexpr int kSettleLoop = 4096;

  private:
    struct Conversion {
        std::int16_t value = kFailedValue;
        std::int16_t channel = 0;
        std::int16_t error = das4_error::kHardwareFailure;
    };
    Conversion Convert();
    std::int16_t Initialise(const DriverWords& words);
    std::int16_t SetScanRange(const DriverWords& words);

    std::int16_t scanLow_ = 0;
    std::int16_t scanHigh_ = 7;
    std::int16_t nextChannel_ = 0;
};

}  // namespace talo::drivers
