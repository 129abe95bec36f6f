// The web monitor's HTTP server against requests no browser sends: junk
// methods, bodies, over-long addresses and headers, too many connections,
// clients that send nothing; and a stop with connections open.

#include "talo/web/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using talo::web::HttpAnswer;
using talo::web::HttpLimits;
using talo::web::HttpServer;
using talo::web::SentFile;
using test_support::Get;
using test_support::SendRaw;
using test_support::StreamReader;

// Port 0 lets the system choose a free port, so tests do not compete for a fixed one; Port() tells
// which it was.
platform::Endpoint AnyPort() {
    return platform::Endpoint{"127.0.0.1", 0};
}

// TextAnswer ends the text with a newline, so the target "/a" comes back as three bytes. The
// lengths and bodies expected below count it.
HttpAnswer Echo(const std::string& target) {
    return talo::web::TextAnswer(200, target);
}

// A connection that stays open, sending nothing.
class IdleConnection {
  public:
    // A connect can succeed as soon as the system has queued the connection, before the server has
    // accepted it. Tests that need it counted therefore wait on Connections() rather than on
    // Connected().
    explicit IdleConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdleConnection() { ::close(fd_); }
    // Not copyable, since two owners of one descriptor would close it twice, and the second close
    // could hit a descriptor opened since.
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;
    bool Connected() const { return connected_; }
    // Whether the server has closed it (a read finds the end).
    bool ClosedWithin(std::chrono::milliseconds time) const {
        timeval limit{0, static_cast<suseconds_t>(time.count() * 1000)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte;
        // recv returns 0 at an orderly end of the stream. An error gives -1, so a reset connection
        // is not taken for a closed one.
        return ::recv(fd_, &byte, 1, 0) == 0;
    }

  private:
    int fd_;
    bool connected_ = false;
};

// A client that sends a request and reads the answer when told, a little at
// a time: its receive buffer is small, so that the server's writes wait.
class SlowReader {
  public:
    SlowReader(std::uint16_t port, const std::string& request)
        : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // Set before connect, because the window offered to the server is settled when the
        // connection is made.
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // This bounds each single recv, not the whole read: a server that keeps sending a little
        // at a time keeps ReadUntil going.
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If the connect fails nothing is sent, and ReadUntil later returns an empty text, which
        // the caller has to check.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        }
    }
    ~SlowReader() { ::close(fd_); }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;
    // Reads until `bytes` have come in all, or the server closed, or 5 s passed.
    const std::string& ReadUntil(std::size_t bytes) {
        char buffer[65536];
        // The count runs over all calls, as read_ is kept between them: after ReadUntil(1) a
        // larger number carries on from there. One recv may bring up to 64 KiB, so more than was
        // asked can be held. npos reads to the end of the connection.
        while (read_.size() < bytes) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            read_.append(buffer, static_cast<std::size_t>(n));
        }
        // A reference to the growing member, so a caller that wants the text as it is now must
        // copy it.
        return read_;
    }

  private:
    int fd_;
    std::string read_;
};

// On "/events" the body is the first thing sent and the connection stays open for what is
// published later. A line that starts with a colon is a comment in the event stream format, which
// browsers skip. Other targets get an ordinary 404.
HttpAnswer EventStream(const std::string& target) {
    if (target != "/events") return talo::web::TextAnswer(404, "no");
    HttpAnswer answer;
    answer.eventStream = true;
    answer.contentType = "text/event-stream";
    answer.body = ": hello\n\n";
    return answer;
}

// Waits for a state the server reaches in its own time: up to 200 sleeps of 5 ms, about a second,
// and then one last look. The condition may run many times, so it must have no side effects.
template <typename Condition>
bool Eventually(Condition condition) {
    for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(5ms);
    return condition();
}

