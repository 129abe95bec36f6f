// The web hooks: the POST of the event's JSON, the tries again after a
// refused connection, a try past its limit and an answer 5xx, and the
// notices, which never show an address's user info or query.

#include "talo/alerts/WebHook.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HookListener.h"
#include "HttpClient.h"
#include "TemporaryFolder.h"
#include "talo/startup/FeedEnvironment.h"

namespace talo::alerts {
namespace {

using namespace std::chrono_literals;
using test_support::HookListener;

WebhookUrl Url(const std::string& text) {
    std::string why;
    const std::optional<WebhookUrl> url = startup::ParseWebhookUrl(text, why);
    if (!url) ADD_FAILURE() << text << ": " << why;
    return url.value_or(WebhookUrl{});
}

struct Delivery {
    bool delivered = false;
    std::vector<std::string> notices;
    std::vector<std::chrono::milliseconds> waits;
};

Delivery Deliver(const WebhookUrl& url, const std::string& body, std::chrono::milliseconds limit) {
    Delivery delivery;
    HookPolicy policy;
    policy.limit = limit;
    policy.retryWaits = {10ms, 20ms, 40ms};
    delivery.delivered = DeliverToHook(
        url, body, policy,
        [&](std::chrono::milliseconds time) {
            delivery.waits.push_back(time);
            return true;
        },
        [&](const std::string& line, platform::Priority priority) {
            EXPECT_EQ(priority, platform::Priority::kWarning) << line;
            delivery.notices.push_back(line);
        });
    return delivery;
}

TEST(WebHook, PostsTheJsonOnceWithItsTypeAndAuthorisation) {
    const HookListener listener(204);
    const std::string address =
        "http://alice:s3cret@127.0.0.1:" + std::to_string(listener.Port()) + "/quake/in?token=t0k";
    const std::string body = R"({"kind":"saved","name":"26086KEZ.ABC"})";
    const Delivery delivery = Deliver(Url(address), body, 5s);
    EXPECT_TRUE(delivery.delivered);
    EXPECT_TRUE(delivery.notices.empty());
    const std::vector<test_support::HookRequest> requests = listener.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /quake/in?token=t0k HTTP/1.1");
    EXPECT_EQ(requests[0].fields.at("content-type"), "application/json");
    EXPECT_EQ(requests[0].fields.at("authorization"), "Basic " + Base64("alice:s3cret"));
    EXPECT_EQ(requests[0].fields.at("host"), "127.0.0.1:" + std::to_string(listener.Port()));
    EXPECT_EQ(requests[0].body, body);
}

// Which failures are tried again, and what each notice says.
TEST(WebHook, FailuresAreTriedAgainOrNotAndEachIsANotice) {
    const HookListener failing(500), missing(404), silent(HookListener::kNeverAnswer);
    struct Case {
        std::uint16_t port;
        std::size_t tries;
        const char* what;
    };
    const Case cases[] = {
        {failing.Port(), 4, "answered 500 Internal Server Error"},
        {missing.Port(), 1, "answered 404 Not Found"},
        {silent.Port(), 4, "no answer within 0.3 s (TALO_WEBHOOK_TIMEOUT)"},
        {test_support::FreePort(), 4, "connection refused"},
    };
    for (const Case& c : cases) {
        const std::string shown = "http://127.0.0.1:" + std::to_string(c.port) + "/in";
        const WebhookUrl url =
            Url("http://u:s3cret@127.0.0.1:" + std::to_string(c.port) + "/in?token=t0k");
        const auto started = std::chrono::steady_clock::now();
        const Delivery delivery = Deliver(url, "{}", 300ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 4 * 300ms + 2s) << c.what;
        EXPECT_FALSE(delivery.delivered) << c.what;
        ASSERT_EQ(delivery.notices.size(), c.tries) << c.what;
        EXPECT_EQ(delivery.waits.size(), c.tries - 1) << c.what;
        for (std::size_t i = 0; i < c.tries; ++i) {
            const std::string& notice = delivery.notices[i];
            EXPECT_TRUE(notice.starts_with("web hook " + shown + ": " + c.what + " (try " +
                                           std::to_string(i + 1) + " of 4"))
                << notice;
            EXPECT_EQ(notice.find("s3cret"), std::string::npos) << notice;
            EXPECT_EQ(notice.find("t0k"), std::string::npos) << notice;
        }
        EXPECT_TRUE(delivery.notices.back().ends_with("; the event is not delivered to it"))
            << delivery.notices.back();
        if (c.tries == 4) {
            EXPECT_EQ(delivery.waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms}));
            EXPECT_TRUE(delivery.notices[0].ends_with("; again in 0.01 s)")) << delivery.notices[0];
        }
    }
    EXPECT_EQ(failing.Requests().size(), 4u);
    EXPECT_EQ(missing.Requests().size(), 1u);
}

