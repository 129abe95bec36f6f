#pragma once
// Board tests as scripts: port writes, reads with the byte each must give,
// idle-loop counts and checks of the clock, run against a bus on a virtual
// clock. A failing step names its case and its place in the script.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/PortBus.h"

namespace boards_test {

struct Op {
    enum class Kind { kOut, kIn, kIdle, kWait, kClockAt };
    Kind kind = Kind::kOut;
    std::uint16_t port = 0;
    std::uint8_t value = 0;
    std::int64_t amount = 0;  // counts (kIdle) or nanoseconds (kWait, kClockAt)
};

inline Op Out(std::uint16_t port, std::uint8_t value) {
    return {Op::Kind::kOut, port, value, 0};
}
// A read of `port` that must give `expected`.
inline Op In(std::uint16_t port, std::uint8_t expected) {
    return {Op::Kind::kIn, port, expected, 0};
}
inline Op Idle(std::int64_t counts) {
    return {Op::Kind::kIdle, 0, 0, counts};
}
// Moves the clock on by `ns` (time the driver spends elsewhere).
inline Op Wait(std::int64_t ns) {
    return {Op::Kind::kWait, 0, 0, ns};
}
// The clock must stand `ns` after the script's start.
inline Op ClockAt(std::int64_t ns) {
    return {Op::Kind::kClockAt, 0, 0, ns};
}

// A bus on a virtual clock, the clock attached to the bus.
struct Rig {
    Rig();
    platform::Clock clock;
    platform::PortBus bus;
};

// Runs the ops in order; the clock times are counted from the call.
void RunScript(Rig& rig, const std::vector<Op>& ops, const std::string& caseName);

// The fraction of the input range that a unipolar converter of `bits` codes
// as `code`, and a sign-magnitude one as +-`magnitude`.
double UnipolarVolts(int code, int bits);
double SignMagnitudeVolts(int magnitude, int bits);

}  // namespace boards_test
