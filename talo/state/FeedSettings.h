#pragma once
// The settings of the station's feeds, read from the environment at the start
// of the program: the continuous archive and what it keeps, the streams'
// codes and the clock's offset to UTC, the SeedLink server and the web
// monitor, and who may connect to them; a test setting of the service; and
// the station metadata file, read once the options file is known.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/miniseed/SeedCodes.h"
#include "common/stationmeta/StationMetadata.h"
#include "platform/AddressList.h"
#include "platform/Endpoint.h"

namespace talo {

// What the continuous archive keeps of its day files; the defaults keep all.
struct ArchiveRetention {
    // TALO_ARCHIVE_KEEP_DAYS: the days kept, today's among them (30: today
    // and the 29 days before); 0: every day.
    int keepDays = 0;
    // TALO_ARCHIVE_MIN_FREE: the free space kept on the archive's disk, in
    // bytes or in per cent of the disk's size; both 0: no floor.
    std::uint64_t minFree_bytes = 0;
    double minFree_percent = 0;
    std::string minFreeText;  // the setting as given, for the notices
};

// An address a web hook posts to (TALO_WEBHOOKS):
// http[s]://[USER:PASSWORD@]HOST[:PORT][/PATH].
struct WebhookUrl {
    bool tls = false;          // https: the peer's certificate and host name verified
    std::string host;          // a name or an address (IPv6 without its brackets)
    std::uint16_t port = 80;   // 443 for https
    std::string target = "/";  // the path and query of the request line
    std::string userInfo;      // USER:PASSWORD, sent as basic authorisation; empty: none
    // The address without its user info and query, which may hold a secret:
    // what the notices show.
    std::string shown;
    friend bool operator==(const WebhookUrl&, const WebhookUrl&) = default;
};

// What the station does when an event is saved (and, when asked, pending).
struct AlertSettings {
    // TALO_ON_EVENT: the program and its arguments, split without a shell; empty: none.
    std::vector<std::string> onEvent;
    double onEventTimeout_s = 30;      // TALO_ON_EVENT_TIMEOUT, then SIGTERM, then SIGKILL
    std::vector<WebhookUrl> webhooks;  // TALO_WEBHOOKS
    double webhookTimeout_s = 10;      // TALO_WEBHOOK_TIMEOUT: connect and answer, one try
    bool onPending = false;            // TALO_ALERT_ON_PENDING=1: also when an event is pending
    bool Any() const { return !onEvent.empty() || !webhooks.empty(); }
};

struct FeedSettings {
    // The continuous archive: its folder (TALO_ARCHIVE, empty when off), the
    // streams' codes (TALO_STREAM_ID, none: from the StationID) and the
    // station clock's offset to UTC (TALO_UTC_OFFSET, hours).
    std::string archive;
    std::optional<miniseed::StreamCodes> streamId;
    double utcOffset_h = 0;
    std::optional<platform::Endpoint> http;      // TALO_HTTP: the web monitor's; none: off
    std::optional<platform::Endpoint> seedlink;  // TALO_SEEDLINK: the SeedLink server's; none: off
    ArchiveRetention retention;
    // TALO_ALLOW: who may connect to the web monitor and the SeedLink
    // server; none: loopback and this host's own networks.
    std::optional<platform::AddressList> allow;
    // For tests of the service's watchdog (TALO_TEST_STALL): seconds after
    // monitoring began at which the station's loop stops turning; none: never.
    std::optional<double> stallAfter_s;
    // The station metadata file: TALO_METADATA, else TALO.STA beside the
    // options file; what it holds, none without one.
    std::string metadataFile;
    std::optional<stationmeta::StationMetadata> metadata;
    // TALO_FDSN_LIMIT: the most bytes of miniSEED one dataselect answer holds (MiB).
    std::uint64_t fdsnMostBytes = std::uint64_t{256} << 20;
    AlertSettings alerts;
};

}  // namespace talo
