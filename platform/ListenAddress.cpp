/*
 * Splits a listen setting at its last colon into host and port and checks both before anything is
 * returned. A part left out keeps the default of ListenAddress.
 */
#include "platform/ListenAddress.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

namespace {

constexpr std::size_t kLongestHost = 253;  // a DNS name's longest

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':';
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
    ListenAddress address;
    std::string_view port = text;
    // The last colon is the one before the port: "[::1]:18000" gives the host ::1. With "18000" or
    // ":18000" the default host stays.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        } else if (host.find(':') != std::string_view::npos) {
            return std::nullopt;  // an IPv6 address goes in brackets
        }
        if (host.size() > kLongestHost || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
            return std::nullopt;
        }
        if (!host.empty()) address.host = std::string(host);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The range is checked before the cast to 16 bits, where 65536 would turn into 0, a valid
    // setting for any free port.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
        return std::nullopt;
    }
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

}  // namespace platform
