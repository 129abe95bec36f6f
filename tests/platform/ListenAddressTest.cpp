/*
 * Checks how the text of a listening address splits into host and port, and that a malformed one
 * in the environment stops the settings from loading.
 */
#include "platform/ListenAddress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/Machine.h"

namespace platform {
namespace {

TEST(ListenAddress, PortAloneIsLoopbackAndAHostOpensIt) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    // Brackets keep an IPv6 host's colons apart from the one before the port, and are dropped from
    // the result. Port 0 is accepted.
    for (const Case c : {Case{"18000", "127.0.0.1", 18000}, Case{":18000", "127.0.0.1", 18000},
                         Case{"0", "127.0.0.1", 0}, Case{"0.0.0.0:18000", "0.0.0.0", 18000},
                         Case{"station.example.org:65535", "station.example.org", 65535},
                         Case{"[::1]:18000", "::1", 18000}, Case{"[::]:1", "::", 1}}) {
        const std::optional<ListenAddress> address = ParseListenAddress(c.text);
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
    // 65536 is one past the largest port, and ::1:18000 is ambiguous without brackets.
    for (const char* bad : {"", "host", "host:", "18000:", "65536", "-1", "1e4", "::1:18000",
                            "a b:18000", "[::1]", "host:18000x", "ho/st:1"}) {
        EXPECT_FALSE(ParseListenAddress(bad)) << bad;
    }
}

TEST(ListenAddress, ABadTaloSeedLinkIsNamed) {
    ::setenv("TALO_SEEDLINK", "port18000", 1);
    try {
        // The environment is read during this call, so the variable has to be set before it.
        MachineSettings::FromEnvironment();
        ADD_FAILURE() << "TALO_SEEDLINK=port18000 must be refused";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("TALO_SEEDLINK is \"port18000\""),
                  std::string::npos)
            << error.what();
    }
    ::setenv("TALO_SEEDLINK", "0.0.0.0:18000", 1);
    // The setting keeps the address as text, not as a parsed host and port.
    EXPECT_EQ(MachineSettings::FromEnvironment().seedlink, "0.0.0.0:18000");
    ::unsetenv("TALO_SEEDLINK");
}

}  // namespace
}  // namespace platform
