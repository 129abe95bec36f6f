/*
 * Decides by the peer's address whether a newly accepted connection stays open, and limits how
 * often refusals are reported. AdmitOrClose reads the peer from the socket and asks Admit, which
 * converts the address with AddressOf and leaves the verdict to Admits. A refusal is either said
 * at once or added to a held count, which the next notice or SayHeld reports and clears. StartLine
 * words the same rules for the moment the server starts listening.
 */
#include "talo/network/Admission.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

#include "platform/Notices.h"

namespace talo::network {

namespace {

constexpr std::int64_t kRefusalNoticeEvery_ms = 60'000;

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The address and the leading one bits of the mask of an interface's entry.
std::optional<platform::AddressRange> RangeOf(const sockaddr* address, const sockaddr* mask) {
    // getifaddrs can give an entry without an address or a mask, and the masking below needs both
    // in the same family.
    if (address == nullptr || mask == nullptr || address->sa_family != mask->sa_family) {
        return std::nullopt;
    }
    platform::AddressRange range;
    const std::uint8_t* bytes = nullptr;
    const std::uint8_t* maskBytes = nullptr;
    std::size_t size = 0;
    if (address->sa_family == AF_INET) {
        bytes = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
        maskBytes = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (address->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        maskBytes = reinterpret_cast<const std::uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        size = 16;
        // Cleared only for IPv6: the IPv4 branch relies on the default, as AddressOf does.
        range.address.v4 = false;
    } else {
        return std::nullopt;
    }
    range.prefix = 0;
    for (std::size_t i = 0; i < size; ++i) {
        range.address.bytes[i] = static_cast<std::uint8_t>(bytes[i] & maskBytes[i]);
        range.prefix += std::popcount(static_cast<unsigned>(maskBytes[i]));
    }
    return range;
}

}  // namespace

std::vector<platform::AddressRange> HostNetworks() {
    std::vector<platform::AddressRange> networks;
    ifaddrs* interfaces = nullptr;
    // On failure the list is empty, so by default only loopback gets in.
    if (::getifaddrs(&interfaces) != 0) return networks;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        const std::optional<platform::AddressRange> range =
            RangeOf(entry->ifa_addr, entry->ifa_netmask);
        // Two addresses of one interface network give equal ranges; one is enough to match and to
        // show in StartLine.
        if (range && std::find(networks.begin(), networks.end(), *range) == networks.end()) {
            networks.push_back(*range);
        }
    }
    ::freeifaddrs(interfaces);
    return networks;
}

bool Admits(const std::optional<platform::AddressList>& list,
            const std::vector<platform::AddressRange>& host, const platform::IpAddress& address) {
    if (list && platform::InRanges(*list, address)) return true;
    // A list without `local` is the whole answer: even loopback is refused unless one of its
    // ranges holds it.
    if (list && !list->local) return false;
    return platform::IsLoopback(address) ||
           std::any_of(host.begin(), host.end(), [&](const platform::AddressRange& network) {
               return platform::InRange(network, address);
           });
}

platform::IpAddress AddressOf(const boost::asio::ip::address& address) {
    platform::IpAddress ip;
    if (address.is_v6() && !address.to_v6().is_v4_mapped()) {
        ip.v4 = false;
        const auto bytes = address.to_v6().to_bytes();
        std::copy(bytes.begin(), bytes.end(), ip.bytes.begin());
        return ip;
    }
    const auto bytes = address.is_v4() ? address.to_v4().to_bytes()
                                       : boost::asio::ip::make_address_v4(
                                             boost::asio::ip::v4_mapped, address.to_v6())
                                             .to_bytes();
    std::copy(bytes.begin(), bytes.end(), ip.bytes.begin());
    return ip;
}

Admission::Admission(std::optional<platform::AddressList> allow, std::string server,
                     HostNetworksCall hostNetworks, SteadyClock clock)
    : allow_(std::move(allow)),
      server_(std::move(server)),
      hostNetworks_(std::move(hostNetworks)),
      clock_(std::move(clock)) {
    // Calling an empty std::function throws, so both calls get a real default here.
    if (!hostNetworks_) hostNetworks_ = HostNetworks;
    if (!clock_) clock_ = SteadyMilliseconds;
}

Admission::~Admission() {
    SayHeld();
}

void Admission::SayHeld() {
    if (held_ == 0) return;
    platform::Notice(server_ + ": " + std::to_string(held_) +
                     " more connections refused since the last notice, the last from " +
                     platform::AddressText(lastRefused_));
    // Clearing the count keeps the destructor silent after an explicit call. The time of the last
    // notice stays, so the minute still runs from the last refusal said.
    held_ = 0;
}

bool Admission::AdmitOrClose(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code error;
    // With the error code, a peer already gone leads to the close below instead of an exception.
    const boost::asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
    if (!error && Admit(peer.address())) return true;
    boost::system::error_code ignored;
    socket.close(ignored);
    return false;
}

bool Admission::Admit(const boost::asio::ip::address& peer) {
    const platform::IpAddress address = AddressOf(peer);
    // The host's networks are looked up only when they decide.
    const bool listed = allow_ && platform::InRanges(*allow_, address);
    // In the cases left out, Admits reaches its answer without the networks, so the empty list
    // passed for them changes nothing and saves an interface lookup.
    const bool hostDecides =
        !listed && (!allow_ || allow_->local) && !platform::IsLoopback(address);
    if (Admits(allow_, hostDecides ? hostNetworks_() : std::vector<platform::AddressRange>{},
               address)) {
        return true;
    }
    // Set before the time check, so that SayHeld names the latest refusal even when it was held
    // back.
    lastRefused_ = address;
    const std::int64_t now_ms = clock_();
    // With refusals at 0, 10 000 and 60 000 ms, the first is said, the second held, and the third
    // said with "1 more". `said_` is needed because the steady clock's zero is arbitrary: a first
    // refusal at a reading below 60 000 would otherwise be held.
    if (said_ && now_ms - lastSaid_ms_ < kRefusalNoticeEvery_ms) {
        ++held_;
        return false;
    }
    const std::string why =
        allow_ ? "not in TALO_ALLOW"
               : "neither loopback nor of this host's networks; TALO_ALLOW lets it in";
    platform::Notice(
        server_ + ": refused a connection from " + platform::AddressText(address) + ": " + why +
        (held_ > 0 ? " (with " + std::to_string(held_) + " more refused since the last notice)"
                   : ""));
    said_ = true;
    lastSaid_ms_ = now_ms;
    held_ = 0;
    return false;
}

std::string Admission::StartLine(const boost::asio::ip::address& listening) const {
    if (allow_) {
        std::string items;
        if (allow_->local) items = "loopback, this host's networks";
        for (const platform::AddressRange& range : allow_->ranges) {
            items += (items.empty() ? "" : ", ") + platform::RangeText(range);
        }
        return server_ + ": lets in only " + items + " (TALO_ALLOW)";
    }
    if (listening.is_loopback()) return {};
    std::string networks;
    for (const platform::AddressRange& range : hostNetworks_()) {
        // The text already names loopback, so its networks are left out of the brackets.
        if (platform::IsLoopback(range.address)) continue;
        networks += (networks.empty() ? "" : ", ") + platform::RangeText(range);
    }
    return server_ + ": lets in loopback and this host's networks" +
           (networks.empty() ? "" : " (" + networks + ")") +
           ", as TALO_ALLOW is not set; TALO_ALLOW chooses who may connect";
}

}  // namespace talo::network
