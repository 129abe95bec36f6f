#pragma once
// A board driver's test rig: the simulated `Board` at a base address (none
// when `present` is false) on a bus on a virtual clock, the `Driver` on
// recorded ports, and its call with the driver words.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "drivers/RecordingPorts.h"
#include "platform/Clock.h"
#include "platform/PortBus.h"
#include "talo/drivers/DriverWords.h"
#include "tests/platform/boards/FixedSignal.h"

namespace talo_test {

template <typename Board, typename Driver>
struct DriverStation {
    template <typename... BoardArgs>
    DriverStation(std::uint16_t base, bool present, BoardArgs&&... boardArgs)
        : board(clock, signal, std::forward<BoardArgs>(boardArgs)...) {
        if (present) registration = bus.Register(base, Board::kPortCount, board);
    }

    // DriverMode `mode` with D(0), D(1), ... from `data` (the others as they
    // are); the DriverFlag it leaves.
    std::int16_t Call(int mode, const std::vector<int>& data = {}) {
        words.DriverMode = static_cast<std::int16_t>(mode);
        for (std::size_t n = 0; n < data.size(); ++n) {
            words.DriverData[n] = static_cast<std::int16_t>(data[n]);
        }
        driver.Call(words);
        return words.DriverFlag;
    }

    platform::Clock clock = platform::Clock::Virtual({2026, 3, 27, 14, 37, 0});
    test_support::FixedSignal signal;
    Board board;
    platform::PortBus bus;
    platform::PortBus::Registration registration;
    RecordingPorts ports{bus};
    Driver driver{ports};
    talo::drivers::DriverWords words;
};

}  // namespace talo_test
