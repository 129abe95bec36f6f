/*
 * Serves HTTP, or HTTPS when given a certificate, on the loopback address, keeps each complete
 * request for the caller to inspect and answers with one fixed status. A single thread runs Serve,
 * taking one connection at a time through accept, optional TLS handshake, ReadRequest and answer.
 * That thread shares the requests and the handshake count with callers under lock_. With
 * kNeverAnswer, connections stay open unanswered until the destructor, which joins the thread
 * before it releases them.
 */
#include "HookListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace test_support {

namespace {

// Bounds how long an idle Serve goes without looking at stopping_, and so how long the
// destructor's join waits when no client is being served.
constexpr int kPollSlice_ms = 50;
// Applies to each receive, not to a whole request; the handshake's reads fall under it too.
constexpr std::chrono::seconds kReadLimit{5};

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads one request through `read` (header, then Content-Length bytes of
// body); false when the client goes or takes too long.
bool ReadRequest(const std::function<long(char*, std::size_t)>& read, HookRequest& request) {
    std::string bytes;
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    // Until the header has ended only the first test counts, which keeps npos out of the sum.
    // Afterwards the 4 is the blank line's CRLFs: a header ending at 120 with a Content-Length of
    // 30 needs 154 bytes.
    while (headerEnd == std::string::npos || bytes.size() < headerEnd + 4 + length) {
        char buffer[4096];
        const long got = read(buffer, sizeof buffer);
        if (got <= 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (headerEnd != std::string::npos) continue;
        // Searches everything received so far, so a separator split between two reads is still
        // found.
        headerEnd = bytes.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        std::size_t at = bytes.find("\r\n");
        request.requestLine = bytes.substr(0, at);
        // `at` stands on the CRLF before the next field line. The last line ends at headerEnd,
        // which ends the loop; a header without fields never enters it.
        while (at < headerEnd) {
            const std::size_t next = bytes.find("\r\n", at + 2);
            const std::string line = bytes.substr(at + 2, next - at - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                // Lower-cased names make lookups independent of the client's spelling; of a
                // repeated field the last value stays.
                request.fields[Lower(line.substr(0, colon))] = value;
            }
            at = next;
        }
        if (const auto field = request.fields.find("content-length");
            field != request.fields.end()) {
            length = std::strtoul(field->second.c_str(), nullptr, 10);
        }
    }
    // Without a Content-Length the body is empty; bytes received beyond the length are dropped.
    request.body = bytes.substr(headerEnd + 4, length);
    return true;
}

}  // namespace

HookListener::HookListener(int status, const std::string& certificateFile,
                           const std::string& keyFile)
    : status_(status) {
    if (!certificateFile.empty()) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr ||
            SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the hook listener cannot use " + certificateFile);
        }
        tls_ = context;
    }
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname reads it back for Url.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listening_, 16) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the hook listener cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // Started last, because Serve uses the listening socket and tls_ as soon as it runs.
    thread_ = std::thread([this] { Serve(); });
}

// The join must come first: Serve changes held_ and heldTls_ without the lock.
HookListener::~HookListener() {
    stopping_ = true;
    thread_.join();
    for (void* ssl : heldTls_) SSL_free(static_cast<SSL*>(ssl));
    for (int fd : held_) ::close(fd);
    ::close(listening_);
    if (tls_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::size_t HookListener::HandshakesFailed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return handshakesFailed_;
}

std::string HookListener::Url(const std::string& path) const {
    return (tls_ != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
           path;
}

std::vector<HookRequest> HookListener::Requests() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

// Looks every 20 ms. On timeout it returns what has come, possibly fewer than `count`, so callers
// must check the size.
std::vector<HookRequest> HookListener::AwaitRequests(std::size_t count,
                                                     std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Requests().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Requests();
}

void HookListener::Serve() {
    while (!stopping_) {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, kPollSlice_ms) <= 0) continue;
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A client that sends nothing is not waited for long.
        const timeval limit{std::chrono::seconds(kReadLimit).count(), 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* ssl = nullptr;
        if (tls_ != nullptr) {
            ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ::close(fd);
                const std::lock_guard<std::mutex> hold(lock_);
                ++handshakesFailed_;
                continue;
            }
        }
        // Gives both transports one contract for ReadRequest: a positive byte count, or zero or
        // less on close, error or timeout.
        const auto read = [fd, ssl](char* buffer, std::size_t size) -> long {
            if (ssl != nullptr) return SSL_read(ssl, buffer, static_cast<int>(size));
            return ::recv(fd, buffer, size, 0);
        };
        HookRequest request;
        if (ReadRequest(read, request)) {
            // Stored before the answer goes out, so a client that has its answer can already find
            // its request in Requests(). An incomplete request is not stored, yet its connection
            // is still answered or held.
            const std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        if (status_ == kNeverAnswer) {
            held_.push_back(fd);
            if (ssl != nullptr) heldTls_.push_back(ssl);
            continue;
        }
        // The Content-Length of 2 is the size of "ok"; change them together.
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                   " Test\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        if (ssl != nullptr) {
            SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
            SSL_shutdown(ssl);
            SSL_free(ssl);
        } else {
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
}

}  // namespace test_support
