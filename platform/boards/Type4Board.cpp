#include "platform/boards/Type4Board.h"

namespace platform::boards {

// Register map (base + offset):
//   +0  write  any value starts a conversion (anew, if one is under way)
//       read   magnitude bits 7..0 of the last finished conversion
//   +1  read   status: bit 7 BUSY, bit 6 SIGN (1 positive), bits 3..0
//              magnitude bits 11..8; bits 5 and 4 read 0
// The data registers take a conversion when it finishes.

Type4Board::Type4Board(Clock& clock, SignalSource& signal, int channel, std::int64_t conversion_ns,
                       BoardFault fault)
    : signal_(signal), channel_(channel), timer_(clock, conversion_ns, fault) {}

void Type4Board::Latch() {
    if (timer_.Started() && !timer_.UnderWay()) value_ = pending_;
}

std::uint8_t Type4Board::Read(std::uint16_t offset) {
    if (offset == 0) {
        Latch();
        return type4::Low(value_);
    }
    if (offset != 1) return 0xFF;
    Latch();  // the status shows the moment of the read, before the read moves the clock
    const bool busy = timer_.ReadBusy();
    return WithFault(type4::Status(busy, value_), type4::kBusy, timer_.Fault());
}

void Type4Board::Write(std::uint16_t offset, std::uint8_t /*value*/) {
    if (offset != 0) return;
    Latch();
    const std::int64_t start_ns = timer_.Start();
    pending_ =
        SignMagnitudeCode(signal_.Sample(channel_, static_cast<double>(start_ns) * 1e-9), kBits);
}

}  // namespace platform::boards
