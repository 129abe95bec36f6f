#pragma once
// Where a server of the station listens: TALO_SEEDLINK=[HOST:]PORT. Without
// a host it is the loopback address, so that only this machine's programs
// reach it; a host (a name, an IPv4 address, or an IPv6 address in
// brackets, or 0.0.0.0 for every interface) opens it to the network.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct ListenAddress {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port, the one found is reported
};

// The address of a TALO_SEEDLINK value; nothing when it has no such form.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

}  // namespace platform
