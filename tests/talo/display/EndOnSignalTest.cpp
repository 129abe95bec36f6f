// The end a signal asks for, at the station's check points. Each case runs in
// a child process of its own (a death test): the signal it raises stays
// noted for the rest of the process.

#include <signal.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/ProgramEnd.h"
#include "talo/display/Commands.h"

namespace talo {
namespace {

using platform::Key;
using talo_test::Station;
using talo_test::TemporaryFolder;

constexpr int kQuitAfterSave = 10;
constexpr int kEndedNow = 11;
constexpr int kNeither = 12;

// Raises SIGTERM into a station whose buffer indicator is `buffer` and which
// has F10 pending (PromptOnQuit NO), runs a check point, and exits with what
// came of it.
[[noreturn]] void SignalAtACheckPoint(char buffer, bool f10Pending) {
    platform::Machine::CatchEndSignals();
    TemporaryFolder folder;
    Station station("wait 1\ntype Y\n");
    Talo& talo = *station.talo;
    talo.settings.ActivityLog = "NO";
    talo.settings.PromptOnQuit = "NO";
    talo.acquisition.BufferIndicator = buffer;
    display::InstallKeyTraps(talo);
    station.machine->LeaveEndSignalsToProgram();
    if (f10Pending) station.machine->Keys().Press({Key::kF10, 0});
    ::raise(SIGTERM);
    station.machine->Poll();  // the machine notices the signal
    try {
        talo.machine.CheckPointIfDue();
    } catch (const platform::ProgramEnd& end) {
        std::_Exit(end.status == platform::kExitOrdinary ? kEndedNow : kNeither);
    }
    std::_Exit(talo.settings.QuitAfterSave && !talo.settings.QuitDiscard ? kQuitAfterSave
                                                                         : kNeither);
}

TEST(EndOnSignalTest, WhileRecordingTheEventIsSavedAsF10AnsweredSave) {
    EXPECT_EXIT(SignalAtACheckPoint('Q', false), ::testing::ExitedWithCode(kQuitAfterSave), "");
}

TEST(EndOnSignalTest, TheDiscardQuestionOfAPendingF10IsAbandonedAndTheEventSaved) {
    // Without the signal the script would answer Y (throw it away); the
    // question is broken off at once instead, and nothing is thrown away.
    EXPECT_EXIT(SignalAtACheckPoint('Q', true), ::testing::ExitedWithCode(kQuitAfterSave), "");
}

TEST(EndOnSignalTest, WhileFillingAHalfBufferTheStationEndsAtOnce) {
    EXPECT_EXIT(SignalAtACheckPoint('A', false), ::testing::ExitedWithCode(kEndedNow), "");
}

}  // namespace
}  // namespace talo
