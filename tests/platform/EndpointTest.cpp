// The endpoints of the station's network settings, TALO_HTTP and
// TALO_SEEDLINK: one parser, and each setting's own message when refused.

#include "platform/Endpoint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/Machine.h"

namespace platform {
namespace {

TEST(Endpoint, PortAloneIsLoopbackAndAHostOpensIt) {
    struct Case {
        std::string text;
        bool valid;
        std::string host = {};
        int port = 0;
    };
    // A host name of 253 characters is the longest one accepted; the last refused case adds one
    // more.
    const std::string longestName(253, 'a');
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"18000", true, "127.0.0.1", 18000},
        {":18000", true, "127.0.0.1", 18000},
        {"0", true, "127.0.0.1", 0},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"localhost:65535", true, "localhost", 65535},
        {"station.example.org:65535", true, "station.example.org", 65535},
        {"[::1]:8080", true, "::1", 8080},
        {"[::]:1", true, "::", 1},
        {longestName + ":1", true, longestName, 1},
        // refused
        {"", false},
        {":", false},
        {"host", false},
        {"http", false},
        {"host:", false},
        {"18000:", false},
        {"65536", false},
        {"123456", false},
        {"99999999999999999999", false},
        {"-1", false},
        {"+80", false},
        {"1e4", false},
        {"80x", false},
        {"host:18000x", false},
        {"::1:8080", false},
        {"[::1]", false},
        {"[]:80", false},
        {"a b:80", false},
        {"ho/st:1", false},
        {"ho%st:1", false},
        {longestName + "a:1", false},
    };
    for (const Case& c : cases) {
        const std::optional<Endpoint> endpoint = ParseEndpoint(c.text);
        // The assertion must come first, because the checks below dereference the endpoint.
        ASSERT_EQ(endpoint.has_value(), c.valid) << '"' << c.text << '"';
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->host, c.host) << c.text;
        EXPECT_EQ(endpoint->port, c.port) << c.text;
        // A notice names it as it was given, an IPv6 address in brackets.
        const std::string text = EndpointText(*endpoint);
        // The text goes back through the parser and must give the same host, which an IPv6 address
        // manages only if EndpointText adds the brackets.
        EXPECT_EQ(ParseEndpoint(text)->host, c.host) << text;
    }
    EXPECT_EQ(EndpointText({"::1", 8080}), "[::1]:8080");
    EXPECT_EQ(EndpointText({"127.0.0.1", 18000}), "127.0.0.1:18000");
}

// Each setting keeps its own message; a good value is the endpoint.
TEST(Endpoint, ABadSettingIsNamedAndAGoodOneIsTheEndpoint) {
    struct Case {
        const char* setting;
        const char* message;
    };
    // One setting is bad at a time and is unset before the next round, so the message found
    // belongs to the setting under test.
    for (const Case c : {Case{"TALO_HTTP",
                              "TALO_HTTP is \"port18000\"; use [HOST:]PORT, a port "
                              "from 1 to 65535"},
                         Case{"TALO_SEEDLINK",
                              "TALO_SEEDLINK is \"port18000\"; use a port "
                              "(18000: this machine only) or HOST:PORT"}}) {
        ::setenv(c.setting, "port18000", 1);
        try {
            MachineSettings::FromEnvironment();
            // This failure does not leave the test, so the variable is still unset below and
            // cannot disturb later tests.
            ADD_FAILURE() << c.setting << "=port18000 must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        ::unsetenv(c.setting);
    }
    ::setenv("TALO_HTTP", "[::1]:8080", 1);
    ::setenv("TALO_SEEDLINK", "0.0.0.0:18000", 1);
    // The settings are read while both variables exist and keep their values after these are
    // unset.
    const MachineSettings settings = MachineSettings::FromEnvironment();
    ::unsetenv("TALO_HTTP");
    ::unsetenv("TALO_SEEDLINK");
    ASSERT_TRUE(settings.http && settings.seedlink);
    EXPECT_EQ(EndpointText(*settings.http), "[::1]:8080");
    EXPECT_EQ(EndpointText(*settings.seedlink), "0.0.0.0:18000");
    // Each call reads the environment anew, and a variable that is not set leaves its endpoint
    // empty.
    EXPECT_FALSE(MachineSettings::FromEnvironment().seedlink);
}

}  // namespace
}  // namespace platform
