#include "platform/AddressList.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform {

namespace {

constexpr int kV4Bits = 32;
constexpr int kV6Bits = 128;
// ::ffff:0:0/96, where IPv6 holds the IPv4 addresses.
constexpr int kMappedBits = 96;
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
// inet_pton takes a C string: longer text is no address of either family.
constexpr std::size_t kLongestAddress = INET6_ADDRSTRLEN;

int Bits(const IpAddress& address) {
    return address.v4 ? kV4Bits : kV6Bits;
}

bool IsMapped(const std::array<std::uint8_t, 16>& bytes) {
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), bytes.begin());
}

// Clears every bit after the first `prefix`.
void ClearAfter(IpAddress& address, int prefix) {
    for (int bit = prefix; bit < Bits(address); ++bit) {
        address.bytes[static_cast<std::size_t>(bit / 8)] &=
            static_cast<std::uint8_t>(~(0x80U >> (bit % 8)));
    }
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<IpAddress> ParseIpAddress(std::string_view text) {
    if (text.empty() || text.size() >= kLongestAddress) return std::nullopt;
    const std::string terminated(text);
    IpAddress address;
    if (::inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) return address;
    if (::inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) != 1) return std::nullopt;
    if (IsMapped(address.bytes)) {
        std::memmove(address.bytes.data(), address.bytes.data() + kMappedPrefix.size(), 4);
        std::fill(address.bytes.begin() + 4, address.bytes.end(), 0);
        return address;
    }
    address.v4 = false;
    return address;
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    const bool mappedText = text.find(':') != std::string_view::npos;
    AddressRange range;
    const std::optional<IpAddress> address = ParseIpAddress(text.substr(0, slash));
    if (!address) return std::nullopt;
    range.address = *address;
    range.prefix = Bits(*address);
    if (slash == std::string_view::npos) return range;
    const std::string_view digits = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    if (digits.empty() || digits.size() > 3 || error != std::errc() ||
        end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // An IPv4 network written in IPv6 (::ffff:10.0.0.0/104) counts its IPv6 bits.
    if (address->v4 && mappedText) {
        if (prefix < kMappedBits || prefix > kV6Bits) return std::nullopt;
        prefix -= kMappedBits;
    }
    if (prefix < 0 || prefix > Bits(*address)) return std::nullopt;
    range.prefix = prefix;
    ClearAfter(range.address, prefix);
    return range;
}

std::optional<AddressList> ParseAddressList(std::string_view text, std::string& bad) {
    AddressList list;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        if (item == "local") {
            list.local = true;
        } else if (const std::optional<AddressRange> range = ParseAddressRange(item)) {
            list.ranges.push_back(*range);
        } else {
            bad = std::string(item);
            return std::nullopt;
        }
        if (comma == std::string_view::npos) return list;
        text.remove_prefix(comma + 1);
    }
}

bool InRange(const AddressRange& range, const IpAddress& address) {
    if (range.address.v4 != address.v4) return false;
    IpAddress network = address;
    ClearAfter(network, range.prefix);
    return network == range.address;
}

bool InRanges(const AddressList& list, const IpAddress& address) {
    return std::any_of(list.ranges.begin(), list.ranges.end(),
                       [&](const AddressRange& range) { return InRange(range, address); });
}

bool IsLoopback(const IpAddress& address) {
    if (address.v4) return address.bytes[0] == 127;
    static const IpAddress kLoopback6 = *ParseIpAddress("::1");
    return address == kLoopback6;
}

std::string AddressText(const IpAddress& address) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(address.v4 ? AF_INET : AF_INET6, address.bytes.data(), text, sizeof text);
    return text;
}

std::string RangeText(const AddressRange& range) {
    const std::string address = AddressText(range.address);
    if (range.prefix == Bits(range.address)) return address;
    return address + "/" + std::to_string(range.prefix);
}

std::string AddressListText(const AddressList& list) {
    std::string text = list.local ? "local" : "";
    for (const AddressRange& range : list.ranges) {
        text += (text.empty() ? "" : ", ") + RangeText(range);
    }
    return text;
}

}  // namespace platform
