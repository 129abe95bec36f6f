#pragma once
// What converter types 5 and 7 share: a multiplexed converter of `bits`,
// offset binary, with its channel select at base+10, a start register of its
// own, and the conversion at base+4 (low) and base+5 (high, with the busy
// bit). Each type adds its own write registers.

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

namespace multiplexed {
inline constexpr std::uint16_t kLow = 4;       // read: data bits 7..0
inline constexpr std::uint16_t kHigh = 5;      // read: busy and the data bits above 7
inline constexpr std::uint16_t kChannel = 10;  // write: multiplexer channel (bits 3..0)
inline constexpr std::uint8_t kBusy = 0x80;    // high byte bit 7: under way

// The high byte of a code of `bits` (9 to 15).
constexpr std::uint8_t High(int bits, bool busy, std::uint16_t code) {
    const int highBits = (1 << (bits - 8)) - 1;
    return static_cast<std::uint8_t>((busy ? kBusy : 0) | ((code >> 8) & highBits));
}
}  // namespace multiplexed

class MultiplexedBoard : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 16;

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t offset, std::uint8_t value) override;

    int Channel() const { return channel_; }

  protected:
    MultiplexedBoard(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                     BoardFault fault, int bits, std::uint16_t start);

    // A write to a register other than the channel and the start.
    virtual void WriteRegister(std::uint16_t offset, std::uint8_t value) = 0;

  private:
    void Latch();

    SignalSource& signal_;
    ConversionTimer timer_;
    int bits_;
    std::uint16_t start_;
    int channel_ = 0;
    std::uint16_t pending_ = 0;
    std::uint16_t code_ = 0;
};

}  // namespace platform::boards
