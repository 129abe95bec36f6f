#pragma once
// Who may connect to a network service of the station: TALO_ALLOW's list of
// addresses and networks, separated by commas ("192.168.1.0/24,10.0.0.5,::1,
// fd00::/8"), and the word `local` for this host's own networks. An IPv4
// address and the same address mapped into IPv6 (::ffff:10.0.0.5) are one:
// both are compared as IPv4, against the IPv4 items.
//
// The list is a plain value, read once at the start; the servers look up
// which networks `local` stands for as a client connects.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An address of either family: IPv4 in the first four bytes.
struct IpAddress {
    bool v4 = true;
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const IpAddress&) const = default;
};

// An address and the leading bits of it that count: a network, or one
// address when they are all (32 for IPv4, 128 for IPv6).
struct AddressRange {
    IpAddress address;
    int prefix = 32;

    bool operator==(const AddressRange&) const = default;
};

struct AddressList {
    std::vector<AddressRange> ranges;
    bool local = false;  // `local`: loopback and this host's own networks
};

// The address of "10.0.0.5" or "fd00::1" (no zone, no brackets); an IPv4
// address mapped into IPv6 is the IPv4 address. Nothing for other text.
std::optional<IpAddress> ParseIpAddress(std::string_view text);
// "ADDRESS" or "ADDRESS/PREFIX" (0-32 for IPv4, 0-128 for IPv6, digits
// only); the bits after the prefix are cleared, as the network is meant.
// Nothing for other text.
std::optional<AddressRange> ParseAddressRange(std::string_view text);
// The list of TALO_ALLOW: items separated by commas, blanks around them
// allowed, none empty. Nothing for a list with an item that is no range nor
// `local`; `bad` then holds that item.
std::optional<AddressList> ParseAddressList(std::string_view text, std::string& bad);

// Whether `address` lies in `range`: of one family, its leading bits those
// of the range.
bool InRange(const AddressRange& range, const IpAddress& address);
// Whether `address` lies in one of the list's ranges (`local` not counted).
bool InRanges(const AddressList& list, const IpAddress& address);
// Whether `address` is a loopback address: 127.0.0.0/8 or ::1.
bool IsLoopback(const IpAddress& address);

// "10.0.0.5", "fd00::1", as inet_ntop writes them.
std::string AddressText(const IpAddress& address);
// "192.168.1.0/24"; one address without its prefix.
std::string RangeText(const AddressRange& range);
// The items of the list as ParseAddressList reads them, separated by ", ".
std::string AddressListText(const AddressList& list);

}  // namespace platform
