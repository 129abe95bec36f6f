#pragma once
// The station's SeedLink server, from TALO_SEEDLINK: opened at start-up, so
// that a port in use ends the program at once (status 2, the message naming
// the address), and started with the record feed, whose sink it is.
//
// Wiring, on the station's thread: OpenStationServer once; AddSink(Sink())
// on every record feed made, before it starts; Start once. The server must
// outlive the feeds (a feed's Stop before the server goes).

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Endpoint.h"
#include "talo/archive/SdsArchive.h"
#include "talo/seedlink/Server.h"

namespace talo::seedlink {

// The server listening at `endpoint` (TALO_SEEDLINK) for the station of
// `codes`, resuming from the day files under `archiveRoot` (empty: none),
// letting in whom `allow` lists (TALO_ALLOW; none: loopback and this host's
// networks); nothing without an endpoint. Ends the program with status 2
// when it cannot listen.
std::unique_ptr<Server> OpenStationServer(const std::optional<platform::Endpoint>& endpoint,
                                          const archive::StreamCodes& codes,
                                          const std::filesystem::path& archiveRoot,
                                          const std::optional<platform::AddressList>& allow = {});

}  // namespace talo::seedlink
