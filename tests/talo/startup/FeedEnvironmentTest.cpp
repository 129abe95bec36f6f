// The feeds' settings from the environment.

#include "talo/startup/FeedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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
        // ADD_FAILURE is reached only when nothing was thrown. It records the failure without
        // leaving the test, so the setting is still removed afterwards and cannot disturb the next
        // round.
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
    // The settings are read before the variables are removed, and the ASSERT comes after that. A
    // failing ASSERT leaves the test at once and would otherwise leave both variables set for
    // later tests in the same process.
    const talo::FeedSettings settings = FeedSettingsFromEnvironment();
    ::unsetenv("TALO_HTTP");
    ::unsetenv("TALO_SEEDLINK");
    ASSERT_TRUE(settings.http && settings.seedlink);
    // The endpoint is turned back into text for the comparison, and the IPv6 address must regain
    // its brackets.
    EXPECT_EQ(EndpointText(*settings.http), "[::1]:8080");
    EXPECT_EQ(EndpointText(*settings.seedlink), "0.0.0.0:18000");
    // The environment is read afresh on each call, so the removed setting is gone from the result.
    EXPECT_FALSE(FeedSettingsFromEnvironment().seedlink);
}

// The watchdog's test setting: seconds, or refused in one line that names it.
TEST(FeedEnvironment, TheStallOfTheTestsIsSecondsOrRefused) {
    struct Case {
        const char* value;
        // The limits are 0 and 86400, both accepted. An empty optional has two meanings in this
        // table: for the empty text the setting counts as not given, and for the other rows the
        // value is refused.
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
        // The empty text goes through here with the accepted values, because it must not throw; it
        // leaves stallAfter_s unset.
        if (c.stall_s || *c.value == '\0') {
            EXPECT_EQ(FeedSettingsFromEnvironment().stallAfter_s, c.stall_s) << c.value;
            continue;
        }
        try {
            FeedSettingsFromEnvironment();
            ADD_FAILURE() << "TALO_TEST_STALL=" << c.value << " must be refused";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            // The message must quote the value as it was written, so that the user can recognise
            // it.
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
        // Since 0 days is itself refused, 0 can stand for a refusal in the table without hiding a
        // good value. The accepted range is 1 to 36600, with no blank or unit around the digits.
        EXPECT_EQ(ParseKeepDays(c.text).value_or(0), c.days) << c.text;
    }
    // A floor is either bytes or a percentage, and the other field stays 0. Sizes must be whole
    // numbers, so 1.5G is refused, while 2.5% is accepted; a percentage must lie above 0 and below
    // 100. For example, 12K is 12 * 1024 = 12288 bytes.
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
        // A new object for each row shows that a refused text leaves the bytes, the percentage and
        // the text at their empty defaults.
        ArchiveRetention retention;
        EXPECT_EQ(ParseFreeSpaceFloor(c.text, retention), c.read) << c.text;
        EXPECT_EQ(retention.minFree_bytes, c.bytes) << c.text;
        EXPECT_DOUBLE_EQ(retention.minFree_percent, c.percent) << c.text;
        // The text is kept as the user wrote it, so "2g" stays in lower case although it is read
        // like "2G".
        EXPECT_EQ(retention.minFreeText, c.read ? c.text : "") << c.text;
    }
}

// The most an FDSN dataselect answer holds: whole MiB, or refused in one
// line that names TALO_FDSN_LIMIT; unset, 256 MiB.
TEST(FeedEnvironment, TheDataselectLimitIsWholeMebibytesOrRefused) {
    struct Case {
        const char* text;
        // Needs 64 bits: the largest limit, 4096 MiB, is 2 to the power of 32 bytes, one more than
        // 32 bits can hold.
        std::uint64_t bytes;  // 0: refused
    };
    for (const Case c :
         {Case{"256", 256ULL << 20}, Case{"1", 1ULL << 20}, Case{"4096", 4096ULL << 20},
          Case{"0", 0}, Case{"4097", 0}, Case{"-1", 0}, Case{"256M", 0}, Case{" 256", 0},
          Case{"1.5", 0}, Case{"99999999999999999999", 0}, Case{"", 0}}) {
        EXPECT_EQ(ParseFdsnLimit(c.text).value_or(0), c.bytes) << c.text;
    }
    // Called before the setting is given, so this is the default. It holds only if the test
    // program was itself started without TALO_FDSN_LIMIT.
    EXPECT_EQ(FeedSettingsFromEnvironment().fdsnMostBytes, 256ULL << 20);
    ::setenv("TALO_FDSN_LIMIT", "64", 1);
    EXPECT_EQ(FeedSettingsFromEnvironment().fdsnMostBytes, 64ULL << 20);
    ::setenv("TALO_FDSN_LIMIT", "5000", 1);
    // 5000 is a whole number but above the limit of 4096, so the reader of the environment must
    // turn the parser's refusal into an exception.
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
    // With no list the optional is empty, which is distinct from a list that allows nobody.
    EXPECT_FALSE(FeedSettingsFromEnvironment().allow);
    ::setenv("TALO_ALLOW", "192.168.1.0/24, ::1", 1);
    const talo::FeedSettings settings = FeedSettingsFromEnvironment();
    ASSERT_TRUE(settings.allow);
    EXPECT_EQ(platform::AddressListText(*settings.allow), "192.168.1.0/24, ::1");
    struct Case {
        const char* list;
        const char* message;
    };
    // One bad item refuses the whole list, even after a good one. In the first row 300 is too
    // large for a part of an IPv4 address; in the second the comma at the end leaves an empty
    // item.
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
            // A search rather than an equality, because the second row gives only the beginning of
            // its message.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    ::unsetenv("TALO_ALLOW");
}

