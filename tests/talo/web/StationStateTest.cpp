// The station's state reaches the web monitor at a check point, and only
// when the server has asked for it; its events come through the web
// monitor's own subscription.

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "talo/events/Dispatcher.h"
#include "talo/events/PointFeed.h"
#include "talo/web/WebMonitor.h"

namespace {

using namespace std::chrono_literals;

class StationStateTest : public ::testing::Test {
  protected:
    StationStateTest() {
        talo::Talo& talo = *station_.talo;
        talo.settings.StationName = "Cellar Station";
        talo.settings.OperatingMode = talo::OperatingModeCode::kRandom;
        talo.settings.SavePathAsGiven = "QUAKES\\";
        talo.settings.SavePathDir = "QUAKES";
        talo.settings.SeismometerCount = 2;
        talo.slots[0].Orientation = "Z";
        talo.slots[1].Orientation = "N";
        talo.acquisition.AboveCount = 17;
        talo.acquisition.BufferIndicator = 'Q';
        talo::web::WebMonitorSettings settings;
        settings.endpoint = {"127.0.0.1", 0};
        settings.statePeriod = 10ms;
        settings.wantState = [&machine = talo.machine] { machine.WantCheckPoint(); };
        talo.webMonitor =
            std::make_unique<talo::web::WebMonitor>(settings, talo.pointFeed.Subscribe(2));
        talo::web::PublishStateWhenAsked(talo);
    }
    ~StationStateTest() override {
        station_.talo->pointFeed.Unsubscribe(station_.talo->webMonitor->Events());
    }
    talo::web::WebState& State() { return station_.talo->webMonitor->State(); }

    talo_test::Station station_;
};

TEST_F(StationStateTest, IsPublishedAtACheckPointWhenAskedForOnly) {
    talo::Talo& talo = *station_.talo;
    ASSERT_TRUE(State().SnapshotWanted()) << "the first check point publishes";
    talo.machine.CheckPoint();
    EXPECT_FALSE(State().SnapshotWanted());
    talo::web::StationSnapshot snapshot = State().Snapshot();
    EXPECT_TRUE(snapshot.published);
    EXPECT_EQ(snapshot.stationName, "Cellar Station");
    EXPECT_EQ(snapshot.mode, "RANDOM");
    EXPECT_EQ(snapshot.aboveCount, 17);
    EXPECT_EQ(snapshot.bufferIndicator, 'Q');
    EXPECT_EQ(snapshot.savePath, "QUAKES\\");
    ASSERT_EQ(snapshot.seismometers.size(), 2u);
    EXPECT_EQ(snapshot.seismometers[1].orientation, "N");
    EXPECT_TRUE(snapshot.seismometers[0].monitored);
    // The virtual clock is its own time source; no feed runs.
    EXPECT_TRUE(snapshot.clockSynchronised);
    EXPECT_EQ(snapshot.clockError_us, 0);
    EXPECT_FALSE(snapshot.archive);
    EXPECT_FALSE(snapshot.seedlink);

    // Not asked: the check points leave the snapshot as it was.
    talo.acquisition.AboveCount = 18;
    for (int i = 0; i < 1000; ++i) talo.machine.CheckPoint();
    EXPECT_EQ(State().Snapshot().aboveCount, 17);
    State().WantSnapshot();
    talo.machine.CheckPoint();
    EXPECT_EQ(State().Snapshot().aboveCount, 18);
}

// What holds the loop is told by whose it is and what it waits for, since
// when: a command's prompt, program or key, the error handler's dialog, or
// the loop's own wait; nothing once the hold is over.
TEST_F(StationStateTest, TellsWhatHoldsTheLoopSinceWhen) {
    using platform::TrapKey;
    using Kind = platform::Machine::HoldKind;
    struct Case {
        std::optional<TrapKey> command;
        const char* dialog;
        Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {TrapKey::kF4, nullptr, Kind::kLine, "F4 prompt open since 14:37:00"},
        {TrapKey::kF5, nullptr, Kind::kProgram, "F5 command running since 14:37:00"},
        {TrapKey::kF8, nullptr, Kind::kKey, "F8 waits for a key since 14:37:00"},
        {std::nullopt, "disk-error dialog", Kind::kLine, "disk-error dialog open since 14:37:00"},
        {TrapKey::kF6, "disk-error dialog", Kind::kKey, "disk-error dialog open since 14:37:00"},
        {std::nullopt, nullptr, Kind::kKey, "the loop waits for a key since 14:37:00"},
    };
    talo::Talo& talo = *station_.talo;
    for (const Case& c : cases) {
        talo.commands.holding = c.command;
        talo.commands.dialog = c.dialog;
        talo.commands.dialogSince_ns = talo.machine.GetClock().StationNanoseconds();
        {
            const platform::Machine::HoldMark hold(talo.machine, c.kind);
            State().WantSnapshot();
            talo.machine.CheckPoint();
            const auto holding = State().Snapshot().holding;
            ASSERT_TRUE(holding) << c.text;
            EXPECT_EQ(holding->text, c.text);
        }
        State().WantSnapshot();
        talo.machine.CheckPoint();
        EXPECT_FALSE(State().Snapshot().holding) << c.text;
    }
}

TEST_F(StationStateTest, TheStationsEventsReachTheServerThread) {
    talo::Talo& talo = *station_.talo;
    talo.webMonitor->Start();
    talo::events::StationEvent saved;
    saved.kind = talo::events::StationEventKind::kEventSaved;
    saved.files = {"QUAKES\\26086OSZ.ABC", "QUAKES\\26086OSN.ABC"};
    talo::events::RaiseStationEvent(talo, saved);
    talo::events::StationEvent rate;
    rate.kind = talo::events::StationEventKind::kRateMeasured;
    rate.rate = 99.5;
    talo::events::RaiseStationEvent(talo, rate);
    for (int i = 0; i < 400 && State().Recent().empty(); ++i) std::this_thread::sleep_for(5ms);
    const auto recent = State().Recent();
    ASSERT_EQ(recent.size(), 1u) << "a rate stands in the snapshot, not among the events";
    EXPECT_EQ(recent[0].kind, "saved");
    EXPECT_EQ(recent[0].files, saved.files);
    // The server asks for the state again a few times a second, and the
    // loop's next step sees a check point due and publishes it.
    talo.machine.CheckPoint();
    ASSERT_FALSE(State().SnapshotWanted());
    for (int i = 0; i < 400 && !talo.machine.CheckPointDue(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(State().SnapshotWanted());
    EXPECT_TRUE(talo.machine.CheckPointDue());
    talo.acquisition.AboveCount = 19;
    talo.machine.CheckPointIfDue();
    EXPECT_EQ(State().Snapshot().aboveCount, 19);
    talo.webMonitor->Stop();
}

}  // namespace
