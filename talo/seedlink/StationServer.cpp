/*
 * Builds the settings and identity of the station's SeedLink server, opens it and announces its
 * address. A missing endpoint gives a null pointer, which the caller must expect; a ServerError
 * ends the program with its message.
 */
#include "talo/seedlink/StationServer.h"

#include <chrono>

#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "talo/state/Version.h"

namespace talo::seedlink {

std::unique_ptr<Server> OpenStationServer(const std::optional<platform::Endpoint>& endpoint,
                                          const archive::StreamCodes& codes,
                                          const std::filesystem::path& archiveRoot,
                                          const std::optional<platform::AddressList>& allow) {
    if (!endpoint) return nullptr;
    ServerSettings settings;
    settings.host = endpoint->host;
    settings.port = endpoint->port;
    settings.archiveRoot = archiveRoot;
    settings.allow = allow;
    ServerIdentity identity;
    identity.codes = codes;
    // Replaces the default of ServerIdentity, which is built from kReleaseNumber, with the
    // station's version text.
    identity.software = std::string(kProductName) + " " + std::string(kVersionText);
    identity.organisation =
        std::string(kProductName) + " station " + codes.network + "." + codes.station;
    identity.started_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    try {
        auto server = std::make_unique<Server>(std::move(settings), std::move(identity));
        // Copied from the endpoint because settings has been moved from by now; the port is then
        // the one the server reports.
        platform::Endpoint listening = *endpoint;
        listening.port = server->Port();
        platform::Notice("SeedLink server listening at " + platform::EndpointText(listening) +
                         " (TCP and WebSocket)");
        return server;
    } catch (const ServerError& error) {
        // EndProgram must not return: no value is returned after it.
        platform::EndProgram(platform::kExitBadSetting, error.what());
    }
}

}  // namespace talo::seedlink
