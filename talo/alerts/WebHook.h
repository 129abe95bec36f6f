#pragma once
// The web hooks (TALO_WEBHOOKS): an HTTP POST of the event's JSON
// (Content-Type application/json) to each address, with Boost.Beast; over
// https with OpenSSL, TLS 1.2 or later, the peer's certificate verified
// against the system's store (or a file of trusted certificates, for tests)
// and the host name (or address) it must name.
//
// A try has one time limit from the start of the connection to the end of
// the answer. A refused connection, a connection that breaks, a try past its
// limit and an answer 5xx are tried again after a wait (1 s, 2 s, 4 s: four
// tries in all); any other answer ends the delivery. Once the station stops,
// a failed try is not tried again. Every failure is a
// notice naming the address as WebhookUrl::shown gives it, never with its
// user info or query, which may hold a secret.
//
// Threads: a delivery blocks the thread that calls it (the alerts' hook
// thread), never the station's; its waits end early when that thread is
// asked to stop.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Notices.h"
#include "talo/state/FeedSettings.h"

namespace talo::alerts {

// The answer of one try.
struct PostOutcome {
    std::optional<unsigned> status;  // the answer's HTTP status
    std::string failure;             // not empty: no answer, and why
    bool transient = false;          // a failure worth another try
    bool Delivered() const { return status && *status >= 200 && *status < 300; }
    bool WorthRetry() const { return status ? *status >= 500 : transient; }
};

// One POST of `body` to `url`, all of it within `limit`; given up at once
// when `abandon` holds true (the station stops). An https peer is verified
// against the certificates of `trustFile` (PEM), else the system's store.
PostOutcome PostJson(const WebhookUrl& url, std::string_view body, std::chrono::milliseconds limit,
                     const std::atomic<bool>* abandon = nullptr, const std::string& trustFile = "");

struct HookPolicy {
    std::chrono::milliseconds limit{10'000};  // one try's
    std::vector<std::chrono::milliseconds> retryWaits{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
    const std::atomic<bool>* abandon = nullptr;  // PostJson's
    std::string trustFile;                       // PostJson's; empty: the system's store
};

// Waits the time given, or less when the station stops; false then (no more tries).
using StopAwareWait = std::function<bool(std::chrono::milliseconds)>;
using NoticeSink = std::function<void(const std::string&, platform::Priority)>;

// Posts `body` to `url`, tried again as the policy says; each failure a
// notice. Returns true iff an answer 2xx came.
bool DeliverToHook(const WebhookUrl& url, std::string_view body, const HookPolicy& policy,
                   const StopAwareWait& wait, const NoticeSink& notice);

// RFC 4648's base64 of `bytes`, for basic authorisation.
std::string Base64(std::string_view bytes);

}  // namespace talo::alerts
