#include "platform/boards/Type5Board.h"

namespace platform::boards {

// Register map (base + offset; 16 ports, the others unused):
//   +4   read   data bits 7..0 of the last finished conversion
//        write  output register, low byte
//   +5   read   bit 7 BUSY, bits 5..0 data bits 13..8 (under way: >= 0x80)
//        write  output register, high byte
//   +10  write  multiplexer channel, bits 3..0
//   +11  write  any value starts a conversion of the selected channel
// The data registers take a conversion when it finishes.

Type5Board::Type5Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : signal_(signal), timer_(clock, conversion_ns, fault) {}

void Type5Board::Latch() {
    if (timer_.Started() && !timer_.UnderWay()) code_ = pending_;
}

std::uint8_t Type5Board::Read(std::uint16_t offset) {
    Latch();
    if (offset == type5::kLow) return static_cast<std::uint8_t>(code_ & 0xFF);
    if (offset != type5::kHigh) return 0xFF;
    const bool busy = timer_.ReadBusy();
    return WithFault(type5::High(busy, code_), type5::kBusy, timer_.Fault());
}

void Type5Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case type5::kLow:
            outputLow_ = value;
            break;
        case type5::kHigh:
            outputHigh_ = value;
            break;
        case type5::kChannel:
            channel_ = value & 0x0F;
            break;
        case type5::kStart: {
            Latch();
            const std::int64_t start_ns = timer_.Start();
            pending_ =
                UnipolarCode(signal_.Sample(channel_, static_cast<double>(start_ns) * 1e-9), kBits);
            break;
        }
        default:
            break;
    }
}

}  // namespace platform::boards
