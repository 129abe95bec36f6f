// Converter type 3 on a printer port: the handshake of COLLECT, the bytes of
// the 16-bit two's complement value, and the faults.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type3Board.h"

namespace platform::boards {
namespace {

using namespace boards_test;

// The handshake at `base` on channel 2, reading `high` and `low`.
std::vector<Op> Handshake(std::uint16_t base, std::uint8_t high, std::uint8_t low) {
    const auto data = base;
    // The sum is an int, so the cast brings it back to the width of a port number.
    const auto status = static_cast<std::uint16_t>(base + 1);
    const auto control = static_cast<std::uint16_t>(base + 2);
    // Control bit 0x02 is the start line, and 0x18 the two bits that must be up with it. Ready
    // reads cost no time, so the clock stands at 0 until the first read after the start, which
    // takes the whole 25 us. The status stays 0 until the start line drops again. Then 0x11 puts
    // the high byte on the data port and 0x10 the low one, and clearing the control register
    // brings back the latch with the channel number 2.
    return {In(status, 0x80),  // idle: ready
            Out(data, 2),       Out(control, 0x18),
            In(status, 0x80),  // selected, not started
            Out(control, 0x1A), ClockAt(0),
            In(status, 0x00),                      // started: the read waits out the conversion
            ClockAt(25'000),    In(status, 0x00),  // still 0 while the start line is held
            Out(control, 0x18), In(status, 0x80),
            ClockAt(25'000),    In(data, 0x02),  // without the read bit: the latch
            Out(control, 0x11), In(data, high),
            Out(control, 0x10), In(data, low),
            Out(control, 0x00), In(control, 0x00),
            In(data, 0x02)};
}

TEST(Type3BoardTest, TheHandshakeGivesTheTwoBytesOnEitherPrinterPort) {
    struct Case {
        const char* what;
        std::uint16_t base;
        double volts;
        std::uint8_t high, low;
    };
    // The code is volts * 32768, held to the 16-bit range: 4660 / 32768 gives 0x1234 exactly, -1 /
    // 32768 gives 0xFFFF, and 1.0 stops at 0x7FFF.
    const Case cases[] = {
        {"0x1234 at 0x378", 0x378, 4660.0 / 32768, 0x12, 0x34},
        {"-1 at 0x278", 0x278, -1.0 / 32768, 0xFF, 0xFF},
        {"lowest", 0x378, -1.0, 0x80, 0x00},
        {"highest", 0x378, 1.0, 0x7F, 0xFF},
        {"clipped", 0x278, 3.0, 0x7F, 0xFF},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        signal.Set(2, c.volts);
        Type3Board board(rig.clock, signal);
        // Declared after the board and so destroyed before it, at the end of each pass.
        const auto token = rig.bus.Register(c.base, Type3Board::kPortCount, board);
        RunScript(rig, Handshake(c.base, c.high, c.low), c.what);
    }
}

TEST(Type3BoardTest, FaultsHoldStatusBitSeven) {
    struct Case {
        const char* what;
        BoardFault fault;
        std::vector<Op> ops;
    };
    // The clock helps tell the faults apart: a status stuck high costs a microsecond a read, a
    // conversion that never finishes a full millisecond. The stuck low case waits 1 ms, far beyond
    // the 25 us of a conversion, so its 0 cannot be a conversion still under way.
    const Case cases[] = {
        {"stuck high: never answers the start",
         BoardFault::kStatusStuckHigh,
         {Out(0x37A, 0x18), Out(0x37A, 0x1A), In(0x379, 0x80), ClockAt(1'000), In(0x379, 0x80),
          ClockAt(2'000)}},
        {"stuck low: never ready",
         BoardFault::kStatusStuckLow,
         {Out(0x37A, 0x18), Out(0x37A, 0x1A), In(0x379, 0x00), Out(0x37A, 0x18), Wait(1'000'000),
          In(0x379, 0x00), In(0x379, 0x00)}},
        {"never finishes: 0, a millisecond a read",
         BoardFault::kNeverFinishes,
         {Out(0x37A, 0x18), Out(0x37A, 0x1A), Out(0x37A, 0x18), In(0x379, 0x00), ClockAt(1'000'000),
          In(0x379, 0x00), ClockAt(2'000'000)}},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal(0.5);
        Type3Board board(rig.clock, signal, kDefaultConversion_ns, c.fault);
        const auto token = rig.bus.Register(0x378, Type3Board::kPortCount, board);
        RunScript(rig, c.ops, c.what);
    }
}

TEST(Type3BoardTest, AStartNeedsTheConverterAttachedAndConverting) {
    Rig rig;
    ConstantSignal signal(0.5);
    Type3Board board(rig.clock, signal);
    const auto token = rig.bus.Register(0x378, Type3Board::kPortCount, board);
    // The start line is tried alone, then with just one of the bits 0x08 and 0x10. A conversion
    // that began would read as 0x00 and move the clock by 25 us, so both the 0x80 and the final
    // ClockAt(0) rule it out.
    RunScript(rig,
              {Out(0x37A, 0x02), In(0x379, 0x80), Out(0x37A, 0x0A), In(0x379, 0x80),
               Out(0x37A, 0x12), In(0x379, 0x80), ClockAt(0)},
              "start without enable or convert");
}

}  // namespace
}  // namespace platform::boards
