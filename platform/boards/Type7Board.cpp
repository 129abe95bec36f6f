#include "platform/boards/Type7Board.h"

namespace platform::boards {

// Register map (base + offset; 16 ports, the others unused):
//   +4   read   data bits 7..0 of the last finished conversion
//   +5   read   bit 7 BUSY, bits 3..0 data bits 11..8 (under way: >= 0x80)
//   +9   write  interrupt and DMA control (the station writes 0: neither)
//   +10  write  multiplexer channel, bits 3..0
//   +11  write  trigger mode (the station writes 0: started by software)
//   +12  write  any value starts a conversion of the selected channel
// The data registers take a conversion when it finishes.

Type7Board::Type7Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : signal_(signal), timer_(clock, conversion_ns, fault) {}

void Type7Board::Latch() {
    if (timer_.Started() && !timer_.UnderWay()) code_ = pending_;
}

std::uint8_t Type7Board::Read(std::uint16_t offset) {
    Latch();
    if (offset == type7::kLow) return static_cast<std::uint8_t>(code_ & 0xFF);
    if (offset != type7::kHigh) return 0xFF;
    const bool busy = timer_.ReadBusy();
    return WithFault(type7::High(busy, code_), type7::kBusy, timer_.Fault());
}

void Type7Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case type7::kInterruptControl:
            interruptControl_ = value;
            break;
        case type7::kChannel:
            channel_ = value & 0x0F;
            break;
        case type7::kTrigger:
            trigger_ = value;
            break;
        case type7::kStart: {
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
