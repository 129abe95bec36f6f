#include "platform/boards/Type8Board.h"

namespace platform::boards {

// Register map (base + offset; 16 ports, the others unused):
//   +0   write  any value starts a conversion of the selected channel
//        read   data bits 3..0 in bits 7..4 (bits 3..0 read 0)
//   +1   read   data bits 11..4
//   +2   write  multiplexer channel, bits 3..0
//   +3   write  control (the station writes 0: software start, no interrupt)
//        read   bit 7 BUSY; bits 6..0 read 0
//   +12  counter 0 of the pacer timer, +13 counter 1, +14 counter 2 (loads)
//   +15  the pacer timer's control word
// The data registers take a conversion when it finishes.

Type8Board::Type8Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : signal_(signal), timer_(clock, conversion_ns, fault) {}

void Type8Board::Latch() {
    if (timer_.Started() && !timer_.UnderWay()) code_ = pending_;
}

std::uint8_t Type8Board::Read(std::uint16_t offset) {
    Latch();
    switch (offset) {
        case type8::kStartLow:
            return type8::Low(code_);
        case type8::kHigh:
            return type8::High(code_);
        case type8::kStatus:
            return WithFault(timer_.ReadBusy() ? type8::kBusy : 0, type8::kBusy, timer_.Fault());
        default:
            return 0xFF;
    }
}

void Type8Board::LoadCounter(int counter, std::uint8_t value) {
    Counter& c = counters_[static_cast<std::size_t>(counter)];
    const bool high = c.load == 2 || (c.load == 3 && c.highNext);
    if (high) {
        c.count = static_cast<std::uint16_t>((c.count & 0x00FF) | (value << 8));
    } else {
        c.count = static_cast<std::uint16_t>((c.count & 0xFF00) | value);
    }
    if (c.load == 3) c.highNext = !c.highNext;
}

void Type8Board::Write(std::uint16_t offset, std::uint8_t value) {
    switch (offset) {
        case type8::kStartLow: {
            Latch();
            const std::int64_t start_ns = timer_.Start();
            pending_ =
                UnipolarCode(signal_.Sample(channel_, static_cast<double>(start_ns) * 1e-9), kBits);
            break;
        }
        case type8::kChannel:
            channel_ = value & 0x0F;
            break;
        case type8::kStatus:
            control_ = value;
            break;
        case type8::kCounter0:
        case type8::kCounter0 + 1:
        case type8::kCounter0 + 2:
            LoadCounter(offset - type8::kCounter0, value);
            break;
        case type8::kTimerControl: {
            timerControl_ = value;
            const int counter = type8::TimerCounter(value);
            const int load = type8::TimerLoad(value);
            if (counter < 3 && load != 0) {  // load 0 latches the count for reading
                counters_[static_cast<std::size_t>(counter)] = {load, false,
                                                                counters_[counter].count};
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace platform::boards