TEST(HttpServerTest, AnswersGetAndHeadAndRefusesTheRest) {
    HttpServer server(AnyPort(), HttpLimits{}, Echo);
    server.Start();
    const auto get = Get(server.Port(), "/api/station?x=1");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "/api/station?x=1\n");
    EXPECT_EQ(get.fields.at("x-content-type-options"), "nosniff");

    const auto head = Get(server.Port(), "/a", "HEAD");
    EXPECT_EQ(head.status, 200);
    // "/a" and its newline are 3 bytes: HEAD announces the length GET would have, and sends none
    // of them.
    EXPECT_EQ(head.fields.at("content-length"), "3");
    EXPECT_EQ(head.body, "");

    // BREW is no standard method, but it is well formed as one, so it is refused like the others
    // with 405 and not as a bad request.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "BREW"}) {
        auto refused = Get(server.Port(), "/", method);
        EXPECT_EQ(refused.status, 405) << method;
        EXPECT_EQ(refused.fields["allow"], "GET, HEAD") << method;
    }
    // A GET that announces a body is refused for the body, even a small one of 5 bytes.
    const auto withBody =
        SendRaw(server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(withBody.status, 413);
    // Bytes that form no request line get 400, and the connection is closed instead of being kept
    // for a next request.
    const auto junk = SendRaw(server.Port(), "\x01\x02 nonsense\r\n\r\n");
    EXPECT_EQ(junk.status, 400);
    EXPECT_TRUE(junk.closed);
}

