// The endpoints of the station's network settings, TALO_HTTP and
// TALO_SEEDLINK: one parser, and each setting's own message when refused.

#include "platform/Endpoint.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Runs ParseEndpoint over one table of accepted and refused texts, then turns each accepted
// endpoint back into text with EndpointText and parses that again.
TEST(Endpoint, PortAloneIsLoopbackAndAHostOpensIt) {
    struct Case {
        std::string text;
        bool valid;
        // The defaults let a refused row give only its text and false. Its host and port are never
        // compared, since the loop moves on first.
        std::string host = {};
        int port = 0;
    };
    // The longest host the table accepts, at 253 characters. The last row adds one more "a",
    // making 254, and must be refused.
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
        // An ASSERT, because the lines below dereference the optional: a valid row that failed to
        // parse has to stop the test here.
        ASSERT_EQ(endpoint.has_value(), c.valid) << '"' << c.text << '"';
        if (!c.valid) continue;
        EXPECT_EQ(endpoint->host, c.host) << c.text;
        EXPECT_EQ(endpoint->port, c.port) << c.text;
        // A notice names it as it was given, an IPv6 address in brackets.
        const std::string text = EndpointText(*endpoint);
        // The brackets matter for this second parse: "::1" with port 8080 must come back as
        // "[::1]:8080", since the table refuses "::1:8080".
        EXPECT_EQ(ParseEndpoint(text)->host, c.host) << text;
    }
    EXPECT_EQ(EndpointText({"::1", 8080}), "[::1]:8080");
    EXPECT_EQ(EndpointText({"127.0.0.1", 18000}), "127.0.0.1:18000");
}

}  // namespace
}  // namespace platform
