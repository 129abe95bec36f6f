#include "platform/boards/Type7Board.h"

namespace platform::boards {

// Its own registers besides the multiplexed board's (base + offset):
//   +9   write  interrupt and DMA control (the station writes 0: neither)
//   +11  write  trigger mode (the station writes 0: started by software)
//   +12  write  any value starts a conversion of the selected channel

Type7Board::Type7Board(Clock& clock, SignalSource& signal, std::int64_t conversion_ns,
                       BoardFault fault)
    : MultiplexedBoard(clock, signal, conversion_ns, fault, kBits, type7::kStart) {}

void Type7Board::WriteRegister(std::uint16_t offset, std::uint8_t value) {
    if (offset == type7::kInterruptControl) interruptControl_ = value;
    if (offset == type7::kTrigger) trigger_ = value;
}

}  // namespace platform::boards
