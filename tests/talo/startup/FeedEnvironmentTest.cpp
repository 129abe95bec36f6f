// The feeds' settings from the environment.

#include "talo/startup/FeedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

// The watchdog's test setting: seconds, or refused in one line that names it.
TEST(FeedEnvironment, TheStallOfTheTestsIsSecondsOrRefused) {
    struct Case {
        const char* value;
        std::optional<double> stall_s;  // none: refused
    };
    const Case cases[] = {
        {"", std::nullopt},    {"2", 2.0},
        {"0.5", 0.5},          {"0", 0.0},
        {"86400", 86400.0},    {"86401", std::nullopt},
        {"-1", std::nullopt},  {"2s", std::nullopt},
        {"nan", std::nullopt}, {"inf", std::nullopt},
        {"x", std::nullopt},
    };
    for (const Case& c : cases) {
        ::setenv("TALO_TEST_STALL", c.value, 1);
        if (c.stall_s || *c.value == '\0') {
            EXPECT_EQ(FeedSettingsFromEnvironment().stallAfter_s, c.stall_s) << c.value;
            continue;
        }
        try {
            FeedSettingsFromEnvironment();
            ADD_FAILURE() << "TALO_TEST_STALL=" << c.value << " must be refused";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with("TALO_TEST_STALL is \"" + std::string(c.value) +
                                            "\"; use the seconds"))
                << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
        }
    }
    ::unsetenv("TALO_TEST_STALL");
}

}  // namespace
}  // namespace talo::startup