TEST(HttpServerTest, BoundsHeadersConnectionsAndTime) {
    HttpLimits limits;
    limits.mostConnections = 3;
    limits.mostHeaderBytes = 4096;
    limits.requestTimeout = 300ms;
    limits.idleTimeout = 300ms;
    HttpServer server(AnyPort(), limits, Echo);
    server.Start();

    // The address alone has 8000 characters, about twice the 4096 bytes allowed for the header.
    const auto huge =
        SendRaw(server.Port(), "GET /" + std::string(8000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(huge.status, 431);
    EXPECT_TRUE(huge.closed);

    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<IdleConnection>(server.Port()));
    // The three must be counted before the next request goes out; otherwise that request could
    // take the last place and be served.
    ASSERT_TRUE(Eventually([&] { return server.Connections() == 3; }));
    const auto busy = Get(server.Port(), "/");
    // The fourth client is told it is too many rather than left waiting, and is closed so that it
    // takes up no place.
    EXPECT_EQ(busy.status, 503);
    EXPECT_TRUE(busy.closed);

    // A client that sends nothing is closed after the request timeout,
    // and its place is free again.
    EXPECT_TRUE(idle.front()->ClosedWithin(2000ms));
    // All three were opened together and sent nothing, so the others run out of time as well, not
    // just the one looked at.
    ASSERT_TRUE(Eventually([&] { return server.Connections() == 0; }));
    EXPECT_EQ(Get(server.Port(), "/").status, 200);
}

TEST(HttpServerTest, KeepsAConnectionForTheNextRequest) {
    HttpServer server(AnyPort(), HttpLimits{}, Echo);
    server.Start();
    // Both requests go out in one write, so the server must keep the bytes of the second while it
    // answers the first. "Connection: close" on the second lets the connection end once both are
    // answered.
    const auto two = SendRaw(server.Port(),
                             "GET /first HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /second HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(two.status, 200);
    EXPECT_NE(two.body.find("/first"), std::string::npos);
    EXPECT_TRUE(two.closed);
    // The reply is parsed as the first answer, so the server's own count is what shows the second
    // request was taken.
    EXPECT_EQ(server.Requests(), 2u);
}

TEST(HttpServerTest, StopsWithBrowsersConnectedAndFreesThePort) {
    // Declared outside the block because it is needed after the server is gone.
    std::uint16_t port = 0;
    {
        HttpServer server(AnyPort(), HttpLimits{}, Echo);
        // The port is known before Start, as the constructor already listens.
        port = server.Port();
        server.Start();
        IdleConnection first(port), second(port);
        ASSERT_TRUE(first.Connected());
        // Waits until the server has both connections in hand, so that Stop meets open ones and
        // not some still in the queue.
        ASSERT_TRUE(Eventually([&] { return server.Connections() == 2; }));
        const auto before = std::chrono::steady_clock::now();
        server.Stop();
        // The clients are still open and silent at this point, so Stop must close them itself and
        // not wait for them to leave.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
        EXPECT_TRUE(first.ClosedWithin(1000ms));
        server.Stop();  // twice is harmless
    }
    // The port can be listened on again at once.
    HttpServer again({"127.0.0.1", port}, HttpLimits{}, Echo);
    EXPECT_EQ(again.Port(), port);
}

TEST(HttpServerTest, APortInUseOrABadHostIsSaidPlainly) {
    // Neither server is started in this test: a port in use or an unknown host is reported by the
    // constructor, as HttpServerError.
    HttpServer first(AnyPort(), HttpLimits{}, Echo);
    try {
        HttpServer second({"127.0.0.1", first.Port()}, HttpLimits{}, Echo);
        FAIL() << "a second server listened on the same port";
    } catch (const talo::web::HttpServerError& error) {
        // The message has to name the setting and the address, and below also the remedy, since it
        // is what the person starting the program gets to read.
        EXPECT_NE(std::string(error.what()).find("TALO_HTTP: cannot listen at 127.0.0.1:"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("choose another port"), std::string::npos);
    }
    // Names under .invalid are reserved and never resolve, so this fails on any network.
    EXPECT_THROW(HttpServer({"no-such-host.invalid", 0}, HttpLimits{}, Echo),
                 talo::web::HttpServerError);
}

TEST(HttpServerTest, AHandlerThatFailsGivesA500AndTheServerGoesOn) {
    HttpServer server(AnyPort(), HttpLimits{}, [](const std::string& target) -> HttpAnswer {
        if (target == "/fail") throw std::runtime_error("broken");
        return talo::web::TextAnswer(200, "ok");
    });
    server.Start();
    // An exception thrown by the handler is turned into an answer for that one request. The next
    // line shows that it neither ends the server nor spoils later requests.
    EXPECT_EQ(Get(server.Port(), "/fail").status, 500);
    EXPECT_EQ(Get(server.Port(), "/").status, 200);
}

// A file answer goes out from disk as long as the file was when the answer
// started, however the file grows while a slow client takes it; HEAD tells
// its length; the connection then takes the next request.
TEST(HttpServerTest, SendsAFileFromDiskAsLongAsItWasWhenTheAnswerStarted) {
    test_support::TemporaryFolder folder("talo-http-file");
    const std::filesystem::path file = folder.Path() / "day";
    // 16 MiB is far more than the client's small receive buffer takes, so the server is still in
    // the middle of the answer when the file grows.
    std::string bytes(16 << 20, '\0');
    // The pattern repeats every 23 bytes, which divides no power-of-two block size, so a block
    // sent twice, skipped or shifted would not match.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    test_support::WriteFile(file, bytes);
    HttpServer server(AnyPort(), HttpLimits{}, [&](const std::string& target) -> HttpAnswer {
        if (target != "/day") return talo::web::TextAnswer(200, "next");
        HttpAnswer answer;
        // The file is opened anew for each request, so the HEAD and the GET each take the length
        // it has at that moment.
        answer.file = SentFile::Open(file);
        return answer;
    });
    server.Start();

    auto head = Get(server.Port(), "/day", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.fields["content-length"], std::to_string(bytes.size()));
    EXPECT_EQ(head.body, "");

    // The second request is already waiting behind the first. If the file's answer were a byte too
    // long or too short, the next answer would not begin where the test looks for it.
    SlowReader reader(server.Port(),
                      "GET /day HTTP/1.1\r\nHost: x\r\n\r\n"
                      "GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // One byte received proves that the answer has started and its length is fixed; the file may
    // grow only after that.
    const std::string start = reader.ReadUntil(1);
    ASSERT_FALSE(start.empty()) << "no answer";
    {
        // The letters used above run from a to w, so an added X that slipped into the answer could
        // not pass for the file's own bytes.
        std::ofstream grow(file, std::ios::binary | std::ios::app);
        grow << std::string(1 << 20, 'X');
    }
    // Reads until the server closes, which "Connection: close" on the second request brings about.
    const std::string& read = reader.ReadUntil(std::string::npos);
    const std::size_t body = read.find("\r\n\r\n") + 4;
    // When the blank line is missing, find gives npos, and adding 4 wraps round to 3. The check
    // therefore compares with the same wrapped value.
    ASSERT_NE(body, std::string::npos + 4) << read.substr(0, 200);
    EXPECT_NE(read.substr(0, body).find("Content-Length: " + std::to_string(bytes.size())),
              std::string::npos)
        << read.substr(0, body);
    // Must stop the test if it fails, because substr below throws when its start lies beyond the
    // end of the text.
    ASSERT_GE(read.size(), body + bytes.size());
    EXPECT_TRUE(read.compare(body, bytes.size(), bytes) == 0) << "the file's bytes, as they were";
    const std::string after = read.substr(body + bytes.size());
    // Searching backwards from position 0 can match only at the start, so this says that the next
    // answer follows the file's last byte directly.
    EXPECT_EQ(after.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << after.substr(0, 200);
    EXPECT_TRUE(after.ends_with("\r\n\r\nnext\n")) << after.substr(0, 200);
}

// Only a plain file is opened to be sent, and nothing that is not one holds
// the server up: a named pipe nobody writes to is refused at once.
TEST(HttpServerTest, SendsOnlyPlainFiles) {
    test_support::TemporaryFolder folder("talo-http-file");
    const std::filesystem::path root = folder.Path();
    test_support::WriteFile(root / "plain", "bytes");
    std::filesystem::create_directory(root / "folder");
    // The link leads to a plain file that would itself be sent, so its refusal shows that links
    // are not followed.
    std::filesystem::create_symlink(root / "plain", root / "link");
    // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
    // here, so an Open that waited would hang the test.
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        bool sent;
    };
    for (const Case& c : {Case{"plain", true}, Case{"folder", false}, Case{"link", false},
                          Case{"pipe", false}, Case{"missing", false}}) {
        const std::optional<SentFile> file = SentFile::Open(root / c.name);
        EXPECT_EQ(file.has_value(), c.sent) << c.name;
        if (file) {
            EXPECT_EQ(file->Bytes(), 5u) << c.name;
        }
    }
}

// Who may connect is decided at connect: a browser whose address the list
// lacks is closed before a byte is read, with a notice; one listed is served.
TEST(HttpServer, OnlyTheAddressesListedAreServed) {
    // The addresses are all on the loopback network, and the client binds to "from" so that the
    // server sees that one. The middle case shows that the list decides, not some fixed address.
    struct Case {
        const char* allow;
        const char* from;
        bool served;
    };
    for (const Case c :
         {Case{"127.0.0.2", "127.0.0.1", false}, Case{"127.0.0.2", "127.0.0.2", true},
          Case{"127.0.0.1", "127.0.0.1", true}}) {
        std::string bad;
        HttpServer server(AnyPort(), HttpLimits{}, Echo, "TALO_HTTP",
                          platform::ParseAddressList(c.allow, bad));
        // Capture begins before Start so that the notice of who is let in, checked below, is
        // caught too.
        testing::internal::CaptureStderr();
        server.Start();
        const test_support::HttpReply reply = test_support::GetFrom(c.from, server.Port(), "/a");
        // Stopped before the capture is read, so that the server has finished with the connection
        // and its notices are complete.
        server.Stop();
        const std::string notices = testing::internal::GetCapturedStderr();
        if (c.served) {
            EXPECT_EQ(reply.status, 200) << c.allow << " " << c.from;
            EXPECT_EQ(reply.body, "/a\n");
        } else {
            // Status 0 means that no answer came at all: the refused client gets neither an error
            // page nor a header.
            EXPECT_EQ(reply.status, 0) << c.allow << " " << c.from;
            EXPECT_TRUE(reply.closed);
            EXPECT_EQ(reply.body, "");
        }
        EXPECT_NE(notices.find("web monitor: lets in only " + std::string(c.allow)),
                  std::string::npos)
            << notices;
        // Found and served must be opposites: the notice of a refusal has to appear for a refused
        // client and must not for one that was served.
        EXPECT_EQ(notices.find("web monitor: refused a connection from " + std::string(c.from) +
                               ": not in TALO_ALLOW") != std::string::npos,
                  !c.served)
            << notices;
    }
}

}  // namespace

namespace talo::web {
namespace {

// A streamed answer of 300 kB arrives whole, in its pieces, with its length;
// a post the server takes is read with its body, one it does not is 405,
// and a GET still takes no body.
TEST(HttpServerStreamTest, StreamsAnAnswerInPiecesAndTakesThePostsItIsToldOf) {
    HttpServer server(AnyPort(), HttpLimits{}, [](const std::string&) {
        HttpAnswer answer;
        answer.streamBytes = 300'000;
        // The count must outlive the handler, which returns before the stream is read, and be
        // shared by any copies of the lambda. It is made anew for each request, so each answer
        // starts from its first byte.
        auto sent = std::make_shared<std::uint64_t>(0);
        answer.stream = [sent](char* buffer, std::size_t room) {
            // Takes the room offered or what is left, whichever is less. Once all 300,000 bytes
            // are out this gives 0, which marks the end of the stream.
            const std::size_t take = std::min<std::uint64_t>(room, 300'000 - *sent);
            for (std::size_t i = 0; i < take; ++i)
                buffer[i] = static_cast<char>('a' + (*sent + i) % 26);
            *sent += take;
            return take;
        };
        return answer;
    });
    // Told before Start which targets take a post, how to answer one, and the most bytes its body
    // may have: 1000 here, so 5 pass and 5000 are refused with 413.
    server.TakePosts([](std::string_view target) { return target == "/post"; },
                     [](const std::string& target, std::string body) {
                         return TextAnswer(200, target + " took " + std::to_string(body.size()));
                     },
                     1000);
    server.Start();
    const auto streamed = test_support::Get(server.Port(), "/stream");
    ASSERT_EQ(streamed.status, 200);
    ASSERT_EQ(streamed.body.size(), 300'000u);
    EXPECT_EQ(streamed.fields.at("content-length"), "300000");
    // 4999 leaves 7 when divided by 26, so each sample expects another letter and the samples go
    // through the whole alphabet. A piece lost or repeated on the way would show as a shift.
    for (std::size_t i = 0; i < streamed.body.size(); i += 4999) {
        ASSERT_EQ(streamed.body[i], static_cast<char>('a' + i % 26)) << i;
    }
    const auto posted = SendRaw(server.Port(),
                                "POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n"
                                "Connection: close\r\n\r\nhello");
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, "/post took 5\n");
    const auto tooLarge =
        SendRaw(server.Port(), "POST /post HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" +
                                   std::string(5000, 'x'));
    EXPECT_EQ(tooLarge.status, 413);
    // The predicate does not accept "/other", so a post there is refused for its method, even with
    // an empty body.
    EXPECT_EQ(SendRaw(server.Port(),
                      "POST /other HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n")
                  .status,
              405);
    // Taking posts must not loosen the rule for GET, whose body is still refused although 5 bytes
    // are well below the limit for posts.
    EXPECT_EQ(SendRaw(server.Port(), "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello")
                  .status,
              413);
    server.Stop();
}

TEST(HttpServerEventStreamTest, EachStreamHearsEveryMessageAndOneBeyondTheBoundIs503) {
    HttpLimits limits;
    limits.mostListeners = 2;
    HttpServer server(AnyPort(), limits, EventStream);
    server.Start();
    StreamReader first(server.Port(), "/events"), second(server.Port(), "/events");
    ASSERT_TRUE(first.ReadUntil(": hello\n\n")) << first.Read();
    ASSERT_TRUE(second.ReadUntil(": hello\n\n")) << second.Read();
    // Both streams must be counted before going on: the third request below is refused only if the
    // two places are taken, and a message published earlier could miss a stream not yet entered.
    ASSERT_TRUE(Eventually([&] { return server.Listeners() == 2; }));
    EXPECT_NE(first.Read().find("Content-Type: text/event-stream\r\n"), std::string::npos);
    EXPECT_NE(first.Read().find("Transfer-Encoding: chunked\r\n"), std::string::npos);

    const auto third = Get(server.Port(), "/events");
    // The bound on listeners is separate from that on connections: this client gets a full answer,
    // with a time after which to try again, in place of a stream.
    EXPECT_EQ(third.status, 503);
    EXPECT_EQ(third.fields.at("retry-after"), "5");
    EXPECT_EQ(third.body, "The station has as many event streams as it serves; wait.\n");
    // A HEAD has the header alone, and is no stream.
    const auto head = Get(server.Port(), "/events", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.fields.at("content-type"), "text/event-stream");
    EXPECT_TRUE(head.closed);

    // Two messages in a row, so that the check below covers their order as well as their arrival.
    server.Publish("event: saved\ndata: {\"n\":1}\n\n");
    server.Publish("event: alarm\ndata: {\"n\":2}\n\n");
    for (StreamReader* reader : {&first, &second}) {
        ASSERT_TRUE(reader->ReadUntil("data: {\"n\":2}\n\n")) << reader->Read();
        EXPECT_LT(reader->Read().find("{\"n\":1}"), reader->Read().find("{\"n\":2}"));
    }
    // A stream that ends frees its place.
    { StreamReader gone(server.Port(), "/nothing"); }
    // Stop ends streams that would otherwise stay open with no limit: the client sees its
    // connection close and no listener is left counted.
    server.Stop();
    EXPECT_TRUE(first.ClosedWithin(2s));
    EXPECT_EQ(server.Listeners(), 0u);
}

TEST(HttpServerEventStreamTest, AStreamThatTakesNothingIsClosedAndTheOthersGoOn) {
    HttpLimits limits;
    // How much may wait for one stream that does not read. Past this bound the server gives that
    // stream up rather than hold more memory for it.
    limits.mostQueuedBytes = 1024 * 1024;
    HttpServer server(AnyPort(), limits, EventStream);
    server.Start();
    StreamReader slow(server.Port(), "/events", true), reading(server.Port(), "/events");
    // Both streams get their greeting before any message goes out. After this nothing more is read
    // from the slow one until the final check.
    ASSERT_TRUE(slow.ReadUntil(": hello"));
    ASSERT_TRUE(reading.ReadUntil(": hello"));
    ASSERT_TRUE(Eventually([&] { return server.Listeners() == 2; }));
    // 24 MB of messages, at a pace a reading stream keeps up with (32 kB at
    // a time, a thirtieth of its bound): more than the slow one's socket
    // buffers (at most 4 MB) and its bound hold.
    const std::string message = "data: " + std::string(8000, 'x') + "\n\n";
    // Reads on a thread of its own, because this one is busy publishing. If nobody read meanwhile,
    // the good stream would fall behind and be dropped like the slow one.
    std::thread reader([&] { reading.ReadUntil("data: last\n\n", 30s); });
    for (int i = 0; i < 3000; ++i) {
        server.Publish(message);
        if (i % 4 == 3) std::this_thread::sleep_for(1ms);
    }
    // A marker that occurs in no earlier message; it tells the reading thread that it has
    // everything and may stop.
    server.Publish("data: last\n\n");
    // Joined before the text is looked at, since until then the other thread is still adding to
    // it.
    reader.join();
    EXPECT_NE(reading.Read().find("data: last\n\n"), std::string::npos)
        << reading.Read().size() << " bytes read";
    // Down from two to one: the stream that took nothing is gone, while the one that kept up, and
    // received the last message, is still counted.
    EXPECT_TRUE(Eventually([&] { return server.Listeners() == 1; })) << server.Listeners();
    EXPECT_TRUE(slow.ClosedWithin(10s));
    server.Stop();
}

TEST(HttpServerEventStreamTest, AnIdleStreamHearsTheHeartbeat) {
    HttpLimits limits;
    limits.heartbeat = 50ms;
    HttpServer server(AnyPort(), limits, EventStream);
    server.Start();
    StreamReader reader(server.Port(), "/events");
    // The greeting is read first, which shows that the stream is open before the wait for the
    // heartbeat starts.
    EXPECT_TRUE(reader.ReadUntil(": hello\n\n"));
    // Nothing is published in this test, so the server must send this by itself. It too begins
    // with a colon, so a browser's event handlers never see it.
    EXPECT_TRUE(reader.ReadUntil(": heartbeat\n\n")) << reader.Read();
    server.Stop();
}

}  // namespace
}  // namespace talo::web
