// The machine's holds: a wait for a key, a typed line and a pause wake for
// each conversion of the sampling and let it take it at its own time, run
// the observers meanwhile (the handlers only where a line is not typed), and
// say what holds the program since when.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"
#include "platform/LineInput.h"
#include "platform/Machine.h"
#include "platform/ScheduleListener.h"

namespace platform {
namespace {

constexpr std::int64_t kPeriod_ns = 10'000'000;  // a conversion every 10 ms

std::unique_ptr<Machine> VirtualMachine(const std::string& keyScript) {
    return std::make_unique<Machine>(
        MachineSettings{}, std::make_unique<HeadlessBackend>(ParseKeyScript(keyScript, "keys")),
        Clock::Virtual({2026, 3, 27, 14, 37, 0}), Files(DriveMap(), Printer("/dev/null")));
}

// A schedule of one conversion every 10 ms from `first_ns`: each conversion
// taken notes the clock's time, and takes `conversion_ns` of it.
class Schedule : public HeldSampling {
  public:
    Schedule(Clock& clock, std::int64_t first_ns, std::int64_t conversion_ns = 0)
        : clock_(clock), next_ns_(first_ns), conversion_ns_(conversion_ns) {}

    std::optional<std::int64_t> NextDue_ns() const override { return next_ns_; }
    void TakeDue() override {
        while (next_ns_ <= clock_.StationNanoseconds()) {
            takenAt.push_back(clock_.StationNanoseconds() - next_ns_);
            next_ns_ += kPeriod_ns;
            clock_.Advance(std::chrono::nanoseconds(conversion_ns_));
        }
    }
    void Held(std::int64_t held_ns) override { held_ns_ += held_ns; }

    std::vector<std::int64_t> takenAt;  // how late each conversion was taken
    std::int64_t held_ns_ = 0;

