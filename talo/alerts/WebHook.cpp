/*
 * Posts a JSON text to a web address and tries again where that may help. DeliverToHook runs the
 * tries and words the notices; each try is one PostJson call with its own io_context, resolver and
 * streams, so nothing is carried from one to the next. Within a try a coroutine (Exchange, then
 * Converse) resolves, connects, shakes hands, writes and reads, while PostJson drives it in short
 * slices on the calling thread. Errors travel as exceptions to the coroutine's completion handler,
 * where TellFailure turns them into a PostOutcome.
 */
#include "talo/alerts/WebHook.h"

#include <exception>
#include <iomanip>
#include <optional>
#include <sstream>

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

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
// Bounds how long `abandon` can go unnoticed while PostJson runs the io_context.
constexpr auto kSlice = std::chrono::milliseconds(100);

std::string SecondsText(std::chrono::milliseconds time) {
    std::ostringstream text;
    text << std::setprecision(6) << static_cast<double>(time.count()) / 1000.0 << " s";
    return text.str();
}

// Builds the whole HTTP/1.1 request before any connection is made.
http::request<http::string_body> PostRequest(const WebhookUrl& url, std::string_view body) {
    http::request<http::string_body> request{http::verb::post, url.target, 11};
    // A colon in the host can only mean an IPv6 address, which the Host header wants in brackets,
    // as in "[::1]:8080".
    const bool v6 = url.host.find(':') != std::string::npos;
    std::string host = v6 ? "[" + url.host + "]" : url.host;
    // The port is named only when it is not the scheme's own: 443 is left out for https but
    // written for plain http.
    if (url.port != (url.tls ? 443 : 80)) host += ":" + std::to_string(url.port);
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "talo");
    request.set(http::field::content_type, "application/json");
    if (!url.userInfo.empty()) {
        request.set(http::field::authorization, "Basic " + Base64(url.userInfo));
    }
    // Each try makes its own connection, so the server is asked to close it after the answer.
    request.keep_alive(false);
    request.body() = std::string(body);
    // Sets Content-Length from the body, so it must come after the body is in place.
    request.prepare_payload();
    return request;
}

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// The request written and the answer read, on a stream connected (and, for
// https, with its handshake done).
template <typename Stream>
asio::awaitable<void> Converse(Stream& stream, const http::request<http::string_body>& request,
                               PostOutcome& outcome) {
    co_await http::async_write(stream, request, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMostAnswerBytes);
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    // Set only once the whole answer is read: a connection that breaks halfway leaves no status
    // and counts as no answer.
    outcome.status = parser.get().result_int();
}

// Connects to the address's host; for https (`tls` not null) the handshake
// follows, the peer's certificate verified against the trusted ones and the
// host named.
asio::awaitable<void> Exchange(const WebhookUrl& url, tcp::resolver& resolver,
                               beast::tcp_stream& plain, TlsStream* tls,
                               const http::request<http::string_body>& request,
                               PostOutcome& outcome) {
    // The parameters are references held across each suspension, so what they refer to must
    // outlive the coroutine's run; PostJson keeps them as locals while it drives the io_context.
    const tcp::resolver::results_type endpoints =
        co_await resolver.async_resolve(url.host, std::to_string(url.port), asio::use_awaitable);
    if (tls == nullptr) {
        co_await plain.async_connect(endpoints, asio::use_awaitable);
        co_await Converse(plain, request, outcome);
        co_return;
    }
    // The TCP connection lies beneath the TLS layer and must stand before the handshake can start.
    co_await beast::get_lowest_layer(*tls).async_connect(endpoints, asio::use_awaitable);
    co_await tls->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    co_await Converse(*tls, request, outcome);
}

// The client's side of TLS: version 1.2 or later, the peer verified against
// `trustFile`'s certificates, else the system's store.
asio::ssl::context TlsContext(const std::string& trustFile) {
    asio::ssl::context context(asio::ssl::context::tls_client);
    // With the older protocols switched off, a server that offers nothing newer fails in the
    // handshake.
    context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1);
    if (trustFile.empty()) {
        context.set_default_verify_paths();
    } else {
        context.load_verify_file(trustFile);
    }
    // Without this a client finishes the handshake whatever certificate it is shown.
    context.set_verify_mode(asio::ssl::verify_peer);
    return context;
}

// The stream's check of the peer: its certificate must name the host (a name,
// or an address), and the server is told the name it is asked by (SNI).
void VerifyHost(TlsStream& stream, const std::string& host) {
    // Must run before the handshake: OpenSSL checks the host set here while it verifies the
    // certificate, and the SNI name goes out in the first message.
    SSL* ssl = stream.native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    boost::system::error_code error;
    // Parsed only to learn whether the host is an address. An address is matched against the
    // certificate's IP entries and sends no SNI, which carries names only.
    asio::ip::make_address(host, error);
    if (!error) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
        return;
    }
    // A wildcard may stand for a whole label, as in "*.host", but not for a part of one, as in
    // "w*.host".
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    SSL_set_tlsext_host_name(ssl, host.c_str());
}

