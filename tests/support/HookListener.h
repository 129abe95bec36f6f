#pragma once
// A web hook's far end for the tests: a listener on 127.0.0.1 on a thread of
// its own that takes each POST (its request line, fields and body) and
// answers it with the status it is told, or holds the connection without a
// word. Plain sockets, or TLS (OpenSSL) with a certificate and key of the
// test's; it stops when destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct HookRequest {
    std::string requestLine;                    // "POST /path HTTP/1.1"
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
};

class HookListener {
  public:
    static constexpr int kNeverAnswer = 0;

    // Listens on a free port of 127.0.0.1; each request is answered `status`
    // (kNeverAnswer: never). With a certificate and key (PEM files) it
    // speaks TLS: Url() is https then.
    explicit HookListener(int status = 200, const std::string& certificateFile = "",
                          const std::string& keyFile = "");
    ~HookListener();
    HookListener(const HookListener&) = delete;
    HookListener& operator=(const HookListener&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string Url(const std::string& path = "/hook") const;
    // Connections whose TLS handshake failed (the client refused the certificate).
    std::size_t HandshakesFailed() const;
    // The requests taken so far, in order.
    std::vector<HookRequest> Requests() const;
    // Waits up to `timeout` for `count` requests in all; the requests taken.
    std::vector<HookRequest> AwaitRequests(std::size_t count,
                                           std::chrono::milliseconds timeout) const;

  private:
    void Serve();

    int status_;
    void* tls_ = nullptr;  // the server's SSL_CTX, when it speaks TLS
    int listening_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<HookRequest> requests_;
    std::size_t handshakesFailed_ = 0;
    std::vector<int> held_;       // connections never answered, closed at the end
    std::vector<void*> heldTls_;  // their SSL objects
    std::thread thread_;
};

}  // namespace test_support
