// The machine's record of the tones sounded: for tests, and bounded, so that
// a station sounding its alarm for months holds no more than the last ones.

#include <memory>

#include <gtest/gtest.h>

#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"
#include "platform/Machine.h"

namespace platform {
namespace {

TEST(MachineToneTest, KeepsTheLastTonesOnly) {
    Machine machine(
        MachineSettings{}, std::make_unique<HeadlessBackend>(ParseKeyScript("", "keys")),
        Clock::Virtual({2026, 12, 28, 23, 30, 0}), Files(DriveMap(), Printer("/dev/null")));
    machine.Tone(440, 2);
    machine.Bell();
    ASSERT_EQ(machine.Tones().size(), 2U);
    EXPECT_EQ(machine.Tones()[0].frequency_hz, 440);
    EXPECT_EQ(machine.Tones()[0].time, "23:30:00");
    EXPECT_EQ(machine.Tones()[1].frequency_hz, 0);  // the bell

    // Tones 1 to limit + 10 (each its own frequency): the first ten drop out.
    constexpr int kMore = static_cast<int>(Machine::kRecordedTones) + 10;
    for (int tone = 1; tone <= kMore; ++tone) machine.Tone(tone, 1);
    ASSERT_EQ(machine.Tones().size(), Machine::kRecordedTones);
    EXPECT_EQ(machine.Tones().front().frequency_hz, 11);
    EXPECT_EQ(machine.Tones().back().frequency_hz, kMore);
}

}  // namespace
}  // namespace platform
