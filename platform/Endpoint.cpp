/*
 * Turns the text of a listening address into a host and a port, and back. The host is checked for
 * its characters and length only, not looked up, and the port must be a whole number in range.
 * Brackets exist only in the text: the stored host has none, and a colon in it tells EndpointText
 * to put them back.
 */
#include "platform/Endpoint.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

namespace {

constexpr std::size_t kLongestHost = 253;  // a DNS name's longest

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-';
}

}  // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
    Endpoint endpoint;
    std::string_view portText = text;
    // The last colon is the one before the port, as an IPv6 host has colons of its own:
    // "[::1]:8080" splits into "[::1]" and "8080".
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        bool bracketed = false;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            bracketed = true;
            if (host.empty()) return std::nullopt;  // "[]:PORT" names no host
        }
        const auto allowed = [bracketed](char c) {
            return IsHostCharacter(c) || (bracketed && c == ':');
        };
        // An IPv6 address needs its brackets: "::1:8080" says no port clearly.
        if (host.size() > kLongestHost || !std::all_of(host.begin(), host.end(), allowed)) {
            return std::nullopt;
        }
        if (!host.empty()) endpoint.host = std::string(host);  // ":PORT": the loopback
    }
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The number must fill the whole text: "80x" stops early, "-1" does not parse as unsigned, and
    // "70000" parses but is out of range.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port > 65535) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

std::string EndpointText(const Endpoint& endpoint) {
    const bool ipv6 = endpoint.host.find(':') != std::string::npos;
    return (ipv6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

}  // namespace platform
