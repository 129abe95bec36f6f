#pragma once
// Where a network service of the station listens: "[HOST:]PORT", as the
// TALO_HTTP (web monitor) and TALO_SEEDLINK (SeedLink server) settings give
// it. Without a host the service listens on the loopback address only, so
// that nothing is open to the network unless the operator names an address:
// a name, an IPv4 address, an IPv6 address in brackets, or 0.0.0.0 for
// every interface.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kLoopbackHost = "127.0.0.1";

struct Endpoint {
    std::string host{kLoopbackHost};  // a name or an address; "[::1]" is given as ::1
    std::uint16_t port = 0;           // 0: any free port, the one found is reported
};

// The endpoint of "PORT", ":PORT", "HOST:PORT" or "[IPV6]:PORT"; nothing for
// an empty text, a port that is no whole number from 0 to 65535, an IPv6
// address without brackets, or a host of other characters than letters,
// digits, '.' and '-' (and ':' in brackets) or longer than a DNS name.
std::optional<Endpoint> ParseEndpoint(std::string_view text);

// "HOST:PORT", an IPv6 host in brackets: as a notice names the endpoint.
std::string EndpointText(const Endpoint& endpoint);

}  // namespace platform