// What went wrong, in a few words; whether another try may go better. A
// certificate that does not pass will not pass on the next try either.
void TellFailure(const boost::system::error_code& error, TlsStream* tls, PostOutcome& outcome) {
    // `transient` starts false, and the early returns leave it so; the paths that reach the end of
    // the function allow another try. A TLS error with a good verify result, such as a broken
    // handshake, is among those.
    if (error.category() == asio::error::get_ssl_category()) {
        const long verified = tls ? SSL_get_verify_result(tls->native_handle()) : X509_V_OK;
        outcome.failure = "TLS: " + error.message();
        if (verified != X509_V_OK) {
            outcome.failure += std::string(" (") + X509_verify_cert_error_string(verified) + ")";
            return;
        }
    } else if (error == asio::error::connection_refused) {
        // A refused connection may only mean that the server is starting again, so it falls
        // through to the retry.
        outcome.failure = "connection refused";
    } else if (error == asio::error::host_not_found) {
        // Only the resolver's definite answer ends here; a lookup that failed for the moment has
        // another code and takes the last branch.
        outcome.failure = "no such host";
        return;
    } else {
        outcome.failure = error.message();
    }
    outcome.transient = true;
}

}  // namespace

PostOutcome PostJson(const WebhookUrl& url, std::string_view body, std::chrono::milliseconds limit,
                     const std::atomic<bool>* abandon, const std::string& trustFile) {
    asio::io_context io;
    tcp::resolver resolver(io);
    beast::tcp_stream stream(io);
    PostOutcome outcome;
    std::optional<asio::ssl::context> context;
    std::optional<TlsStream> tls;
    if (url.tls) {
        // The certificates are read before any connection. A failure here leaves `transient`
        // false, so DeliverToHook does not try again.
        try {
            context.emplace(TlsContext(trustFile));
        } catch (const boost::system::system_error& error) {
            outcome.failure =
                "TLS: the trusted certificates cannot be read (" + std::string(error.what()) + ")";
            return outcome;
        }
        tls.emplace(io, *context);
        VerifyHost(*tls, url.host);
    }
    // Null for plain http, which is how Exchange and TellFailure tell the two cases apart.
    TlsStream* secured = tls ? &*tls : nullptr;
    const http::request<http::string_body> request = PostRequest(url, body);
    bool ended = false;
    // The coroutine only runs inside run_for below, on this same thread, so `ended` and `outcome`
    // need no lock.
    asio::co_spawn(io, Exchange(url, resolver, stream, secured, request, outcome),
                   [&](std::exception_ptr failure) {
                       ended = true;
                       // Without an exception Converse has already stored the status.
                       if (!failure) return;
                       try {
                           std::rethrow_exception(failure);
                       } catch (const boost::system::system_error& error) {
                           TellFailure(error.code(), secured, outcome);
                       } catch (const std::exception& error) {
                           outcome.failure = error.what();
                       }
                   });
    // In slices, so that a stop is heard while a hook keeps the station waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended && !io.stopped() && std::chrono::steady_clock::now() < deadline &&
           !(abandon && abandon->load())) {
        // The last slice is cut to what is left of the limit: with 30 ms to go it runs 30 ms, not
        // 100.
        io.run_for(std::min<std::chrono::steady_clock::duration>(
            kSlice, deadline - std::chrono::steady_clock::now()));
    }
    // Cancelling the lookup and closing the sockets makes the pending step finish with an error,
    // and the short run afterwards lets the coroutine unwind while its references still hold. A
    // socket never opened is closed without effect.
    if (!ended) {
        resolver.cancel();
        beast::error_code ignored;
        stream.socket().close(ignored);
        if (tls) beast::get_lowest_layer(*tls).socket().close(ignored);
        io.restart();
        io.run_for(kCancelGrace);
        // Written after the grace run, because the cancelled coroutine's handler has by then put
        // its own failure into `outcome`. A status that came in during the grace is dropped too.
        outcome.status.reset();
        outcome.failure = "no answer within " + SecondsText(limit) + " (TALO_WEBHOOK_TIMEOUT)";
        outcome.transient = true;
    }
    return outcome;
}

bool DeliverToHook(const WebhookUrl& url, std::string_view body, const HookPolicy& policy,
                   const StopAwareWait& wait, const NoticeSink& notice) {
    // The first try needs no wait before it: three waits make four tries.
    const std::size_t tries = policy.retryWaits.size() + 1;
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
        const PostOutcome outcome =
            PostJson(url, body, policy.limit, policy.abandon, policy.trustFile);
        if (outcome.Delivered()) return true;
        const std::string what =
            outcome.status
                ? "answered " + std::to_string(*outcome.status) + " " +
                      std::string(http::obsolete_reason(static_cast<http::status>(*outcome.status)))
                : outcome.failure;
        // True only while a wait is left, which also keeps `retryWaits[attempt]` within range
        // below. With four tries, attempt 3 is the last and gives false.
        const bool again = outcome.WorthRetry() && attempt + 1 < tries;
        // Only `shown` goes into a notice, as the full address may hold a secret.
        std::string line = "web hook " + url.shown + ": " + what + " (try " +
                           std::to_string(attempt + 1) + " of " + std::to_string(tries);
        line += again ? "; again in " + SecondsText(policy.retryWaits[attempt]) + ")"
                      : "); the event is not delivered to it";
        notice(line, platform::Priority::kWarning);
        if (!again) return false;
        // False means the station stops: the delivery is given up although tries are left.
        if (!wait(policy.retryWaits[attempt])) {
            notice("web hook " + url.shown + ": not tried again, the station stops",
                   platform::Priority::kWarning);
            return false;
        }
    }
    return false;
}

// Takes three bytes at a time as 24 bits and writes them as four digits of 6 bits; empty input
// gives empty text.
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes count as zero. The cast matters for bytes from 0x80 up: a negative
            // char would spread ones over the bytes already in `group`.
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // A group of n bytes gives n + 1 digits and is filled up with '='. "M" (0x4D) makes
            // 0x4D0000, whose first two digits are 19 and 16, so the text is "TQ==".
            text += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return text;
}

}  // namespace talo::alerts
