#pragma once
// Converter type 3: a 16-bit bipolar converter (two's complement,
// -32768..32767) on a parallel printer port, served through the
// station's COLLECT handshake. It answers the three ports of one printer
// port: data, status and control (0x378..0x37A for the first, 0x278..0x27A
// for the second).

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

// The bits of the printer port's control register as the converter reads them.
namespace type3 {
inline constexpr std::uint8_t kHighByte = 0x01;  // bit 0: the data lines carry the high byte
inline constexpr std::uint8_t kStart = 0x02;     // bit 1: held high, starts a conversion
inline constexpr std::uint8_t kConvert = 0x08;   // bit 3: converting; clear: the data is read
inline constexpr std::uint8_t kEnable = 0x10;    // bit 4: the converter is attached to the port
inline constexpr std::uint8_t kReady = 0x80;     // status bit 7: 0 while converting

constexpr bool StartHeld(std::uint8_t control) {
    return (control & (kEnable | kConvert | kStart)) == (kEnable | kConvert | kStart);
}
constexpr bool DrivesData(std::uint8_t control) {
    return (control & (kEnable | kConvert)) == kEnable;
}
constexpr bool ShowsHigh(std::uint8_t control) {
    return (control & kHighByte) != 0;
}
}  // namespace type3

class Type3Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 3;
    static constexpr int kBits = 16;

    Type3Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

  private:
    SignalSource& signal_;
    ConversionTimer timer_;
    std::uint8_t data_ = 0;     // the data port's latch: the channel written
    std::uint8_t control_ = 0;  // the control port's latch
    std::uint16_t code_ = 0;    // the last conversion
};

}  // namespace platform::boards
