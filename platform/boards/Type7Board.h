#pragma once
// Converter type 7: a multiplexed 12-bit converter, offset binary (0..4095).
// Channel select at base+10, start at base+12, the conversion at base+4
// (low) and base+5 (high, with the busy bit); the station's set-up clears
// its trigger register (base+11) and interrupt control (base+9).

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/SignalSource.h"
#include "platform/boards/Converter.h"

namespace platform::boards {

namespace type7 {
inline constexpr std::uint16_t kLow = 4;               // read: data bits 7..0
inline constexpr std::uint16_t kHigh = 5;              // read: busy and data bits 11..8
inline constexpr std::uint16_t kInterruptControl = 9;  // write: 0 = no interrupt, no DMA
inline constexpr std::uint16_t kChannel = 10;          // write: multiplexer channel (bits 3..0)
inline constexpr std::uint16_t kTrigger = 11;          // write: 0 = started by software
inline constexpr std::uint16_t kStart = 12;            // write: starts a conversion
inline constexpr std::uint8_t kBusy = 0x80;            // high byte bit 7: under way (above 0x0F)
inline constexpr std::uint8_t kHighBits = 0x0F;

constexpr std::uint8_t High(bool busy, std::uint16_t code) {
    return static_cast<std::uint8_t>((busy ? kBusy : 0) | ((code >> 8) & kHighBits));
}
}  // namespace type7

class Type7Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 16;
    static constexpr int kBits = 12;

    Type7Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    // The set-up registers as last written; 0xFF at power-on.
    std::uint8_t InterruptControl() const { return interruptControl_; }
    std::uint8_t Trigger() const { return trigger_; }
    int Channel() const { return channel_; }

  private:
    void Latch();

    SignalSource& signal_;
    ConversionTimer timer_;
    int channel_ = 0;
    std::uint16_t pending_ = 0;
    std::uint16_t code_ = 0;
    std::uint8_t interruptControl_ = 0xFF;
    std::uint8_t trigger_ = 0xFF;
};

}  // namespace platform::boards
