#include "platform/boards/MultiplexedBoard.h"

namespace platform::boards {

// Register map shared (base + offset; 16 ports):
//   +4   read   data bits 7..0 of the last finished conversion
//   +5   read   bit 7 BUSY, the data bits above 7 below it (under way: >= 0x80)
//   +10  write  multiplexer channel, bits 3..0
//   start write any value starts a conversion of the selected channel
// The data registers take a conversion when it finishes.

MultiplexedBoard::MultiplexedBoard(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                                   BoardFault fault, int bits, std::uint16_t start)
    : signal_(signal), timer_(clock, conversion_ns, fault), bits_(bits), start_(start) {}

void MultiplexedBoard::Latch() {
    if (timer_.Started() && !timer_.UnderWay()) code_ = pending_;
}

std::uint8_t MultiplexedBoard::Read(std::uint16_t offset) {
    Latch();
    if (offset == multiplexed::kLow) return static_cast<std::uint8_t>(code_ & 0xFF);
    if (offset != multiplexed::kHigh) return 0xFF;
    const bool busy = timer_.ReadBusy();
    return WithFault(multiplexed::High(bits_, busy, code_), multiplexed::kBusy, timer_.Fault());
}

void MultiplexedBoard::Write(std::uint16_t offset, std::uint8_t value) {
    if (offset == multiplexed::kChannel) {
        channel_ = value & 0x0F;
    } else if (offset == start_) {
        Latch();
        const std::int64_t start_ns = timer_.Start();
        pending_ =
            UnipolarCode(signal_.Sample(channel_, static_cast<double>(start_ns) * 1e-9), bits_);
    } else {
        WriteRegister(offset, value);
    }
}

}  // namespace platform::boards
