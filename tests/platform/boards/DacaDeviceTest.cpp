// The simulated DAAC device: the analog-input packet, answered through the
// caller's words.

#include "platform/boards/DacaDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/Clock.h"
#include "tests/platform/boards/FixedSignal.h"

namespace {

using platform::CallerMemory;
using platform::FarAddress;
using platform::boards::DacaDevice;
namespace dos = platform::dos_function_error;

// Builds the 34-byte request as 17 words. Each far address goes in offset first, then segment: the
// error word's at words 2 and 3, the result's at words 10 and 11. The input number stands twice,
// at words 14 and 15.
std::vector<std::uint8_t> Packet(std::uint16_t function, std::uint16_t input, FarAddress result,
                                 FarAddress error) {
    const std::array<std::uint16_t, 17> words = {
        32, function, error.offset, error.segment, 0, 9, 1, 0, 1, 0, result.offset, result.segment,
        0,  4,        input,        input,         0};
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t word : words) {
        // Low byte first, whatever the byte order of the host: function 16 becomes 0x10, 0x00.
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

struct DacaBench {
    int Request(std::uint16_t input, std::uint16_t function = 16) {
        // Both mappings stay in locals until the call returns, because the packet carries only
        // their addresses and the device reaches the words through `memory`.
        const auto resultWord = memory.Map(result);
        const auto errorWord = memory.Map(error);
        return device.ControlWrite(
            Packet(function, input, resultWord.Address(), errorWord.Address()), memory);
    }

    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    // Members are initialised in the order of declaration, so the clock and the signal must stand
    // above the device that is built from them.
    DacaDevice device{clock, signal};
    CallerMemory memory;
    std::int16_t result = 0;
    std::int16_t error = 0;
};

TEST(DacaDevice, FillsTheResultWithAConversionOfTheAddressedInput) {
    struct Case {
        std::uint16_t input;
        double value;
        std::int16_t result;
    };
    // The codes follow 2048 + 2048 * value, held to 4095: 0.5 gives 3072, and 1.0 would give 4096
    // but stops at the top code.
    for (const Case c :
         {Case{0, 0.0, 2048}, Case{5, 1.0, 4095}, Case{3, -1.0, 0}, Case{15, 0.5, 3072}}) {
        DacaBench bench;
        bench.signal.inputs[c.input] = c.value;
        // A value the device would not give here, so the 0 checked below proves that a good
        // conversion writes the error word too.
        bench.error = 99;
        EXPECT_EQ(bench.Request(c.input), 0);
        EXPECT_EQ(bench.result, c.result) << c.input;
        EXPECT_EQ(bench.error, 0);
        EXPECT_EQ(bench.signal.lastChannel, c.input);
    }
}

TEST(DacaDevice, AdapterErrorsGoToTheErrorWord) {
    DacaBench bench;
    // Inputs run from 0 to 15, so 16 is the first one beyond them. The call itself still returns
    // 0; the error shows only in the caller's error word.
    EXPECT_EQ(bench.Request(16), 0);
    EXPECT_EQ(bench.error, DacaDevice::kNoSuchInput);
    EXPECT_EQ(bench.result, 0);

    bench.device.SetAdapterError(7);
    EXPECT_EQ(bench.Request(1), 0);
    EXPECT_EQ(bench.error, 7);
}

TEST(DacaDevice, RefusesPacketsItCannotServe) {
    DacaBench bench;
    // Here the refusal is the return value of the call, unlike an adapter error, which leaves the
    // return value at 0.
    EXPECT_EQ(bench.Request(1, 17), dos::kInvalidFunction);
    EXPECT_EQ(bench.device.ControlWrite(std::vector<std::uint8_t>(10, 0), bench.memory),
              dos::kInvalidData);
    // Addresses of words nobody mapped.
    EXPECT_EQ(
        bench.device.ControlWrite(Packet(16, 1, {0x0200, 0x1000}, {0x0202, 0x1000}), bench.memory),
        dos::kInvalidData);

    bench.device.FailControlWrites(dos::kInvalidHandle, 1);
    EXPECT_EQ(bench.Request(1), dos::kInvalidHandle);
    EXPECT_EQ(bench.Request(1), 0) << "told to fail once";
}

}  // namespace
