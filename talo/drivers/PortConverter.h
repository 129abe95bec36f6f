#pragma once
// What the drivers of the converter types the station reads through its own
// port protocol (0, 3, 4, 5, 7, 8 and 9, a file each) share. Each driver
// takes the ports, the board's base address and the few settings it needs,
// and does exactly the port writes and reads of its converter, in order.
//
// The waits on status bits have no time limit, as the converters' own
// routines had none: a converter that never signals holds the point. Between
// two reads of a wait that goes on, `waitStep` runs: the station's check
// point, so its commands (F10 among them) still run. Against the simulated
// boards every such read moves the clock on, so the wait never spins.

#include <cstdint>
#include <functional>

namespace platform {
class Ports;
}

namespace talo::drivers {

// Runs between two status reads of a wait that goes on; may be empty.
using WaitStep = std::function<void()>;

namespace port_converter {

inline void Step(const WaitStep& waitStep) {
    if (waitStep) waitStep();
}

inline std::uint16_t Port(std::uint16_t base, int offset) {
    return static_cast<std::uint16_t>(base + offset);
}

inline std::uint8_t LowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// The floor of sum / count (count > 0): the quotient rounded towards minus infinity.
inline std::int64_t FloorMean(std::int64_t sum, std::int64_t count) {
    std::int64_t quotient = sum / count;
    if (sum % count != 0 && sum < 0) --quotient;
    return quotient;
}

// The conversion of the multiplexed converters (types 5 and 7): the channel
// to base+10, a start at base+startOffset, base+5 (the high byte) until it
// is at most `highestHigh`, then base+4 (the low byte); high x 256 + low.
std::int32_t ConvertMultiplexed(platform::Ports& ports, std::uint16_t base, int channel,
                                int startOffset, std::uint8_t highestHigh,
                                const WaitStep& waitStep);

}  // namespace port_converter
}  // namespace talo::drivers
