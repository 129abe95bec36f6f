#pragma once
// Converter type 5: a multiplexed converter of 14 bits, offset binary
// (0..16383), with two output registers that the station echoes the
// monitored point to. Channel select at base+10, start at base+11, the
// conversion at base+4 (low) and base+5 (high, with the busy bit).

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/SignalSource.h"
#include "platform/boards/Converter.h"

namespace platform::boards {

namespace type5 {
inline constexpr std::uint16_t kLow = 4;       // read: data bits 7..0; write: output low
inline constexpr std::uint16_t kHigh = 5;      // read: busy and data bits 13..8; write: output high
inline constexpr std::uint16_t kChannel = 10;  // write: multiplexer channel (bits 3..0)
inline constexpr std::uint16_t kStart = 11;    // write: starts a conversion
inline constexpr std::uint8_t kBusy = 0x80;    // high byte bit 7: under way (the byte is >= 0x40)
inline constexpr std::uint8_t kHighBits = 0x3F;

constexpr std::uint8_t High(bool busy, std::uint16_t code) {
    return static_cast<std::uint8_t>((busy ? kBusy : 0) | ((code >> 8) & kHighBits));
}
}  // namespace type5

class Type5Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 16;
    static constexpr int kBits = 14;

    Type5Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    // The output registers, as last written (low, high).
    std::uint8_t OutputLow() const { return outputLow_; }
    std::uint8_t OutputHigh() const { return outputHigh_; }
    int Channel() const { return channel_; }

  private:
    void Latch();

    SignalSource& signal_;
    ConversionTimer timer_;
    int channel_ = 0;
    std::uint16_t pending_ = 0;
    std::uint16_t code_ = 0;
    std::uint8_t outputLow_ = 0;
    std::uint8_t outputHigh_ = 0;
};

}  // namespace platform::boards
