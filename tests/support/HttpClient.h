#pragma once
// A plain HTTP/1.1 client for the tests of the web monitor: raw bytes to a
// port of this machine, the answer read until the server closes (or the
// timeout), so that tests can send what no browser would.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace test_support {

struct HttpReply {
    int status = 0;                             // 0: no answer
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
    bool closed = false;  // the server closed the connection within the timeout
};

// Connects to 127.0.0.1:port, sends `request` as it stands and reads the answer.
HttpReply SendRaw(std::uint16_t port, const std::string& request,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
// GET (or another method) of `target`, with Connection: close.
HttpReply Get(std::uint16_t port, const std::string& target, const std::string& method = "GET");
// A GET of `target` from the loopback address `from` (127.0.0.2: the
// server sees that address, on this machine all the same).
HttpReply GetFrom(const std::string& from, std::uint16_t port, const std::string& target);
// A socket connected to 127.0.0.1:port from the loopback address `from`; -1
// when the connection fails.
int ConnectFrom(const std::string& from, std::uint16_t port);
// A port that was free a moment ago (bound to 0 and let go).
std::uint16_t FreePort();

// An event stream's client: sends a GET of `target` to 127.0.0.1:port, then
// reads as it is told; its receive buffer small when `small` (so that the
// server's writes to it wait when it reads nothing).
class StreamReader {
  public:
    StreamReader(std::uint16_t port, const std::string& target, bool small = false);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    // Reads until `text` has come (true), or the server closed, or `time` passed.
    bool ReadUntil(const std::string& text,
                   std::chrono::milliseconds time = std::chrono::seconds(5));
    // Whether the server closed the stream within `time`, reading what comes.
    bool ClosedWithin(std::chrono::milliseconds time);
    // Everything read so far, the answer's header with it.
    const std::string& Read() const { return read_; }

  private:
    int fd_;
    std::string read_;
    bool closed_ = false;
};

}  // namespace test_support
