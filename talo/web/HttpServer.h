#pragma once
// The web monitor's HTTP server: Boost.Beast on Boost.Asio, on a thread of
// its own, never in the station's loop. It answers GET and HEAD, and POST
// where a handler of posts takes the target (any other method: 405), one
// request at a time on each connection, through a handler that turns a
// target into an answer.
//
// Everything a client can make it hold is bounded: the connections
// (mostConnections; one more is answered 503 and closed), a request's
// header (mostHeaderBytes: 431) and body (none is read but a post's, up to
// its handler's most bytes: 413), the time to
// send a request and the time to take an answer, the time a connection may
// sit idle, and what an answer holds: a file is sent from disk in pieces of
// 4 kB as the client takes them (SentFile), never read whole, and a streamed
// answer in pieces of 64 kB as the client takes them. An event stream
// (text/event-stream) stays open and is sent each published message; the
// streams open and what each holds unsent are bounded. Stop closes every
// connection, so the station ends cleanly with browsers connected.
//
// Who may connect is decided as a client connects (network/Admission.h): a
// client refused is closed before a byte of it is read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AddressList.h"
#include "platform/Endpoint.h"

namespace talo::web {

struct HttpLimits {
    // A browser keeps a few connections open (up to 6): room for some 50 of them.
    std::size_t mostConnections = 256;
    std::size_t mostHeaderBytes = 16 * 1024;
    std::chrono::milliseconds requestTimeout{10'000};  // to send a whole request
    std::chrono::milliseconds answerTimeout{30'000};   // to take a whole answer
    std::chrono::milliseconds idleTimeout{15'000};     // between requests
    // Event streams open at once (one more is answered 503), what each may
    // hold of messages it has not taken (more: it is closed, and its browser
    // asks again), and how often an idle stream hears a comment, so that a
    // browser gone away is noticed and proxies keep the stream open.
    std::size_t mostListeners = 32;
    std::size_t mostQueuedBytes = 256 * 1024;
    std::chrono::milliseconds heartbeat{15'000};
};

// A file an answer sends from disk, opened when the answer is made. Its
// length is the file's when the answer starts: a file that grows meanwhile
// (today's day file) is sent as long as it was then, and one replaced
// meanwhile (a save's rename) is sent as the file that was opened.
class SentFile {
  public:
    // The plain file at `path` opened for reading, a link at its end not
    // followed; nothing when it cannot be opened or is no plain file.
    static std::optional<SentFile> Open(const std::filesystem::path& path);
    ~SentFile();
    SentFile(SentFile&& other) noexcept;
    SentFile& operator=(SentFile&& other) noexcept;

    // Its size when it was opened.
    std::uintmax_t Bytes() const { return bytes_; }
    // The open descriptor, the object's own.
    int Descriptor() const { return fd_; }
    // Gives the descriptor up to the caller, who closes it.
    int Release();

  private:
    SentFile(int fd, std::uintmax_t bytes) : fd_(fd), bytes_(bytes) {}
    int fd_ = -1;
    std::uintmax_t bytes_ = 0;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::optional<SentFile> file;  // when set, the body: the file, sent from disk
    // When set (and no file), the body: `streamBytes` bytes that `stream`
    // puts into `buffer` piece by piece as the client takes them, returning
    // how many (0 at the end; an answer that ends short closes the connection).
    std::function<std::size_t(char* buffer, std::size_t room)> stream;
    std::uint64_t streamBytes = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // further fields
    // When set (and no file or stream), an event stream (server-sent events):
    // the header and `body`, then every message Publish sends, until either
    // end closes it. A HEAD has the header only.
    bool eventStream = false;
};

// A one-line text answer: the status and the line (with a line end).
HttpAnswer TextAnswer(int status, std::string line);

// Called on the server's thread with the request target of a GET or HEAD.
using HttpHandler = std::function<HttpAnswer(const std::string& target)>;
// Called on the server's thread with the target and body of a POST.
using HttpPostHandler = std::function<HttpAnswer(const std::string& target, std::string body)>;

// The server cannot listen (a bad host, a port in use): says which and why.
struct HttpServerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HttpServer {
  public:
    // Listens at once (HttpServerError when it cannot); serves from Start.
    // `setting` names the setting in the messages ("TALO_HTTP"); `allow` is
    // TALO_ALLOW's list (none: loopback and this host's networks).
    HttpServer(const platform::Endpoint& endpoint, HttpLimits limits, HttpHandler handler,
               std::string setting = "TALO_HTTP",
               std::optional<platform::AddressList> allow = std::nullopt);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // POSTs to a target that `takes` are read, their body up to
    // `mostBodyBytes`, and handed to `handler`; called before Start.
    void TakePosts(std::function<bool(std::string_view target)> takes, HttpPostHandler handler,
                   std::size_t mostBodyBytes);
    // Runs `task` on the server's thread every `period`, from Start on; called before Start.
    void Every(std::chrono::milliseconds period, std::function<void()> task);
    // The port listened on (the free one found for port 0).
    std::uint16_t Port() const;
    // Says who may connect, when that is news, and starts the thread.
    void Start();
    // Closes the listening socket and every connection, and joins the thread.
    void Stop();
    // Connections open now.
    std::size_t Connections() const;
    // Requests answered so far.
    std::uint64_t Requests() const;
    // Sends `message` (whole server-sent events, each ending in a blank line)
    // to every event stream open; any thread. It never waits for a client:
    // a stream that cannot take it within its bound is closed.
    void Publish(std::string message);
    // Event streams open now.
    std::size_t Listeners() const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace talo::web