// A web hook's address: its host, port and request target, and the text the
// notices show, which keeps no user info and no query; what is not an
// http:// address of a host is refused with what is wrong.
TEST(FeedEnvironment, AWebHookAddressIsReadOrRefused) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused, `target` holds the start of the reason
        std::uint16_t port;
        // The request target keeps the query, and is "/" when the address has no path.
        const char* target;
        const char* userInfo;
        const char* shown;
    };
    const Case cases[] = {
        {"http://192.0.2.7:8080/quake", "192.0.2.7", 8080, "/quake", "",
         "http://192.0.2.7:8080/quake"},
        {"http://hooks.example.org", "hooks.example.org", 80, "/", "", "http://hooks.example.org/"},
        {"http://h/?token=s3cret", "h", 80, "/?token=s3cret", "", "http://h/"},
        {"http://alice:pw@h:81/a/b?k=v", "h", 81, "/a/b?k=v", "alice:pw", "http://h:81/a/b"},
        {"http://[::1]:9000/x", "::1", 9000, "/x", "", "http://[::1]:9000/x"},
        {"http://[::1]/", "::1", 80, "/", "", "http://[::1]/"},
        {"https://h/x", "h", 443, "/x", "", "https://h/x"},
        {"https://u:p@h:8443/x?t=1", "h", 8443, "/x?t=1", "u:p", "https://h:8443/x"},
        {"ftp://h/x", nullptr, 0, "does not start with http:// or https://", "", ""},
        {"h:80/x", nullptr, 0, "does not start with http://", "", ""},
        {"http:///x", nullptr, 0, "has no host", "", ""},
        {"http://h:0/x", nullptr, 0, "has a port", "", ""},
        {"http://h:65536/x", nullptr, 0, "has a port", "", ""},
        {"http://h:/x", nullptr, 0, "has a port", "", ""},
        {"http://h:8o/x", nullptr, 0, "has a port", "", ""},
        {"http://h_x/", nullptr, 0, "has no host", "", ""},
        {"http://[1.2.3.4]/", nullptr, 0, "has no IPv6", "", ""},
        {"http://[::1/", nullptr, 0, "has no IPv6", "", ""},
        {"http://[::1]x/", nullptr, 0, "has more than a port", "", ""},
        {"http://h/a#frag", nullptr, 0, "holds a character", "", ""},
        {"http://h/\xc3\xa9", nullptr, 0, "holds a character", "", ""},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<talo::WebhookUrl> url = ParseWebhookUrl(c.text, why);
        // For a refused row, target holds the start of the reason, and the parser must have put
        // its reason into why.
        if (c.host == nullptr) {
            EXPECT_FALSE(url) << c.text;
            EXPECT_TRUE(why.starts_with(c.target)) << c.text << ": " << why;
            continue;
        }
        // An ASSERT, since the lines below dereference url; why tells what went wrong if a good
        // address was refused.
        ASSERT_TRUE(url) << c.text << ": " << why;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->target, c.target) << c.text;
        EXPECT_EQ(url->userInfo, c.userInfo) << c.text;
        EXPECT_EQ(url->shown, c.shown) << c.text;
    }
}

// The on-event command's words, split as a shell would split them but with
// nothing expanded; an unclosed quote or a lone backslash at the end is no line.
TEST(FeedEnvironment, TheOnEventCommandIsSplitWithoutAShell) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        // No value means the line is malformed, while an empty list is the valid result for an
        // empty text.
        std::optional<Words> words;
    };
    // Adjacent pieces join into one word: 'it'\''s' is it, a quote and s, giving it's. Quotes with
    // nothing inside still make a word, so "" yields an empty one, while x'' is just x. Within
    // double quotes a backslash is dropped before a quote or another backslash, and \n keeps both
    // its characters.
    const Case cases[] = {
        {"/bin/notify --quiet", Words{"/bin/notify", "--quiet"}},
        {"  a \t b  ", Words{"a", "b"}},
        {"a 'b c' \"d e\"", Words{"a", "b c", "d e"}},
        {"'$HOME' ~ *.txt $(x)", Words{"$HOME", "~", "*.txt", "$(x)"}},
        {"a\\ b", Words{"a b"}},
        {"\"say \\\"hi\\\" \\\\ \\n\"", Words{"say \"hi\" \\ \\n"}},
        {"'it'\\''s'", Words{"it's"}},
        {"x'' \"\"", Words{"x", ""}},
        {"", Words{}},
        {"'open", std::nullopt},
        {"\"open", std::nullopt},
        {"end\\", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandWords(c.text), c.words) << c.text;
}

