#pragma once
// Converter type 0: an 8-bit converter read at one port, offset binary
// (0 for the lowest input, 255 for the highest). It converts on its own: a
// read of the port ends the conversion under way (holding the bus until it
// has taken its conversion time, as the converter's ready line does),
// returns it, and starts the next. With no status to hold, its one fault is
// not to be there (not registered: the port reads 0xFF).

#include <cstdint>

#include "platform/PortBus.h"
#include "platform/boards/Converter.h"
#include "platform/signals/SignalSource.h"

namespace platform::boards {

class Type0Board : public PortDevice {
  public:
    static constexpr std::uint16_t kPortCount = 1;
    static constexpr int kBits = 8;

    // `channel` is the signal channel the converter's one input is wired to.
    Type0Board(Clock& clock, SignalSource& signal, int channel = 0,
               std::int64_t conversion_ns = kDefaultConversion_ns);

    std::uint8_t Read(std::uint16_t offset) override;
    void Write(std::uint16_t /*offset*/, std::uint8_t /*value*/) override {}

  private:
    Clock& clock_;
    SignalSource& signal_;
    int channel_;
    std::int64_t conversion_ns_;
    std::int64_t started_ns_;  // the conversion under way
};

}  // namespace platform::boards
