/*
 * Plays a test script op by op against a rig's bus, whose clock the constructor attaches first so
 * that port reads and idle loops move the same time the script checks. Clock checks are
 * differences from the reading taken on entry, so time spent before the call does not count. A
 * mismatch is recorded and the run goes on, since later ops still act on the board.
 */
#include "BoardScript.h"

#include <chrono>

#include <gtest/gtest.h>

#include "platform/boards/Converter.h"

namespace boards_test {

Rig::Rig() : clock(platform::Clock::Virtual({2026, 3, 27, 14, 37, 0})) {
    bus.SetClock(&clock);
}

void RunScript(Rig& rig, const std::vector<Op>& ops, const std::string& caseName) {
    const std::int64_t start_ns = platform::boards::ClockNow_ns(rig.clock);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const Op& op = ops[i];
        switch (op.kind) {
            case Op::Kind::kOut:
                rig.bus.Out(op.port, op.value);
                break;
            case Op::Kind::kIn: {
                const unsigned got = rig.bus.In(op.port);
                EXPECT_EQ(got, unsigned{op.value})
                    << caseName << ", step " << i << ": read of port 0x" << std::hex << op.port;
                break;
            }
            case Op::Kind::kIdle:
                rig.bus.IdleLoop(static_cast<std::uint32_t>(op.amount));
                break;
            case Op::Kind::kWait:
                rig.clock.Advance(std::chrono::nanoseconds(op.amount));
                break;
            case Op::Kind::kClockAt:
                EXPECT_EQ(platform::boards::ClockNow_ns(rig.clock) - start_ns, op.amount)
                    << caseName << ", step " << i << ": the clock (ns)";
                break;
        }
    }
}

double UnipolarVolts(int code, int bits) {
    // The 2.0 keeps the division out of integers: code 0xABC at 12 bits gives 5496.0 / 4095 - 1,
    // about 0.342.
    return 2.0 * code / ((1 << bits) - 1) - 1.0;
}

double SignMagnitudeVolts(int magnitude, int bits) {
    return static_cast<double>(magnitude) / ((1 << bits) - 1);
}

}  // namespace boards_test
