#pragma once
// The web monitor in the station (TALO_HTTP): started when acquisition
// starts, so that the page shows the station's settings, and stopped at
// every end of the program. Its server thread asks for the station's state a
// few times a second; the station publishes it at its next check point
// (PublishStationState), and the station events come through a subscription
// of the web monitor's own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Endpoint.h"
#include "talo/state/StationIdentity.h"
#include "talo/web/HttpServer.h"
#include "talo/web/WebAnswers.h"
#include "talo/web/WebState.h"

namespace talo {
struct Talo;
}
namespace talo::events {
class Subscription;
}

namespace talo::web {

struct WebMonitorSettings {
    platform::Endpoint endpoint;
    // Who may connect (TALO_ALLOW); none: loopback and this host's networks.
    std::optional<platform::AddressList> allow;
    HttpLimits limits;
    AnswerSettings answers;
    std::chrono::milliseconds statePeriod{250};  // how often the state is asked for
    // Asks the station for a check point, where it publishes its state; called
    // on the server thread (the machine's WantCheckPoint).
    std::function<void()> wantState;
};

class WebMonitor {
  public:
    // Listens at once (HttpServerError when it cannot).
    WebMonitor(WebMonitorSettings settings, std::shared_ptr<events::Subscription> events);
    ~WebMonitor();
    WebMonitor(const WebMonitor&) = delete;
    WebMonitor& operator=(const WebMonitor&) = delete;

    void Start();
    void Stop();
    WebState& State() { return state_; }
    std::uint16_t Port() const { return server_.Port(); }
    const std::shared_ptr<events::Subscription>& Events() const { return events_; }

    // The station thread's own: the save path last resolved and its host folder.
    std::string resolvedSavePath;
    std::string saveFolder;

  private:
    void TakeEvents();

    WebState state_;
    std::shared_ptr<events::Subscription> events_;
    WebAnswers answers_;
    HttpServer server_;
};

// What the web monitor's answers (and the alerts' summaries) take of the station.
AnswerSettings AnswerSettingsOf(const Talo& talo, const StationIdentity& identity);
// Starts the web monitor when TALO_HTTP is set, its downloads and FDSN
// services under the station's `identity`; a port it cannot listen on ends
// the program (status 2) with the reason.
void StartWebMonitor(Talo& talo, const StationIdentity& identity);
// Makes the publishing of the station's state an observer of the machine's
// check point: the check point after the server thread asked publishes it.
void PublishStateWhenAsked(Talo& talo);
// Stops it; safe without one and more than once.
void StopWebMonitor(Talo& talo);
// The station's state, published for the web monitor (at a check point).
void PublishStationState(Talo& talo);

}  // namespace talo::web
