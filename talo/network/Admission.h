#pragma once
// Who may connect to a station server, decided at connect before a byte is
// read; shared by the SeedLink server and the web monitor.
//
// With TALO_ALLOW the addresses and networks listed may connect, and no one
// else: list 127.0.0.1 and ::1 too when programs of this machine (a reverse
// proxy) connect. Without it the loopback addresses and this host's own
// networks (those of its interfaces, looked up as a client connects, so that
// an address the host gets later counts) may connect. A server on the
// loopback address is reached only from this machine, so the default lets in
// everyone who can reach it.
//
// A refusal is a notice naming the address. A burst of them (a scan) is one
// line: after a refusal said, the next goes a minute later at the earliest,
// counting those held back; the rest are counted when the server stops.
//
// One server's thread only.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AddressList.h"

namespace talo::network {

// The networks of this host's interfaces (getifaddrs), each its address
// with its mask's bits: 192.168.1.0/24, fe80::/64.
std::vector<platform::AddressRange> HostNetworks();

// Whether `list` (TALO_ALLOW; none: the default) lets `address` in, with
// `host` the networks of this host.
bool Admits(const std::optional<platform::AddressList>& list,
            const std::vector<platform::AddressRange>& host, const platform::IpAddress& address);

// The station's form of an address a socket gives (an IPv4 client of an
// IPv6 socket is its IPv4 address).
platform::IpAddress AddressOf(const boost::asio::ip::address& address);

class Admission {
  public:
    using HostNetworksCall = std::function<std::vector<platform::AddressRange>()>;
    using SteadyClock = std::function<std::int64_t()>;  // milliseconds

    // `allow`: TALO_ALLOW's list, none for the default; `server` names the
    // server in the notices ("web monitor"). The calls are for tests.
    Admission(std::optional<platform::AddressList> allow, std::string server,
              HostNetworksCall hostNetworks = {}, SteadyClock clock = {});
    // Says the refusals held back (SayHeld).
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // Whether `address` may connect; a refusal is said as the class says.
    bool Admit(const boost::asio::ip::address& address);
    // The same for a socket just accepted: one refused, or whose peer went
    // at once, is closed before a byte is read (false).
    bool AdmitOrClose(boost::asio::ip::tcp::socket& socket);
    // The line said when the server starts listening at `listening`: who
    // may connect. Empty for a server on a loopback address without TALO_ALLOW.
    std::string StartLine(const boost::asio::ip::address& listening) const;
    // Says how many refusals were held back since the last line, if any.
    void SayHeld();

  private:
    std::optional<platform::AddressList> allow_;
    std::string server_;
    HostNetworksCall hostNetworks_;
    SteadyClock clock_;
    std::int64_t lastSaid_ms_ = 0;
    bool said_ = false;
    std::uint64_t held_ = 0;  // refusals since the last line
    platform::IpAddress lastRefused_;
};

}  // namespace talo::network
