#include "talo/seedlink/StationServer.h"

#include <chrono>

#include "platform/ListenAddress.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "talo/Talo.h"

namespace talo::seedlink {

std::unique_ptr<Server> OpenStationServer(std::string_view setting,
                                          const archive::StreamCodes& codes,
                                          const std::filesystem::path& archiveRoot) {
    if (setting.empty()) return nullptr;
    const std::optional<platform::ListenAddress> address = platform::ParseListenAddress(setting);
    if (!address) {
        platform::EndProgram(platform::kExitBadSetting,
                             "TALO_SEEDLINK is \"" + std::string(setting) +
                                 "\"; use a port (18000) or HOST:PORT (0.0.0.0:18000).");
    }
    ServerSettings settings;
    settings.host = address->host;
    settings.port = address->port;
    settings.archiveRoot = archiveRoot;
    ServerIdentity identity;
    identity.codes = codes;
    identity.software = "Taloscope " + std::string(kVersionText);
    identity.organisation = "Taloscope station " + codes.network + "." + codes.station;
    identity.started_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    try {
        auto server = std::make_unique<Server>(std::move(settings), std::move(identity));
        platform::Notice("SeedLink server listening at " + address->host + ":" +
                         std::to_string(server->Port()) + " (TCP and WebSocket)");
        return server;
    } catch (const ServerError& error) {
        platform::EndProgram(platform::kExitBadSetting, error.what());
    }
}

}  // namespace talo::seedlink
