#pragma once
// Converter type 3, on a parallel printer port: COLLECT, the low-level
// routine that reads the converter through the port's data, status and
// control registers, with a bounded handshake on status bit 7.

#include <cstdint>
#include <optional>

namespace platform {
class Ports;
}

namespace talo::drivers {

// The ports of a printer port number.
struct PrinterPortGroup {
    std::uint16_t data = 0;
    std::uint16_t status = 0;
    std::uint16_t control = 0;
};

// Port number 1 is 0x378..0x37A, 2 is 0x278..0x27A; nothing for any other.
std::optional<PrinterPortGroup> PrinterPortOf(int portNumber);

// Return codes of COLLECT.
inline constexpr int kCollectDone = 0;
inline constexpr int kCollectNoPort = -3;   // a port number other than 1 or 2: no port touched
inline constexpr int kCollectNoStart = -2;  // status bit 7 never read 0 (the first wait)
inline constexpr int kCollectNoEnd = -1;    // status bit 7 never read 1 again (the second wait)
// The two waits share this many unsuccessful status reads.
inline constexpr int kCollectStatusBudget = 255;

// COLLECT(port number, channel, value, return code): one conversion of the
// channel (its low byte goes to the data port) into `value`, high byte x 256
// + low byte as a 16-bit word; returns the return code. On a failure `value`
// keeps what it held. Never hangs, and runs to its end without a check point.
int Collect(platform::Ports& ports, int portNumber, int channel, std::int16_t& value);

}  // namespace talo::drivers
