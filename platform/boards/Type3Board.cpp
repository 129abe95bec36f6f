#include "platform/boards/Type3Board.h"

namespace platform::boards {

// Register map (printer port base + offset):
//   +0 data     write  the channel to convert (bits 3..0)
//               read   ENABLE set and CONVERT clear: the conversion's high
//                      byte (HIGH set) or low byte; otherwise the latch
//   +1 status   read   bit 7 READY: 0 from a start until the start line is
//                      released and the conversion has finished, else 1;
//                      bits 6..0 read 0
//   +2 control  write  bit 0 HIGH, bit 1 START, bit 3 CONVERT, bit 4 ENABLE;
//                      START rising with ENABLE and CONVERT set starts a
//                      conversion
//               read   the latch
// COLLECT's handshake: 0x18 (converting), 0x1A (start), status bit 7 to 0;
// 0x18 (start released), status bit 7 back to 1; 0x11 high byte, 0x10 low
// byte; 0x00 (detached).

Type3Board::Type3Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : signal_(signal), timer_(clock, conversion_ns, fault) {}

std::uint8_t Type3Board::Read(std::uint16_t offset) {
    switch (offset) {
        case 0:
            if (!type3::DrivesData(control_)) return data_;
            if (timer_.UnderWay()) return 0xFF;  // the converter holds nothing valid yet
            return static_cast<std::uint8_t>(type3::ShowsHigh(control_) ? code_ >> 8 : code_);
        case 1: {
            const bool busy = timer_.ReadBusy();
            const bool ready = !busy && !type3::StartHeld(control_);
            return WithFault(ready ? type3::kReady : 0, type3::kReady, timer_.Fault());
        }
        case 2:
            return control_;
        default:
            return 0xFF;
    }
}

void Type3Board::Write(std::uint16_t offset, std::uint8_t value) {
    if (offset == 0) {
        data_ = value;
    } else if (offset == 2) {
        const bool starting = type3::StartHeld(value) && !type3::StartHeld(control_);
        control_ = value;
        if (starting) {
            const std::int64_t start_ns = timer_.Start();
            const double volts = signal_.Sample(data_ & 0x0F, static_cast<double>(start_ns) * 1e-9);
            code_ = static_cast<std::uint16_t>(TwosComplementCode(volts, kBits));
        }
    }
}

}  // namespace platform::boards
