// Who may connect to a station server: TALO_ALLOW's list alone when it is
// set (with `local`, loopback and the host's networks too), else loopback and
// the host's networks; a burst of refusals is one notice, the rest counted.

#include "talo/network/Admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talo::network {
namespace {

namespace ip = boost::asio::ip;

// A null text gives nullopt, the same as TALO_ALLOW not being set, so a case can tell "no list"
// from a list that is given. The text the parser could not read goes into `bad` and is dropped.
std::optional<platform::AddressList> List(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string bad;
    return platform::ParseAddressList(text, bad);
}

std::vector<platform::AddressRange> Host() {
    return {*platform::ParseAddressRange("192.168.1.0/24"),
            *platform::ParseAddressRange("fd00:1::/64")};
}

TEST(Admission, TheListAloneWhenSetElseLoopbackAndTheHostsNetworks) {
    struct Case {
        const char* list;  // nullptr: TALO_ALLOW unset
        const char* address;
        bool admitted;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.5", true},
        {nullptr, "::1", true},
        {nullptr, "192.168.1.7", true},
        {nullptr, "::ffff:192.168.1.7", true},
        {nullptr, "fd00:1::9", true},
        {nullptr, "10.0.0.1", false},
        {nullptr, "fd00:2::1", false},
        {"10.0.0.0/8", "10.1.1.1", true},
        {"10.0.0.0/8", "::ffff:10.1.1.1", true},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"10.0.0.0/8", "192.168.1.7", false},
        {"local,10.0.0.0/8", "192.168.1.7", true},
        {"local,10.0.0.0/8", "::1", true},
        {"local,10.0.0.0/8", "10.1.1.1", true},
        {"local,10.0.0.0/8", "172.16.0.1", false},
        {"0.0.0.0/0,::/0", "203.0.113.9", true},
        {"0.0.0.0/0,::/0", "2001:db8::1", true},
    };
    for (const Case& c : cases) {
        const platform::IpAddress address = AddressOf(ip::make_address(c.address));
        EXPECT_EQ(Admits(List(c.list), Host(), address), c.admitted)
            << (c.list ? c.list : "(unset)") << ": " << c.address;
    }
}

TEST(Admission, ABurstOfRefusalsIsOneNoticeAndTheRestAreCounted) {
    // The admission reads the clock through a lambda that refers to this variable, so the test
    // moves time by hand and never sleeps.
    std::int64_t now_ms = 0;
    int lookups = 0;
    Admission admission(
        List("10.0.0.0/8,local"), "web monitor",
        [&] {
            ++lookups;
            return Host();
        },
        [&] { return now_ms; });
    // From here to GetCapturedStderr below, what is written to stderr is kept in one string, which
    // the checks at the end take apart.
    testing::internal::CaptureStderr();
    // The host's networks are looked up only when they decide.
    EXPECT_TRUE(admission.Admit(ip::make_address("10.9.9.9")));
    EXPECT_TRUE(admission.Admit(ip::make_address("127.0.0.1")));
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(admission.Admit(ip::make_address("192.168.1.3")));
    EXPECT_EQ(lookups, 1);
    // A scan: the first refusal is said, the next a minute later with the count.
    for (int i = 0; i < 5; ++i, now_ms += 1000) {
        // Refused at 0, 1, 2, 3 and 4 s: the one at 0 s is printed, the other four are only
        // counted.
        EXPECT_FALSE(admission.Admit(ip::make_address("203.0.113." + std::to_string(i))));
    }
    // More than a minute after the notice at 0 s, so the next refusal is printed and takes the
    // four held ones with it; the count then starts again from zero.
    now_ms = 61'000;
    EXPECT_FALSE(admission.Admit(ip::make_address("203.0.113.9")));
    EXPECT_FALSE(admission.Admit(ip::make_address("2001:db8::7")));
    EXPECT_FALSE(admission.Admit(ip::make_address("2001:db8::8")));
    // Writes out the two refusals held since 61 s, which would otherwise stay unsaid until another
    // refusal came.
    admission.SayHeld();
    admission.SayHeld();  // nothing more held
    const std::string notices = testing::internal::GetCapturedStderr();
    const std::vector<std::string> expected = {
        "web monitor: refused a connection from 203.0.113.0: not in TALO_ALLOW\n",
        "web monitor: refused a connection from 203.0.113.9: not in TALO_ALLOW (with 4 more "
        "refused since the last notice)\n",
        "web monitor: 2 more connections refused since the last notice, the last from "
        "2001:db8::8\n"};
    std::size_t at = 0;
    for (const std::string& line : expected) {
        // The search goes on from the end of the line before, so the notices must also come in
        // this order.
        const std::size_t found = notices.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "in\n" << notices;
        at = found + line.size();
    }
    EXPECT_EQ(std::count(notices.begin(), notices.end(), '\n'), 3) << notices;
}

TEST(Admission, TheStartSaysWhoMayConnectWhenThatIsNews) {
    // Adds the loopback network, which HostNetworks() gives on a real machine too. The expected
    // line names only the other two ranges, so the start line must leave this one out.
    const auto host = [] {
        std::vector<platform::AddressRange> networks = Host();
        networks.push_back(*platform::ParseAddressRange("127.0.0.0/8"));
        return networks;
    };
    struct Case {
        const char* list;
        const char* listening;
        const char* line;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1", ""},
        {nullptr, "::1", ""},
        {nullptr, "0.0.0.0",
         "SeedLink server: lets in loopback and this host's networks (192.168.1.0/24, "
         "fd00:1::/64), as TALO_ALLOW is not set; TALO_ALLOW chooses who may connect"},
        {"127.0.0.2", "127.0.0.1", "SeedLink server: lets in only 127.0.0.2 (TALO_ALLOW)"},
        {"local,fd00::/8", "::",
         "SeedLink server: lets in only loopback, this host's networks, fd00::/8 (TALO_ALLOW)"},
    };
    for (const Case& c : cases) {
        const Admission admission(List(c.list), "SeedLink server", host);
        EXPECT_EQ(admission.StartLine(ip::make_address(c.listening)), c.line) << c.listening;
    }
}

TEST(Admission, TheHostsNetworksHoldItsLoopback) {
    const std::vector<platform::AddressRange> networks = HostNetworks();
    EXPECT_NE(
        std::find(networks.begin(), networks.end(), *platform::ParseAddressRange("127.0.0.0/8")),
        networks.end())
        << "the loopback interface's network";
}

}  // namespace
}  // namespace talo::network
