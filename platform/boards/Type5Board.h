#pragma once
// Converter type 5: a multiplexed converter of 14 bits, offset binary
// (0..16383), with two output registers that the station echoes the
// monitored point to. Channel select at base+10, start at base+11, the
// conversion at base+4 (low) and base+5 (high, with the busy bit).

#include <cstdint>

#include "platform/boards/MultiplexedBoard.h"

namespace platform::boards {

namespace type5 {
inline constexpr std::uint16_t kOutputLow = multiplexed::kLow;    // write: output low
inline constexpr std::uint16_t kOutputHigh = multiplexed::kHigh;  // write: output high
inline constexpr std::uint16_t kStart = 11;                       // write: starts a conversion
}  // namespace type5

class Type5Board : public MultiplexedBoard {
  public:
    static constexpr int kBits = 14;

    Type5Board(Clock& clock, SignalSource& signal,
               std::int64_t conversion_ns = kDefaultConversion_ns,
               BoardFault fault = BoardFault::kNone);

    // The output registers, as last written (low, high).
    std::uint8_t OutputLow() const { return outputLow_; }
    std::uint8_t OutputHigh() const { return outputHigh_; }

  private:
    void WriteRegister(std::uint16_t offset, std::uint8_t value) override;

    std::uint8_t outputLow_ = 0;
    std::uint8_t outputHigh_ = 0;
};

}  // namespace platform::boards
