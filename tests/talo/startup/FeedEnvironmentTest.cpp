// The feeds' settings from the environment.

#include "talo/startup/FeedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// What the archive keeps: days as whole numbers, the free space as a size in
// bytes or in K, M, G, T (powers of 1024), or as a share of the disk.
TEST(FeedEnvironment, TheArchivesDaysAndFreeSpaceAreReadOrRefused) {
    struct Days {
        const char* text;
        int days;  // 0: refused
    };
    for (const Days c :
         {Days{"30", 30}, Days{"1", 1}, Days{"36600", 36600}, Days{"0", 0}, Days{"36601", 0},
          Days{"-1", 0}, Days{"30d", 0}, Days{" 30", 0}, Days{"3.5", 0}, Days{"", 0}}) {
        EXPECT_EQ(ParseKeepDays(c.text).value_or(0), c.days) << c.text;
    }
    struct Floor {
        const char* text;
        std::uint64_t bytes;
        double percent;
        bool read;
    };
    const Floor floors[] = {
        {"4096", 4096, 0, true},
        {"500M", 500ULL << 20, 0, true},
        {"2G", 2ULL << 30, 0, true},
        {"2g", 2ULL << 30, 0, true},
        {"12K", 12 * 1024, 0, true},
        {"1T", 1ULL << 40, 0, true},
        {"5%", 0, 5, true},
        {"2.5%", 0, 2.5, true},
        {"0", 0, 0, false},
        {"0M", 0, 0, false},
        {"0%", 0, 0, false},
        {"100%", 0, 0, false},
        {"-5%", 0, 0, false},
        {"5GB", 0, 0, false},
        {"5 G", 0, 0, false},
        {"1.5G", 0, 0, false},
        {"G", 0, 0, false},
        {"%", 0, 0, false},
        {"99999999999T", 0, 0, false},  // more bytes than 64 bits hold
        {"5P", 0, 0, false},
        {"", 0, 0, false},
    };
    for (const Floor& c : floors) {
        ArchiveRetention retention;
        EXPECT_EQ(ParseFreeSpaceFloor(c.text, retention), c.read) << c.text;
        EXPECT_EQ(retention.minFree_bytes, c.bytes) << c.text;
        EXPECT_DOUBLE_EQ(retention.minFree_percent, c.percent) << c.text;
        EXPECT_EQ(retention.minFreeText, c.read ? c.text : "") << c.text;
    }
}

// The most an FDSN dataselect answer holds: whole MiB, or refused in one
// line that names TALO_FDSN_LIMIT; unset, 256 MiB.
TEST(FeedEnvironment, TheDataselectLimitIsWholeMebibytesOrRefused) {
    struct Case {
        const char* text;
        std::uint64_t bytes;  // 0: refused
    };
    for (const Case c :
         {Case{"256", 256ULL << 20}, Case{"1", 1ULL << 20}, Case{"4096", 4096ULL << 20},
          Case{"0", 0}, Case{"4097", 0}, Case{"-1", 0}, Case{"256M", 0}, Case{" 256", 0},
          Case{"1.5", 0}, Case{"99999999999999999999", 0}, Case{"", 0}}) {
        EXPECT_EQ(ParseFdsnLimit(c.text).value_or(0), c.bytes) << c.text;
    }
    EXPECT_EQ(FeedSettingsFromEnvironment().fdsnMostBytes, 256ULL << 20);
    ::setenv("TALO_FDSN_LIMIT", "64", 1);
    EXPECT_EQ(FeedSettingsFromEnvironment().fdsnMostBytes, 64ULL << 20);
    ::setenv("TALO_FDSN_LIMIT", "5000", 1);
    try {
        FeedSettingsFromEnvironment();
        ADD_FAILURE() << "TALO_FDSN_LIMIT=5000 must be refused";
    } catch (const std::invalid_argument& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("TALO_FDSN_LIMIT is \"5000\"; use the most MiB"))
            << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
    ::unsetenv("TALO_FDSN_LIMIT");
}

// Who may connect: TALO_ALLOW's list; unset, none. A bad item is named.
TEST(FeedEnvironment, TheAllowListIsReadAndABadItemNamed) {
    EXPECT_FALSE(FeedSettingsFromEnvironment().allow);
    ::setenv("TALO_ALLOW", "192.168.1.0/24, ::1", 1);
    const talo::FeedSettings settings = FeedSettingsFromEnvironment();
    ASSERT_TRUE(settings.allow);
    EXPECT_EQ(platform::AddressListText(*settings.allow), "192.168.1.0/24, ::1");
    struct Case {
        const char* list;
        const char* message;
    };
    for (const Case c :
         {Case{"10.0.0.5,10.0.0.300",
               "TALO_ALLOW is \"10.0.0.5,10.0.0.300\": \"10.0.0.300\" is no address or network; "
               "list the addresses and networks that may connect, separated by commas"},
          Case{"10.0.0.5,", "TALO_ALLOW is \"10.0.0.5,\": an item is empty; list"}}) {
        ::setenv("TALO_ALLOW", c.list, 1);
        try {
            FeedSettingsFromEnvironment();
            ADD_FAILURE() << c.list << " must be refused";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    ::unsetenv("TALO_ALLOW");
}

}  // namespace
}  // namespace talo::startup
