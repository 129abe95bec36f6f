#pragma once
// Converter type 7: a multiplexed 12-bit converter, offset binary (0..4095).
// Channel select at base+10, start at base+12, the conversion at base+4
// (low) and base+5 (high, with the busy bit); the station's set-up clears
// its trigger register (base+11) and interrupt control (base+9).

#include <cstdint>

#include "platform/boards/MultiplexedBoard.h"

namespace platform::boards {

namespace type7 {
inline constexpr std::uint16_t kInterruptControl = 9;  // write: 0 = no interrupt, no DMA
inline constexpr std::uint16_t kTrigger = 11;          // write: 0 = started by software
inline constexpr std::uint16_t kStart = 12;            // write: starts a conversion
}  // namespace type7

class Type7Board : public MultiplexedBoard {
  public:
    static constexpr int kBits = 12;

    Type7Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    // The set-up registers as last written; 0xFF at power-on.
    std::uint8_t InterruptControl() const { return interruptControl_; }
    std::uint8_t Trigger() const { return trigger_; }

  private:
    void WriteRegister(std::uint16_t offset, std::uint8_t value) override;

    std::uint8_t interruptControl_ = 0xFF;
    std::uint8_t trigger_ = 0xFF;
};

}  // namespace platform::boards
