#include "platform/boards/Type0Board.h"

#include <algorithm>

namespace platform::boards {

// Register map (base + offset):
//   +0  read   the conversion, 0..255 offset binary; the read starts the next
//       write  ignored (the converter needs no start)

Type0Board::Type0Board(Clock& clock, SignalSource& signal, int channel, std::int64_t conversion_ns)
    : clock_(clock),
      signal_(signal),
      channel_(channel),
      conversion_ns_(std::max(conversion_ns, kShortestConversion_ns)),
      started_ns_(ClockNow_ns(clock)) {}

std::uint8_t Type0Board::Read(std::uint16_t offset) {
    if (offset != 0) return 0xFF;
    WaitUntil_ns(clock_, started_ns_ + conversion_ns_);
    const double volts = signal_.Sample(channel_, static_cast<double>(started_ns_) * 1e-9);
    started_ns_ = ClockNow_ns(clock_);
    return static_cast<std::uint8_t>(UnipolarCode(volts, kBits));
}

}  // namespace platform::boards
