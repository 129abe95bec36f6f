#pragma once
// Where a network service of the station listens: "[HOST:]PORT", as the
// TALO_HTTP and TALO_SEEDLINK settings give it. Without a host the service
// listens on the loopback address only, so that nothing is open to the
// network unless the operator names an address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLoopbackHost = "127.0.0.1";

struct Endpoint {
    std::string host{kLoopbackHost};  // a name or an address; "[::1]" is given as ::1
    std::uint16_t port = 0;           // 0: any free port
};

// The endpoint of "PORT", "HOST:PORT" or "[IPV6]:PORT"; nothing for an empty
// text, a port that is no whole number from 0 to 65535, or an empty host.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

}  // namespace platform
