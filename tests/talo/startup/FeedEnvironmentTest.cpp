// The feeds' settings from the environment.

#include "talo/startup/FeedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace talo::startup {
namespace {

using platform::EndpointText;

// Each setting keeps its own message; a good value is the endpoint.
TEST(FeedEnvironment, ABadEndpointIsNamedAndAGoodOneIsTheEndpoint) {
    struct Case {
        const char* setting;
        const char* message;
    };
    for (const Case c : {Case{"TALO_HTTP",
                              "TALO_HTTP is \"port18000\"; use [HOST:]PORT, a port "
                              "from 1 to 65535"},
                         Case{"TALO_SEEDLINK",
                              "TALO_SEEDLINK is \"port18000\"; use a port "
                              "(18000: this machine only) or HOST:PORT"}}) {
        ::setenv(c.setting, "port18000", 1);
        try {
            FeedSettingsFromEnvironment();
            ADD_FAILURE() << c.setting << "=port18000 must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        ::unsetenv(c.setting);
    }
    ::setenv("TALO_HTTP", "[::1]:8080", 1);
    ::setenv("TALO_SEEDLINK", "0.0.0.0:18000", 1);
    const talo::FeedSettings settings = FeedSettingsFromEnvironment();
    ::unsetenv("TALO_HTTP");
    ::unsetenv("TALO_SEEDLINK");
    ASSERT_TRUE(settings.http && settings.seedlink);
    EXPECT_EQ(EndpointText(*settings.http), "[::1]:8080");
    EXPECT_EQ(EndpointText(*settings.seedlink), "0.0.0.0:18000");
    EXPECT_FALSE(FeedSettingsFromEnvironment().seedlink);
}

}  // namespace
}  // namespace talo::startup
