// Converter type 0: the byte at one port, offset binary, one conversion per read.

#include <gtest/gtest.h>

#include "BoardScript.h"
#include "platform/boards/FixedSignal.h"
#include "platform/boards/Type0Board.h"

namespace platform::boards {
namespace {

using namespace boards_test;

TEST(Type0BoardTest, EachReadGivesTheInputAsOffsetBinaryAndTakesAConversionTime) {
    struct Case {
        const char* what;
        double volts;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"lowest", -1.0, 0x00}, {"highest", 1.0, 0xFF},    {"null (127.5 up)", 0.0, 0x80},
        {"half up", 0.5, 0xBF}, {"clipped low", -4, 0x00}, {"clipped high", 1.01, 0xFF},
    };
    for (const Case& c : cases) {
        Rig rig;
        ConstantSignal signal;
        signal.Set(2, c.volts);
        Type0Board board(rig.clock, signal, 2);
        const auto token = rig.bus.Register(0x300, Type0Board::kPortCount, board);
        // The conversion that began at power-on ends 25 us later; each read starts the next.
        RunScript(
            rig,
            {In(0x300, c.code), ClockAt(25'000), Wait(100'000), In(0x300, c.code), ClockAt(125'000),
             In(0x300, c.code), ClockAt(150'000), Out(0x300, 0xFF), In(0x301, 0xFF)},
            c.what);
    }
}

TEST(Type0BoardTest, AReadSamplesTheInputWhereItsConversionBegan) {
    Rig rig;
    TableSignal signal({-1.0, 1.0}, 25e-6);  // -1 around 0 us, +1 around 25 us, ...
    Type0Board board(rig.clock, signal);
    const auto token = rig.bus.Register(0x300, Type0Board::kPortCount, board);
    RunScript(rig, {In(0x300, 0x00), In(0x300, 0xFF), In(0x300, 0x00)}, "alternating input");
}

}  // namespace
}  // namespace platform::boards