  private:
    Clock& clock_;
    std::int64_t next_ns_;
    std::int64_t conversion_ns_;
};

TEST(MachineHoldsTest, AWaitForAKeyTakesEachConversionAtItsTime) {
    const auto station = VirtualMachine("wait 1\nkey x\n");
    Machine& machine = *station;
    const std::int64_t start_ns = machine.GetClock().StationNanoseconds();
    // Each conversion takes 3 us of the clock, which is its own, not the hold's.
    Schedule schedule(machine.GetClock(), start_ns + kPeriod_ns / 2, 3'000);
    machine.SetSampling(&schedule);
    EXPECT_EQ(machine.WaitForKey().character, 'x');
    // 100 conversions fall due in the second up to the key.
    ASSERT_EQ(schedule.takenAt.size(), 100U);
    for (std::size_t i = 0; i < schedule.takenAt.size(); ++i) {
        ASSERT_EQ(schedule.takenAt[i], 0) << "conversion " << i << " was taken late";
    }
    const std::int64_t moved_ns = machine.GetClock().StationNanoseconds() - start_ns;
    EXPECT_NEAR(static_cast<double>(moved_ns), 1e9, 1) << "the key came at its time";
    EXPECT_EQ(schedule.held_ns_, moved_ns - 100 * 3'000);
    machine.SetSampling(nullptr);
}

TEST(MachineHoldsTest, APauseTakesEachConversionAtItsTime) {
    const auto station = VirtualMachine("");
    Machine& machine = *station;
    const std::int64_t start_ns = machine.GetClock().StationNanoseconds();
    Schedule schedule(machine.GetClock(), start_ns + kPeriod_ns / 2);
    machine.SetSampling(&schedule);
    machine.PauseSeconds(2);
    EXPECT_EQ(schedule.takenAt, std::vector<std::int64_t>(200, 0));
    EXPECT_EQ(machine.GetClock().StationNanoseconds() - start_ns, 2'000'000'000);
    EXPECT_EQ(schedule.held_ns_, 2'000'000'000);
    machine.SetSampling(nullptr);
}

// The observers run while a line is typed and the handlers do not; a plain
// wait runs both. The hold is the line's from its start, across its keys.
TEST(MachineHoldsTest, ALineTypedRunsTheObserversButNotTheHandlersAndIsOneHold) {
    const auto station = VirtualMachine("wait 2\ntype ab\nwait 1\nkey x\n");
    Machine& machine = *station;
    const std::int64_t start_ns = machine.GetClock().StationNanoseconds();
    Schedule schedule(machine.GetClock(), start_ns + kPeriod_ns / 2);
    machine.SetSampling(&schedule);
    int observed = 0;
    int handled = 0;
    std::optional<Machine::Hold> seen;
    machine.SetCheckPointTask(Machine::CheckPointStage::kObserver, [&] {
        ++observed;
        seen = machine.CurrentHold();
    });
    machine.SetCheckPointTask(Machine::CheckPointStage::kHandler, [&] { ++handled; });
    EXPECT_FALSE(machine.CurrentHold());

    ScreenConsole console(machine);
    EXPECT_EQ(console.ReadLine(), "ab");
    EXPECT_GE(observed, 200) << "the observers run at every conversion of the hold";
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->kind, Machine::HoldKind::kLine);
    EXPECT_EQ(seen->since_ns, start_ns) << "one hold from the line's start";
    EXPECT_EQ(schedule.takenAt.size(), 200U);

    EXPECT_EQ(machine.WaitForKey().character, 'x');
    EXPECT_GT(handled, 0);
    EXPECT_EQ(seen->kind, Machine::HoldKind::kKey);
    EXPECT_EQ(schedule.takenAt.size(), 300U);
    EXPECT_FALSE(machine.CurrentHold());
    machine.SetSampling(nullptr);
}

// On the real clock a wait wakes a few times a second at least, so that the
// observers run while nothing else happens.
TEST(MachineHoldsTest, ARealWaitRunsTheObserversWhileItWaits) {
    auto station = std::make_unique<Machine>(
        MachineSettings{},
        std::make_unique<HeadlessBackend>(ParseKeyScript("wait 0.4\nkey x\n", "keys")),
        Clock::Real(), Files(DriveMap(), Printer("/dev/null")));
    Machine& machine = *station;
    Schedule schedule(machine.GetClock(), machine.GetClock().StationNanoseconds() + kPeriod_ns);
    machine.SetSampling(&schedule);
    int observed = 0;
    machine.SetCheckPointTask(Machine::CheckPointStage::kObserver, [&] { ++observed; });
    EXPECT_EQ(machine.WaitForKey(true).character, 'x');
    EXPECT_GE(observed, 8);
    EXPECT_GE(schedule.takenAt.size(), 30U);
    machine.SetSampling(nullptr);
}

// The clock's minute look runs at the machine's check points: in a wait for
// a key the sampling goes on, and the state the machine shares follows the
// kernel's answer (a file here) within the minute; a loop's check point
// after a poll runs it too.
TEST(MachineHoldsTest, TheClocksStateIsLookedAtOnceAMinuteWhileTheMachineWaits) {
    test_support::TemporaryFolder folder("talo-clock-look");
    const std::filesystem::path file = folder.Path() / "CLOCK.TXT";
    test_support::WriteFile(file, "synced:250\n");
    MachineSettings settings;
    settings.clockState = *ParseClockStateSetting("file:" + file.string());
    Machine machine(
        settings, std::make_unique<HeadlessBackend>(ParseKeyScript("wait 61\nkey x\n", "keys")),
        Clock::Virtual({2026, 3, 27, 14, 37, 0}), Files(DriveMap(), Printer("/dev/null")));
    EXPECT_EQ(machine.SharedClock().Load(), (ClockState{true, 250}));
    test_support::WriteFile(file, "synced:900\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(machine.WaitForKey().character, 'x');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(machine.ClockStateNow(), (ClockState{true, 900})) << "looked at within the wait";

    // The loop's way: a poll a minute on asks for the check point that looks.
    test_support::WriteFile(file, "unsynced\n");
    machine.GetClock().Advance(std::chrono::seconds(59));
    machine.Poll();
    EXPECT_FALSE(machine.CheckPointDue());
    machine.GetClock().Advance(std::chrono::seconds(1));
    machine.Poll();
    ASSERT_TRUE(machine.CheckPointDue());
    testing::internal::CaptureStderr();
    machine.CheckPointIfDue();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("clock: lost its synchronisation"),
              std::string::npos);
    EXPECT_FALSE(machine.SharedClock().Load().synchronised);
}

}  // namespace
}  // namespace platform