// A stop heard while a hook keeps the post waiting ends it at once.
TEST(WebHook, APostIsGivenUpWhenTheStationStops) {
    const HookListener silent(HookListener::kNeverAnswer);
    const std::atomic<bool> abandon{true};
    const auto started = std::chrono::steady_clock::now();
    const PostOutcome outcome = PostJson(Url(silent.Url()), "{}", 30s, &abandon);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(outcome.Delivered());
}

// Over https the peer's certificate must be trusted and name the address
// posted to; one that does not is refused at the handshake, and not tried
// again. The certificates are made for the test by openssl.
TEST(WebHook, HttpsVerifiesThePeersCertificateAndItsName) {
    const test_support::TemporaryFolder folder("talo-tls");
    const auto make = [&](const std::string& name, const std::string& names) {
        const std::string base = (folder.Path() / name).string();
        const std::string command =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
            "-subj /CN=talo-test -addext subjectAltName=" +
            names + " -keyout " + base + ".key -out " + base + ".pem 2>/dev/null";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "openssl cannot make " << name;
        return base;
    };
    const std::string loopback = make("loopback", "IP:127.0.0.1");
    const std::string other = make("other", "DNS:other.example");
    struct Case {
        const char* what;
        std::string certificate;
        std::string trusted;  // empty: the system's store
        const char* failure;  // nullptr: delivered
    };
    const Case cases[] = {
        {"trusted and named", loopback, loopback + ".pem", nullptr},
        {"not trusted", loopback, "", "(self-signed certificate)"},
        {"trusted, another name", other, other + ".pem", "(IP address mismatch)"},
    };
    for (const Case& c : cases) {
        const HookListener listener(200, c.certificate + ".pem", c.certificate + ".key");
        HookPolicy policy;
        policy.limit = 5s;
        policy.retryWaits = {10ms};
        policy.trustFile = c.trusted;
        std::vector<std::string> notices;
        const bool delivered = DeliverToHook(
            Url(listener.Url("/in")), "{\"kind\":\"saved\"}", policy,
            [](std::chrono::milliseconds) { return true; },
            [&](const std::string& line, platform::Priority) { notices.push_back(line); });
        if (c.failure == nullptr) {
            EXPECT_TRUE(delivered) << c.what << ": " << ::testing::PrintToString(notices);
            ASSERT_EQ(listener.Requests().size(), 1u) << c.what;
            EXPECT_EQ(listener.Requests()[0].body, "{\"kind\":\"saved\"}");
            continue;
        }
        EXPECT_FALSE(delivered) << c.what;
        ASSERT_EQ(notices.size(), 1u) << c.what << ": " << ::testing::PrintToString(notices);
        EXPECT_TRUE(notices[0].starts_with("web hook " + listener.Url("/in") + ": TLS: "))
            << notices[0];
        EXPECT_NE(notices[0].find(c.failure), std::string::npos) << notices[0];
        EXPECT_TRUE(listener.Requests().empty()) << c.what;
    }
}

TEST(WebHook, Base64IsThatOfRfc4648) {
    using namespace std::string_literals;
    const std::pair<std::string, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\x00"s, "/wA="},
    };
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(Base64(bytes), text) << text;
}

}  // namespace
}  // namespace talo::alerts
