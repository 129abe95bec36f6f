#include "platform/boards/Type5Board.h"

namespace platform::boards {

// Its own registers besides the multiplexed board's (base + offset):
//   +4   write  output register, low byte
//   +5   write  output register, high byte
//   +11  write  any value starts a conversion of the selected channel

Type5Board::Type5Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : MultiplexedBoard(clock, signal, conversion_ns, fault, kBits, type5::kStart) {}

void Type5Board::WriteRegister(std::uint16_t offset, std::uint8_t value) {
    if (offset == type5::kOutputLow) outputLow_ = value;
    if (offset == type5::kOutputHigh) outputHigh_ = value;
}

}  // namespace platform::boards