// The alerts' settings from the environment; each bad one refused in one line
// that names it, without the address of a hook, which may hold a secret.
TEST(FeedEnvironment, TheAlertsSettingsAreReadOrRefusedInOneLine) {
    // With nothing set there is no alert to send, yet the timeouts already hold their defaults of
    // 30 and 10 seconds, so Any() must not take them as a sign of one.
    const talo::AlertSettings none = FeedSettingsFromEnvironment().alerts;
    EXPECT_FALSE(none.Any());
    EXPECT_EQ(none.onEventTimeout_s, 30);
    EXPECT_EQ(none.webhookTimeout_s, 10);
    EXPECT_FALSE(none.onPending);

    ::setenv("TALO_ON_EVENT", "/usr/bin/logger -t 'talo event'", 1);
    ::setenv("TALO_ON_EVENT_TIMEOUT", "2.5", 1);
    ::setenv("TALO_WEBHOOKS", " http://127.0.0.1:9/a   http://h/b?t=1 ", 1);
    ::setenv("TALO_WEBHOOK_TIMEOUT", "3", 1);
    ::setenv("TALO_ALERT_ON_PENDING", "1", 1);
    const talo::AlertSettings alerts = FeedSettingsFromEnvironment().alerts;
    EXPECT_EQ(alerts.onEvent, (std::vector<std::string>{"/usr/bin/logger", "-t", "talo event"}));
    EXPECT_EQ(alerts.onEventTimeout_s, 2.5);
    // The blanks before, between and after the addresses must not count as empty ones. An ASSERT
    // guards the index used next.
    ASSERT_EQ(alerts.webhooks.size(), 2u);
    // The query t=1 is left out of the text that may be shown.
    EXPECT_EQ(alerts.webhooks[1].shown, "http://h/b");
    EXPECT_EQ(alerts.webhookTimeout_s, 3);
    EXPECT_TRUE(alerts.onPending);

    struct Case {
        const char* setting;
        const char* value;
        const char* message;
    };
    // The word list of '' -x is not empty, but its first word is, so there is no program to run.
    // Unlike the stall setting, a timeout of 0 is refused. A bad hook is named by its position,
    // counted from 1, because its address may hold a password.
    const Case cases[] = {
        {"TALO_ON_EVENT", "notify 'oops", "TALO_ON_EVENT is \"notify 'oops\": a quote"},
        {"TALO_ON_EVENT", "'' -x", "TALO_ON_EVENT is \"'' -x\": it names no program"},
        {"TALO_ON_EVENT_TIMEOUT", "30s", "TALO_ON_EVENT_TIMEOUT is \"30s\"; use seconds"},
        {"TALO_ON_EVENT_TIMEOUT", "0", "TALO_ON_EVENT_TIMEOUT is \"0\"; use seconds"},
        {"TALO_WEBHOOK_TIMEOUT", "3601", "TALO_WEBHOOK_TIMEOUT is \"3601\"; use seconds"},
        {"TALO_WEBHOOK_TIMEOUT", "-1", "TALO_WEBHOOK_TIMEOUT is \"-1\"; use seconds"},
        {"TALO_WEBHOOK_TIMEOUT", "nan", "TALO_WEBHOOK_TIMEOUT is \"nan\"; use seconds"},
        {"TALO_WEBHOOKS", "http://h/a https://u:secret@h:0/b",
         "TALO_WEBHOOKS: address 2 has a port that is not from 1 to 65535"},
        {"TALO_WEBHOOKS", "h:80", "TALO_WEBHOOKS: address 1 does not start with http://"},
        {"TALO_ALERT_ON_PENDING", "yes", "TALO_ALERT_ON_PENDING is \"yes\"; use 1"},
    };
    for (const Case& c : cases) {
        // Replaces one good value at a time, so that the refusal can come only from this setting.
        // The value is copied because setenv may invalidate the pointer from getenv. The pointer
        // must not be null, so a setting added to the table must also be given a value above.
        const std::string kept = std::getenv(c.setting);
        ::setenv(c.setting, c.value, 1);
        try {
            FeedSettingsFromEnvironment();
            ADD_FAILURE() << c.setting << "=" << c.value << " must be refused";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(c.message)) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            // Matters for the row with u:secret@h: the message must not repeat the password.
            EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        }
        ::setenv(c.setting, kept.c_str(), 1);
    }
    // The loop above put the good values back, so the five settings are still present and would
    // otherwise reach later tests.
    for (const char* setting : {"TALO_ON_EVENT", "TALO_ON_EVENT_TIMEOUT", "TALO_WEBHOOKS",
                                "TALO_WEBHOOK_TIMEOUT", "TALO_ALERT_ON_PENDING"}) {
        ::unsetenv(setting);
    }
}

}  // namespace
}  // namespace talo::startup
