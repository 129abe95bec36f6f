// The alerts of the station's events as the point feed hands them: every
// saved event (and a pending one when asked) to the command and each hook,
// a full queue dropping with a notice, and a stop that ends what still runs.

#include "talo/alerts/Alerts.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HookListener.h"
#include "TemporaryFolder.h"
#include "talo/events/PointFeed.h"
#include "talo/startup/FeedEnvironment.h"

namespace talo::alerts {
namespace {

using namespace std::chrono_literals;
using test_support::HookListener;

events::StationEvent Event(events::StationEventKind kind, const std::string& file = "") {
    events::StationEvent event;
    event.kind = kind;
    if (!file.empty()) event.files = {"QUAKES\\" + file};
    event.peak = 12.5;
    return event;
}

class AlertsTest : public ::testing::Test {
  protected:
    std::string Script(const std::string& name, const std::string& body) const {
        folder_.Write(name, "#!/bin/sh\n" + body);
        const std::string path = (folder_.Path() / name).string();
        ::chmod(path.c_str(), 0755);
        return path;
    }
    AlertSetup MakeSetup() {
        AlertSetup setup;
        setup.takePeriod = 20ms;
        setup.hookRetryWaits = {10ms};
        setup.notice = [this](const std::string& line, platform::Priority) {
            const std::lock_guard<std::mutex> hold(lock_);
            notices_.push_back(line);
        };
        return setup;
    }
    std::vector<std::string> Notices() {
        const std::lock_guard<std::mutex> hold(lock_);
        return notices_;
    }

    test_support::TemporaryFolder folder_{"talo-alerts"};
    events::PointFeed feed_;
    std::mutex lock_;
    std::vector<std::string> notices_;
};

TEST_F(AlertsTest, EverySavedEventReachesTheCommandAndEachHook) {
    for (const bool onPending : {false, true}) {
        SCOPED_TRACE(onPending ? "also pending" : "saved only");
        const HookListener first, second;
        AlertSetup setup = MakeSetup();
        setup.settings.onEvent = {
            Script("log",
                   "{ echo \"$TALO_EVENT_KIND $TALO_EVENT_NAME$TALO_EVENT_TRIGGER\"; cat; } "
                   ">> \"$0.txt\"\n")};
        std::string why;
        setup.settings.webhooks = {*startup::ParseWebhookUrl(first.Url("/a"), why),
                                   *startup::ParseWebhookUrl(second.Url("/b"), why)};
        setup.settings.onPending = onPending;
        folder_.Write("log.txt", "");
        auto subscription = feed_.Subscribe(events::PointFeed::kNoPoints);
        Alerts alerts(std::move(setup), subscription);
        alerts.Start();
        events::StationEvent pending = Event(events::StationEventKind::kEventPending);
        pending.text = "classic";
        feed_.Publish(pending);
        feed_.Publish(Event(events::StationEventKind::kEventSaved, "26086KEZ.ABC"));
        feed_.Publish(Event(events::StationEventKind::kRateMeasured));
        feed_.Publish(Event(events::StationEventKind::kAlarmStarted));
        feed_.Publish(Event(events::StationEventKind::kEventSaved, "26087KEZ.ABC"));
        alerts.Stop();
        feed_.Unsubscribe(subscription);

        const std::string log = folder_.Read("log.txt");
        const std::string saved1 =
            "saved 26086KEZ.ABC\n{\"kind\":\"saved\",\"name\":\"26086KEZ.ABC\"";
        const std::string saved2 =
            "saved 26087KEZ.ABC\n{\"kind\":\"saved\",\"name\":\"26087KEZ.ABC\"";
        EXPECT_EQ(log.find("pending classic\n{\"kind\":\"pending\"") != std::string::npos,
                  onPending)
            << log;
        EXPECT_EQ(log.find("\"trigger\":\"classic\"}") != std::string::npos, onPending) << log;
        EXPECT_NE(log.find(saved1), std::string::npos) << log;
        EXPECT_LT(log.find(saved1), log.find(saved2)) << log;
        for (const HookListener* listener : {&first, &second}) {
            const std::vector<test_support::HookRequest> requests = listener->Requests();
            ASSERT_EQ(requests.size(), onPending ? 3u : 2u);
            EXPECT_NE(requests.back().body.find("\"name\":\"26087KEZ.ABC\""), std::string::npos);
            EXPECT_NE(requests.back().body.find("\"peakPercent\":12.5"), std::string::npos);
        }
        EXPECT_TRUE(Notices().empty()) << Notices().front();
    }
}

// Events beyond a full queue are dropped, each with a notice; at the stop the
// command still running is ended and those still waiting are told.
TEST_F(AlertsTest, AFullQueueDropsWithANoticeAndTheStopEndsWhatRuns) {
    AlertSetup setup = MakeSetup();
    setup.settings.onEvent = {Script("slow", "sleep 30\n")};
    setup.queueCapacity = 1;
    setup.stopGrace = 300ms;
    setup.commandGrace = 300ms;
    auto subscription = feed_.Subscribe(events::PointFeed::kNoPoints);
    Alerts alerts(std::move(setup), subscription);
    alerts.Start();
    feed_.Publish(Event(events::StationEventKind::kEventSaved, "A.ABC"));
    std::this_thread::sleep_for(200ms);  // the first runs
    for (const char* name : {"B.ABC", "C.ABC", "D.ABC"}) {
        feed_.Publish(Event(events::StationEventKind::kEventSaved, name));
    }
    std::this_thread::sleep_for(200ms);
    const auto stopping = std::chrono::steady_clock::now();
    alerts.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 3s);
    feed_.Unsubscribe(subscription);

    const std::string who = "on-event command " + (folder_.Path() / "slow").string();
    std::vector<std::string> notices = Notices();
    ASSERT_EQ(notices.size(), 4u) << ::testing::PrintToString(notices);
    EXPECT_TRUE(notices[0].starts_with(who + ": event C.ABC (saved, ")) << notices[0];
    EXPECT_TRUE(notices[0].ends_with(
        ") dropped: 1 events wait for it already (it takes longer than they come)"))
        << notices[0];
    EXPECT_TRUE(notices[1].starts_with(who + ": event D.ABC (saved, ")) << notices[1];
    // Which comes first, the end of A's command or the word on B, is the threads'.
    std::sort(notices.begin() + 2, notices.end());
    EXPECT_EQ(notices[2], who + " was still running when the station stopped: ended by SIGTERM");
    EXPECT_EQ(notices[3], who + ": 1 events not alerted: the station stopped before their turn");
}

}  // namespace
}  // namespace talo::alerts
