#include "talo/alerts/WebHook.h"

#include <exception>
#include <iomanip>
#include <sstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace talo::alerts {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// An answer's body is read to its end but kept no further than this.
constexpr std::size_t kMostAnswerBytes = 64 * 1024;
// After a try's limit, the time its cancelled steps get to end.
constexpr auto kCancelGrace = std::chrono::milliseconds(500);
constexpr auto kSlice = std::chrono::milliseconds(100);

std::string SecondsText(std::chrono::milliseconds time) {
    std::ostringstream text;
    text << std::setprecision(6) << static_cast<double>(time.count()) / 1000.0 << " s";
    return text.str();
}

http::request<http::string_body> PostRequest(const WebhookUrl& url, std::string_view body) {
    http::request<http::string_body> request{http::verb::post, url.target, 11};
    const bool v6 = url.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + url.host + "]" : url.host;
    if (url.port != 80) host += ":" + std::to_string(url.port);
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "talo");
    request.set(http::field::content_type, "application/json");
    if (!url.userInfo.empty()) {
        request.set(http::field::authorization, "Basic " + Base64(url.userInfo));
    }
    request.keep_alive(false);
    request.body() = std::string(body);
    request.prepare_payload();
    return request;
}

asio::awaitable<void> Exchange(const WebhookUrl& url, tcp::resolver& resolver,
                               beast::tcp_stream& stream,
                               const http::request<http::string_body>& request,
                               PostOutcome& outcome) {
    const tcp::resolver::results_type endpoints =
        co_await resolver.async_resolve(url.host, std::to_string(url.port), asio::use_awaitable);
    co_await stream.async_connect(endpoints, asio::use_awaitable);
    co_await http::async_write(stream, request, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMostAnswerBytes);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    outcome.status = parser.get().result_int();
}

// What went wrong, in a few words; whether another try may go better.
void TellFailure(const boost::system::error_code& error, PostOutcome& outcome) {
    if (error == asio::error::connection_refused) {
        outcome.failure = "connection refused";
    } else if (error == asio::error::host_not_found) {
        outcome.failure = "no such host";
        return;
    } else {
        outcome.failure = error.message();
    }
    outcome.transient = true;
}

}  // namespace

PostOutcome PostJson(const WebhookUrl& url, std::string_view body, std::chrono::milliseconds limit,
                     const std::atomic<bool>* abandon) {
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    const http::request<http::string_body> request = PostRequest(url, body);
    PostOutcome outcome;
    bool ended = false;
    asio::co_spawn(io, Exchange(url, resolver, stream, request, outcome),
                   [&](std::exception_ptr failure) {
                       ended = true;
                       if (!failure) return;
                       try {
                           std::rethrow_exception(failure);
                       } catch (const boost::system::system_error& error) {
                           TellFailure(error.code(), outcome);
                       } catch (const std::exception& error) {
                           outcome.failure = error.what();
                       }
                   });
    // In slices, so that a stop is heard while a hook keeps the station waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended && !io.stopped() && std::chrono::steady_clock::now() < deadline &&
           !(abandon && abandon->load())) {
        io.run_for(std::min<std::chrono::steady_clock::duration>(
            kSlice, deadline - std::chrono::steady_clock::now()));
    }
    if (!ended) {
        resolver.cancel();
        beast::error_code ignored;
        stream.socket().close(ignored);
        io.restart();
        io.run_for(kCancelGrace);
        outcome.status.reset();
        outcome.failure = "no answer within " + SecondsText(limit) + " (TALO_WEBHOOK_TIMEOUT)";
        outcome.transient = true;
    }
    return outcome;
}

bool DeliverToHook(const WebhookUrl& url, std::string_view body, const HookPolicy& policy,
                   const StopAwareWait& wait, const NoticeSink& notice) {
    const std::size_t tries = policy.retryWaits.size() + 1;
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
        const PostOutcome outcome = PostJson(url, body, policy.limit, policy.abandon);
        if (outcome.Delivered()) return true;
        const std::string what =
            outcome.status
                ? "answered " + std::to_string(*outcome.status) + " " +
                      std::string(http::obsolete_reason(static_cast<http::status>(*outcome.status)))
                : outcome.failure;
        const bool again = outcome.WorthRetry() && attempt + 1 < tries;
        std::string line = "web hook " + url.shown + ": " + what + " (try " +
                           std::to_string(attempt + 1) + " of " + std::to_string(tries);
        line += again ? "; again in " + SecondsText(policy.retryWaits[attempt]) + ")"
                      : "); the event is not delivered to it";
        notice(line, platform::Priority::kWarning);
        if (!again || !wait(policy.retryWaits[attempt])) return false;
    }
    return false;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            text += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

}  // namespace talo::alerts
