#pragma once
// Converter type 4: a 12-bit sign-magnitude converter (-4095..4095) with its
// status and the high bits of the conversion at base+1. No multiplexer: the
// board's one input is wired to one signal channel.

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace type4 {
inline constexpr std::uint8_t kBusy = 0x80;      // status bit 7: a conversion is under way
inline constexpr std::uint8_t kPositive = 0x40;  // status bit 6: the sign, 1 for + (and 0)
inline constexpr std::uint8_t kHighBits = 0x0F;  // status bits 3..0: magnitude bits 11..8

constexpr std::uint8_t Status(bool busy, SignMagnitude value) {
    return static_cast<std::uint8_t>((busy ? kBusy : 0) | (value.negative ? 0 : kPositive) |
                                     ((value.magnitude >> 8) & kHighBits));
}
constexpr std::uint8_t Low(SignMagnitude value) {
    return static_cast<std::uint8_t>(value.magnitude & 0xFF);
}
}  // namespace type4

class Type4Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 2;
    static constexpr int kBits = 12;

    Type4Board(Clock& clock, SignalSource& signal, int channel = 0,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

  private:
    void Latch();

    SignalSource& signal_;
    int channel_;
    ConversionTimer timer_;
    SignMagnitude pending_;  // the conversion under way
    SignMagnitude value_;    // the last finished conversion, on the data lines
};

}  // namespace platform::boards
