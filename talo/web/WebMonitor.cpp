/*
 * Ties the station to an HTTP server: requests go to answers_, while a timer on the server asks
 * for a new snapshot, wakes the station and drains the event subscription into state_ and the open
 * event streams. StartWebMonitor subscribes, builds the server, publishes a first state and hooks
 * the check point before serving starts; StopWebMonitor takes down the server, the subscription
 * and the object in that order. The two threads meet in state_.
 */
#include "talo/web/WebMonitor.h"

#include <cmath>
#include <utility>

#include "common/codepage/CodePage437.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "talo/events/PointFeed.h"
#include "talo/seedlink/Server.h"
#include "talo/state/Talo.h"

namespace talo::web {

namespace {

// The word put in WebEvent::kind. With no default case, a compiler that checks switches can point
// out a kind added later.
const char* KindName(events::StationEventKind kind) {
    switch (kind) {
        case events::StationEventKind::kEventSaved:
            return "saved";
        case events::StationEventKind::kEventPending:
            return "pending";
        case events::StationEventKind::kAlarmStarted:
            return "alarm";
        case events::StationEventKind::kRateMeasured:
            return "rate";
        case events::StationEventKind::kSavePathChanged:
            return "savePath";
        case events::StationEventKind::kMonitoringStarted:
        case events::StationEventKind::kConversionsChanged:
            break;  // the station's thread only: never fed to the web monitor
    }
    return "event";
}

}  // namespace

// The callbacks given to answers_ read server_, which is constructed after it, so they must not be
// called before this constructor is done. Being declared last, server_ is destroyed first, while
// what its own callbacks use still stands.
WebMonitor::WebMonitor(WebMonitorSettings settings, std::shared_ptr<events::Subscription> events)
    : events_(std::move(events)),
      answers_(
          state_, settings.answers, [this] { return server_.Connections(); },
          [this] { return server_.Requests(); }),
      server_(
          settings.endpoint, settings.limits,
          [this](const std::string& target) { return answers_.Answer(target); }, "TALO_HTTP",
          std::move(settings.allow)) {
    server_.TakePosts(
        WebAnswers::TakesPost,
        [this](const std::string& target, std::string body) {
            return answers_.AnswerPost(target, body);
        },
        kMostPostBytes);
    // The snapshot is marked as wanted before the station is woken, so that its check point finds
    // the mark. An event can wait a whole statePeriod, 250 ms by default, before it is taken.
    server_.Every(settings.statePeriod, [this, wake = std::move(settings.wantState)] {
        state_.WantSnapshot();
        if (wake) wake();
        TakeEvents();
    });
}

WebMonitor::~WebMonitor() {
    Stop();
}

void WebMonitor::Start() {
    server_.Start();
}
void WebMonitor::Stop() {
    server_.Stop();
}

void WebMonitor::TakeEvents() {
    if (!events_) return;
    while (std::optional<events::TakenEvent> taken = events_->TakeEvent()) {
        // Rates come with every change of trace line: the newest stands in the snapshot.
        if (taken->event.kind == events::StationEventKind::kRateMeasured) continue;
        WebEvent event;
        event.time_ns = taken->event.time_ns;
        event.kind = KindName(taken->event.kind);
        event.files = std::move(taken->event.files);
        event.rate = taken->event.rate;
        event.text = std::move(taken->event.text);
        // The streams hear of it at once; the summary is worked out here, on the server's thread.
        if (server_.Listeners() > 0) server_.Publish(answers_.EventMessage(event));
        // The page lists saved events: a pending one shows in the list once it is saved.
        if (taken->event.kind == events::StationEventKind::kEventPending) continue;
        // The event is given away here, so its message has to be made above.
        state_.Note(std::move(event));
    }
}

AnswerSettings AnswerSettingsOf(const Talo& talo, const StationIdentity& identity) {
    AnswerSettings answers;
    // The archive's folder and the streams' codes, as the record feed writes them.
    answers.archiveRoot = talo.feeds.archive;
    answers.identity = identity;
    answers.metadata = talo.feeds.metadata;
    // The options file is in the PC's code page; StationXML is UTF-8.
    answers.facts.stationName = common::Utf8FromCodePage437(talo.settings.StationName);
    answers.facts.latitude_deg = talo.settings.RecordingLatitude;
    answers.facts.longitude_deg = talo.settings.RecordingLongitude;
    answers.facts.adcMinCounts = talo.settings.AdcValueAtMinVolts;
    answers.facts.adcMaxCounts = talo.settings.AdcValueAtMaxVolts;
    // Hours to nanoseconds, rounded rather than cut: 5.5 h gives 19,800,000,000,000 ns.
    answers.utcOffset_ns = std::llround(talo.feeds.utcOffset_h * 3600e9);
    answers.fdsnMostBytes = talo.feeds.fdsnMostBytes;
    return answers;
}

// Does nothing without an endpoint or when a monitor already stands. The SeedLink server has to
// exist before this call, since its port is copied into the settings once.
void StartWebMonitor(Talo& talo, const StationIdentity& identity) {
    const std::optional<platform::Endpoint>& endpoint = talo.feeds.http;
    if (!endpoint || talo.webMonitor) return;
    WebMonitorSettings settings;
    settings.endpoint = *endpoint;
    settings.allow = talo.feeds.allow;
    settings.wantState = [&machine = talo.machine] { machine.WantCheckPoint(); };
    settings.answers = AnswerSettingsOf(talo, identity);
    // The page's live trace comes from the station's SeedLink server.
    if (talo.seedlinkServer) settings.answers.seedlinkPort = talo.seedlinkServer->Port();
    auto subscription = talo.pointFeed.Subscribe(events::PointFeed::kNoPoints);
    try {
        talo.webMonitor = std::make_unique<WebMonitor>(std::move(settings), subscription);
    } catch (const HttpServerError& error) {
        // The subscription was made before the constructor could fail, so it is given back here.
        // The lines below use talo.webMonitor, which is still null: they count on EndProgram not
        // returning.
        talo.pointFeed.Unsubscribe(subscription);
        platform::EndProgram(platform::kExitBadSetting, error.what());
    }
    // Before Start, so that the first request already finds a snapshot.
    PublishStationState(talo);
    PublishStateWhenAsked(talo);
    talo.webMonitor->Start();
    platform::Endpoint listening = *endpoint;
    listening.port = talo.webMonitor->Port();
    platform::Notice("web monitor at http://" + platform::EndpointText(listening) + "/");
}

void PublishStateWhenAsked(Talo& talo) {
    talo.machine.SetCheckPointTask(platform::Machine::CheckPointStage::kObserver, [&talo] {
        // The task stays set after StopWebMonitor, hence the test of talo.webMonitor.
        if (talo.webMonitor && talo.webMonitor->State().SnapshotWanted()) PublishStationState(talo);
    });
}

void StopWebMonitor(Talo& talo) {
    if (!talo.webMonitor) return;
    // The server stops first, so that its timer no longer takes events when the subscription is
    // withdrawn. The reset below runs the destructor, which calls Stop a second time.
    talo.webMonitor->Stop();
    talo.pointFeed.Unsubscribe(talo.webMonitor->Events());
    talo.webMonitor.reset();
}

}  // namespace talo::web
