/*
 * Answers HTTP/1.1 requests on one thread that runs an Asio loop, so connections, timers and event
 * streams share their state without locks. An accepted socket becomes a Connection, which reads a
 * request, passes its target to the handler and sends the result as a body, a file, a pulled
 * stream or an open event stream; it then reads the next request or leaves the server's sets.
 * Publish posts messages from other threads onto that loop, which queues them to the event
 * streams. TakePosts and Every must come before Start, and Stop closes everything on the loop
 * before it joins the thread.
 */
#include "talo/web/HttpServer.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/Notices.h"
#include "talo/network/Admission.h"
#include "talo/network/Listening.h"

namespace talo::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Ends the line with exactly one added newline where it lacks one: "busy" becomes "busy\n",
// "busy\n" stays, and an empty line becomes "\n". The empty test comes first because back() on an
// empty string is undefined.
HttpAnswer TextAnswer(int status, std::string line) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(line);
    if (answer.body.empty() || answer.body.back() != '\n') answer.body += '\n';
    return answer;
}

// Checks the descriptor it has opened, not the path, so the type and size belong to the very file
// that will be sent even if the path is replaced meanwhile. A symbolic link as the last part of
// the path fails to open, and a directory, pipe or device is closed again; both give nullopt.
std::optional<SentFile> SentFile::Open(const std::filesystem::path& path) {
    // Not blocking, so that a pipe put in the file's place cannot hold the server.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is that of the moment of opening; a HEAD answer announces it without reading the
    // file.
    return SentFile(fd, static_cast<std::uintmax_t>(status.st_size));
}

SentFile::~SentFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 in the source, so that its destructor does not close the descriptor now held here.
SentFile::SentFile(SentFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), bytes_(other.bytes_) {}

SentFile& SentFile::operator=(SentFile&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and then keep its number as
    // if it were still open.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        bytes_ = other.bytes_;
    }
    return *this;
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
// nothing. bytes_ keeps its value.
int SentFile::Release() {
    return std::exchange(fd_, -1);
}

namespace {

constexpr const char* kServerName = "talo";
// A request has no body here but a post's; a client that announces one is answered 413.
constexpr std::size_t kMostBodyBytes = 0;
// The piece of a streamed answer the server holds at a time.
constexpr std::size_t kStreamPieceBytes = 64 * 1024;
// An event stream's comment when nothing else is sent.
const std::string kHeartbeat = ": heartbeat\n\n";

// The fields every answer carries: nothing of the page may be framed or
// sniffed into another type, and the page's scripts come from the station
// (seisplotjs compiles its title templates, hence 'unsafe-eval').
template <typename Body>
void AddCommonFields(http::response<Body>& response) {
    response.set(http::field::server, kServerName);
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(
        "Content-Security-Policy",
        "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: "
        "blob:; connect-src 'self' ws: wss:; frame-ancestors 'none'");
}

}  // namespace

// Holds the listening socket, the loop and its thread, and the sets of connections. What is marked
// as the server's thread's own has no lock: other threads reach it by posting to io_, or read the
// atomic counts.
class HttpServer::Impl {
  public:
    class Connection;

    Impl(const platform::Endpoint& endpoint, HttpLimits limits, HttpHandler handler,
         std::string setting, std::optional<platform::AddressList> allow)
        : limits_(limits),
          handler_(std::move(handler)),
          acceptor_(io_),
          admission_(std::move(allow), "web monitor") {
        // The port is opened at construction, so a failure reaches the caller as an exception
        // before any thread exists.
        const std::string failure =
            network::OpenListening(io_, acceptor_, endpoint.host, endpoint.port, setting);
        if (!failure.empty()) throw HttpServerError(failure);
        // The heartbeat is an ordinary task, the first in the list. Its write to an idle event
        // stream is what reveals a client that has gone, since such a stream has no deadline.
        tasks_.push_back({limits_.heartbeat, [this] { Send(kHeartbeat); },
                          std::make_shared<asio::steady_timer>(io_)});
    }

    // The server's thread: `message` to every event stream.
    void Send(const std::string& message);

    ~Impl() { Stop(); }

    // A second call while the thread runs does nothing. The first accept and the timers are set up
    // before the thread starts: they give io_.run() work, without which it would return at once,
    // and nothing else touches the sets yet.
    void Start() {
        if (thread_.joinable()) return;
        error_code error;
        const auto at = acceptor_.local_endpoint(error);
        if (const std::string line = admission_.StartLine(at.address()); !error && !line.empty()) {
            platform::Notice(line);
        }
        Accept();
        for (auto& task : tasks_) Schedule(task);
        thread_ = std::thread([this] { io_.run(); });
    }

    // The first call does the work; a later one returns at once, even if the first is still
    // joining. CloseAll is posted because the sets and closing_ belong to the server's thread, and
    // join then waits until the cancelled operations have run out. It must not be called from a
    // handler or task, where the thread would be joining itself.
    void Stop() {
        if (stopped_.exchange(true)) return;
        if (thread_.joinable()) {
            asio::post(io_, [this] { CloseAll(); });
            thread_.join();
        } else {
            // Never started, so no other thread can be using the sets and they are closed right
            // here.
            CloseAll();
        }
        admission_.SayHeld();
    }

    struct Task {
        std::chrono::milliseconds period;
        std::function<void()> run;
        std::shared_ptr<asio::steady_timer> timer;
    };

    // Re-arms the timer after the task has run, so the period counts from the end of a run: with a
    // period of 1 s and a task taking 300 ms, runs begin about 1.3 s apart. The wait keeps a
    // reference to the element of tasks_, so the vector must not grow once a task is scheduled.
    void Schedule(Task& task) {
        task.timer->expires_after(task.period);
        task.timer->async_wait([this, &task](const error_code& error) {
            // A cancelled wait arrives with an error, but a timer that had already expired when
            // CloseAll cancelled it arrives without one; closing_ stops that case.
            if (error || closing_) return;
            task.run();
            Schedule(task);
        });
    }

    void Accept();
    void CloseAll();

    HttpLimits limits_;
    // Runs on the server's thread, so while it works no other connection is read, written or
    // accepted.
    HttpHandler handler_;
    // Empty when the server takes no posts; every use tests that before calling it.
    std::function<bool(std::string_view)> takesPost_;  // fixed before Start
    HttpPostHandler postHandler_;
    std::size_t mostPostBytes_ = 0;
    // Declared before the acceptor, which is built on it; members are initialised in this order.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    network::Admission admission_;  // the server's thread, and Stop's once it has ended
    std::thread thread_;
    std::vector<Task> tasks_;                            // fixed before Start
    std::set<std::shared_ptr<Connection>> connections_;  // the server's thread only
    std::set<std::shared_ptr<Connection>> listeners_;    // the event streams among them
    // Copies of the sets' sizes, written on the server's thread, so that Connections() and
    // Listeners() can be called from other threads without touching the sets.
    std::atomic<std::size_t> connectionCount_{0};
    std::atomic<std::size_t> listenerCount_{0};
    std::atomic<std::uint64_t> requests_{0};
    std::atomic<bool> stopped_{false};
    bool closing_ = false;  // the server's thread only
};

// One browser's connection: reads a request (its header bounded), answers
// it, and reads the next, each step within its time.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
  public:
    Connection(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

    // Starts one request with a fresh parser, as a Beast parser serves a single message, but keeps
    // buffer_, which may already hold the start of the next request. The deadline set here also
    // covers the body, since ReadBody sets no new one. The first request has requestTimeout, later
    // ones idleTimeout, which includes the wait for the client to ask again.
    void Read(bool first) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits_.mostHeaderBytes));
        // The limit holds from the header on: the largest body any request
        // may have, a post's; ReadBody refuses a body elsewhere.
        parser_->body_limit(server_.takesPost_ ? server_.mostPostBytes_ : kMostBodyBytes);
        stream_.expires_after(first ? server_.limits_.requestTimeout : server_.limits_.idleTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](const error_code& error, std::size_t) {
                                    // Each pending operation holds a shared pointer to the
                                    // connection, which keeps it alive even after it has left the
                                    // server's sets.
                                    if (error) {
                                        self->OnRead(error);
                                        return;
                                    }
                                    self->ReadBody();
                                });
    }

    // A post the server takes may have a body; any other request none.
    void ReadBody() {
        const auto& request = parser_->get();
        // OnRead asks takesPost_ again for the same target, so it must give the same answer both
        // times; otherwise a body accepted here would end in a 405.
        const bool post =
            request.method() == http::verb::post && server_.takesPost_ &&
            server_.takesPost_(std::string_view(request.target().data(), request.target().size()));
        // "Content-Length: 0" passes, while a chunked body is refused even if it would prove
        // empty, because its length is not announced. The connection is closed after the 413: the
        // unread body would otherwise be parsed as the next request.
        if (!post && (parser_->content_length().value_or(0) > 0 || parser_->chunked())) {
            Answer(TextAnswer(413, "A request here has no body."), false, false);
            return;
        }
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](const error_code& error, std::size_t) {
                             self->OnRead(error);
                         });
    }

    // Errors are ignored because the client may have gone already. Pending reads and writes then
    // complete with an error, and their handlers call Finish. Closing twice is harmless, as
    // happens when CloseAll comes before Finish.
    void Close() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

  private:
    // Takes every end of reading: an error from the header or the body, or a complete request. The
    // size limits are tested before the general error case because they have answers of their own,
    // and each of these error answers closes the connection, as the place where a next request
    // begins is not known.
    void OnRead(const error_code& error) {
        if (error == http::error::header_limit) {
            Answer(TextAnswer(431, "The request's header is too large."), false, false);
            return;
        }
        if (error == http::error::body_limit) {
            // Chooses the wording alone; the status is 413 either way.
            const bool post = parser_->get().method() == http::verb::post && server_.takesPost_;
            Answer(TextAnswer(413, post ? "The request's body is larger than the station takes."
                                        : "A request here has no body."),
                   false, false);
            return;
        }
        if (error) {
            // A request the parser refused is answered; a client that went
            // away, timed out or was closed is not.
            const bool refused =
                error.category() == http::make_error_code(http::error::bad_target).category() &&
                error != http::error::end_of_stream && error != http::error::partial_message;
            if (refused) {
                Answer(TextAnswer(400, "The request is malformed."), false, false);
                return;
            }
            Finish();
            return;
        }
        const auto& request = parser_->get();
        const bool head = request.method() == http::verb::head;
        const bool keepAlive = request.keep_alive();
        // Counts requests read to their end, including those answered 405 or 500, but not those
        // refused while being read.
        ++server_.requests_;
        const std::string target(request.target());
        const bool post = request.method() == http::verb::post && server_.takesPost_ &&
                          server_.takesPost_(target);
        if (request.method() != http::verb::get && !head && !post) {
            HttpAnswer answer =
                TextAnswer(405, "The station's web monitor only reads: use GET or HEAD.");
            answer.headers.emplace_back("Allow", "GET, HEAD");
            // The connection may stay open here: a body on a request that is not a taken post was
            // already refused, so nothing unread is left.
            Answer(std::move(answer), false, keepAlive);
            return;
        }
        HttpAnswer answer;
        try {
            // The body can be moved out because the next Read replaces the parser.
            answer = post ? server_.postHandler_(target, std::move(parser_->get().body()))
                          : server_.handler_(target);
        } catch (const std::exception& failure) {
            platform::Notice(std::string("web monitor: ") + failure.what(),
                             platform::Priority::kWarning);
            answer = TextAnswer(500, "The station could not answer this request.");
        }
        Answer(std::move(answer), head, keepAlive);
    }

    // Picks the way to send. A file goes before a stream, and a stream before an event stream;
    // what is left is the plain body. For HEAD it sends the header alone, with the length a GET
    // would announce, except for an event stream, which has no length: that gets 0 and a closed
    // connection.
    void Answer(HttpAnswer answer, bool head, bool keepAlive) {
        if (answer.eventStream && !answer.file && !answer.stream) {
            if (head) {
                auto response = Response<http::string_body>(answer, false);
                response->content_length(0);
                Send(std::move(response), false);
                return;
            }
            // An event stream stays open indefinitely, so the number of them is bounded apart from
            // that of connections. A client turned away here gets a 503 and is closed.
            if (server_.listeners_.size() >= server_.limits_.mostListeners) {
                HttpAnswer busy =
                    TextAnswer(503, "The station has as many event streams as it serves; wait.");
                busy.headers.emplace_back("Retry-After", "5");
                Answer(std::move(busy), false, false);
                return;
            }
            Listen(std::move(answer));
            return;
        }
        if (answer.stream && !answer.file) {
            if (!head) {
                SendStream(std::move(answer), keepAlive);
                return;
            }
            auto response = Response<http::string_body>(answer, keepAlive);
            response->content_length(answer.streamBytes);
            Send(std::move(response), keepAlive);
            return;
        }
        if (answer.file && !head) {
            // The file goes out in the pieces Beast reads it in, as the client takes them.
            auto response = Response<http::file_body>(answer, keepAlive);
            beast::file file;
            // Release passes ownership to beast::file, which closes the descriptor when the
            // response is destroyed, so it is closed once.
            file.native_handle(answer.file->Release());
            error_code error;
            response->body().reset(std::move(file), error);
            if (error) {
                Answer(TextAnswer(500, "The station could not read the file."), false, false);
                return;
            }
            // The length is that of the file as the body has just measured it, not the one
            // recorded by Open.
            response->content_length(response->body().size());
            Send(std::move(response), keepAlive);
            return;
        }
        auto response = Response<http::string_body>(answer, keepAlive);
        response->content_length(answer.file ? answer.file->Bytes() : answer.body.size());
        if (!head) response->body() = std::move(answer.body);
        Send(std::move(response), keepAlive);
    }

    template <typename Body>
    static std::shared_ptr<http::response<Body>> Response(const HttpAnswer& answer,
                                                          bool keepAlive) {
        auto response =
            std::make_shared<http::response<Body>>(static_cast<http::status>(answer.status), 11);
        AddCommonFields(*response);
        response->set(http::field::content_type, answer.contentType);
        // set replaces a field of the same name, so an answer's header overrides a common field or
        // the content type, and of two headers with one name the last stays. The connection field
        // and the length are set later and win over both.
        for (const auto& [name, value] : answer.headers) response->set(name, value);
        response->keep_alive(keepAlive);
        return response;
    }

    // The write refers to the response without owning it, so the completion handler captures the
    // shared pointer to keep it alive. One deadline covers the whole answer, a file included,
    // unlike SendStream, which renews it for each piece.
    template <typename Body>
    void Send(std::shared_ptr<http::response<Body>> response, bool keepAlive) {
        stream_.expires_after(server_.limits_.answerTimeout);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keepAlive](const error_code& error, std::size_t) {
                if (error || !keepAlive) {
                    self->Finish();
                    return;
                }
                self->Read(false);
            });
    }

    // A streamed answer: its header, then piece after piece as the client takes them.
    struct Streamed {
        http::response<http::buffer_body> response;
        std::optional<http::response_serializer<http::buffer_body>> serializer;
        std::function<std::size_t(char*, std::size_t)> stream;
        std::vector<char> piece = std::vector<char>(kStreamPieceBytes);
        std::uint64_t promised = 0, sent = 0;
    };

    void SendStream(HttpAnswer answer, bool keepAlive) {
        auto streamed = std::make_shared<Streamed>();
        streamed->response =
            http::response<http::buffer_body>(static_cast<http::status>(answer.status), 11);
        AddCommonFields(streamed->response);
        streamed->response.set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) streamed->response.set(name, value);
        streamed->response.keep_alive(keepAlive);
        streamed->response.content_length(answer.streamBytes);
        // No data but more to come: the header can be written before the first piece has been
        // asked for.
        streamed->response.body().data = nullptr;
        streamed->response.body().more = true;
        streamed->stream = std::move(answer.stream);
        streamed->promised = answer.streamBytes;
        streamed->serializer.emplace(streamed->response);
        stream_.expires_after(server_.limits_.answerTimeout);
        http::async_write_header(
            stream_, *streamed->serializer,
            [self = shared_from_this(), streamed, keepAlive](const error_code& error, std::size_t) {
                if (error) {
                    self->Finish();
                    return;
                }
                self->SendPiece(streamed, keepAlive);
            });
    }

    // Asks the source for at most what is still promised, so it cannot send beyond the
    // Content-Length. Of 150000 bytes, a source that fills each request gives 65536, 65536 and
    // 18928; the last piece sets more to false, which ends the message. A promise of 0 bytes skips
    // the source and ends at once.
    void SendPiece(const std::shared_ptr<Streamed>& streamed, bool keepAlive) {
        std::size_t bytes = 0;
        if (streamed->sent < streamed->promised) {
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(
                streamed->piece.size(), streamed->promised - streamed->sent));
            bytes = streamed->stream(streamed->piece.data(), room);
        }
        if (bytes == 0 && streamed->sent < streamed->promised) {
            // The source ended short of what the header promised: the client
            // must not take the answer for whole.
            Finish();
            return;
        }
        streamed->sent += bytes;
        auto& body = streamed->response.body();
        body.data = bytes > 0 ? streamed->piece.data() : nullptr;
        body.size = bytes;
        body.more = streamed->sent < streamed->promised;
        stream_.expires_after(server_.limits_.answerTimeout);
        http::async_write(
            stream_, *streamed->serializer,
            [self = shared_from_this(), streamed, keepAlive](error_code error, std::size_t) {
                // need_buffer is how buffer_body reports that it has used up the piece while more
                // is true; it is a request for the next one, not a failure.
                if (error == http::error::need_buffer) error = {};
                if (error) {
                    self->Finish();
                    return;
                }
                if (!streamed->serializer->is_done()) {
                    self->SendPiece(streamed, keepAlive);
                    return;
                }
                if (!keepAlive) {
                    self->Finish();
                    return;
                }
                self->Read(false);
            });
    }

  public:
    // An event stream's next message: queued behind those not yet taken, or
    // the stream closed when it holds its bound already.
    void Queue(const std::string& message) {
        if (!listening_) return;
        if (listening_->queuedBytes + message.size() > server_.limits_.mostQueuedBytes) {
            Finish();
            return;
        }
        listening_->queue.push_back(message);
        listening_->queuedBytes += message.size();
        // At most one write may be in progress on a stream; if one is, its completion handler goes
        // on to this message.
        if (!listening_->writing) WriteNext();
    }

  private:
    // An event stream: a chunked answer that stays open, one chunk a message.
    struct Listening {
        http::response<http::buffer_body> response;
        std::optional<http::response_serializer<http::buffer_body>> serializer;
        std::deque<std::string> queue;
        std::size_t queuedBytes = 0;
        // Owns the text of the write in progress, since the body merely points at it; it must stay
        // unchanged until that write completes.
        std::string sending;
        bool writing = false;
    };

    void Listen(HttpAnswer answer) {
        listening_ = std::make_unique<Listening>();
        auto& response = listening_->response;
        response = http::response<http::buffer_body>(static_cast<http::status>(answer.status), 11);
        AddCommonFields(response);
        response.set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) response.set(name, value);
        response.keep_alive(false);
        response.chunked(true);
        response.body().data = nullptr;
        response.body().more = true;
        listening_->serializer.emplace(response);
        // Set before the header is sent, so that a message published meanwhile is queued and does
        // not start a write of its own. Joining listeners_ at this point means that no such
        // message is missed.
        listening_->writing = true;
        server_.listeners_.insert(shared_from_this());
        server_.listenerCount_ = server_.listeners_.size();
        stream_.expires_after(server_.limits_.answerTimeout);
        http::async_write_header(stream_, *listening_->serializer,
                                 [self = shared_from_this(), first = std::move(answer.body)](
                                     const error_code& error, std::size_t) {
                                     if (error) {
                                         self->Finish();
                                         return;
                                     }
                                     // The first message goes ahead of any published meanwhile.
                                     Listening& l = *self->listening_;
                                     if (!first.empty()) {
                                         l.queue.push_front(first);
                                         l.queuedBytes += first.size();
                                     }
                                     self->WriteNext();
                                 });
    }

    // Sends one message per call and is called again by each completed write until the queue is
    // empty. more stays true throughout, so the chunked answer has no last chunk: it ends when the
    // connection closes.
    void WriteNext() {
        Listening& l = *listening_;
        if (l.queue.empty()) {
            l.writing = false;
            // An idle stream has no deadline; the heartbeat finds a client gone.
            stream_.expires_never();
            return;
        }
        l.writing = true;
        l.sending = std::move(l.queue.front());
        l.queue.pop_front();
        l.queuedBytes -= l.sending.size();
        l.response.body().data = l.sending.data();
        l.response.body().size = l.sending.size();
        l.response.body().more = true;
        stream_.expires_after(server_.limits_.answerTimeout);
        http::async_write(stream_, *l.serializer,
                          [self = shared_from_this()](error_code error, std::size_t) {
                              if (error == http::error::need_buffer) error = {};
                              if (error || !self->listening_) {
                                  self->Finish();
                                  return;
                              }
                              self->WriteNext();
                          });
    }

    // Closes the connection and takes it out of the sets. It may run more than once, for instance
    // when Queue closes a stream whose write then fails; the later erasures find nothing. The
    // local shared pointer keeps the object alive while the sets let go of it.
    void Finish() {
        Close();
        const auto self = shared_from_this();
        server_.connections_.erase(self);
        server_.connectionCount_ = server_.connections_.size();
        if (server_.listeners_.erase(self) > 0) {
            server_.listenerCount_ = server_.listeners_.size();
        }
    }

    Impl& server_;
    beast::tcp_stream stream_;
    // Kept from one request to the next, as a read may take in bytes beyond the request it was
    // for.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::unique_ptr<Listening> listening_;  // an event stream's; none for a request's answer
};

// Runs on the server's thread, reached from Publish by a post and from the heartbeat task.
void HttpServer::Impl::Send(const std::string& message) {
    // A copy: a stream that cannot take the message leaves the set.
    const std::vector<std::shared_ptr<Connection>> listeners(listeners_.begin(), listeners_.end());
    for (const auto& listener : listeners) listener->Queue(message);
}

// Accepts one client and then arms itself again, also after an error or a refusal. Once closing_
// is set it does not, which lets io_.run() come to its end.
void HttpServer::Impl::Accept() {
    acceptor_.async_accept([this](const error_code& error, tcp::socket socket) {
        if (closing_) return;
        // A client refused, or gone at once, is closed before a byte is read.
        if (!error && admission_.AdmitOrClose(socket)) {
            // Event streams count here too, since each listener is also in connections_.
            if (connections_.size() >= limits_.mostConnections) {
                // One line, written without waiting, then the connection is closed.
                static const std::string kBusy =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\n"
                    "Content-Length: 52\r\nConnection: close\r\nRetry-After: 5\r\n\r\n"
                    "The station has as many browsers as it serves; wait.\n";
                error_code ignored;
                socket.non_blocking(true, ignored);
                socket.write_some(asio::buffer(kBusy), ignored);
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<Connection>(*this, std::move(socket));
                connections_.insert(connection);
                connectionCount_ = connections_.size();
                connection->Read(true);
            }
        }
        Accept();
    });
}

// Cancels all that keeps the loop busy, so that io_.run() returns. It calls Close and not Finish,
// because Finish would erase from the set being walked; the handlers of the cancelled operations
// call Finish afterwards and find the sets empty.
void HttpServer::Impl::CloseAll() {
    closing_ = true;
    error_code ignored;
    acceptor_.close(ignored);
    for (auto& task : tasks_) task.timer->cancel();
    for (const auto& connection : connections_) connection->Close();
    connections_.clear();
    listeners_.clear();
    connectionCount_ = 0;
    listenerCount_ = 0;
}

HttpServer::HttpServer(const platform::Endpoint& endpoint, HttpLimits limits, HttpHandler handler,
                       std::string setting, std::optional<platform::AddressList> allow)
    : impl_(std::make_unique<Impl>(endpoint, limits, std::move(handler), std::move(setting),
                                   std::move(allow))) {}

HttpServer::~HttpServer() {
    Stop();
}

// To be called before Start, since the server's thread reads these members without a lock. Both
// functions run on that thread, and mostBodyBytes becomes the body limit that Read gives the
// parser for every request.
void HttpServer::TakePosts(std::function<bool(std::string_view target)> takes,
                           HttpPostHandler handler, std::size_t mostBodyBytes) {
    impl_->takesPost_ = std::move(takes);
    impl_->postHandler_ = std::move(handler);
    impl_->mostPostBytes_ = mostBodyBytes;
}

// To be called before Start: Start is what schedules the tasks, and a later push_back could move
// the elements that waiting timers refer to.
void HttpServer::Every(std::chrono::milliseconds period, std::function<void()> task) {
    impl_->tasks_.push_back(
        {period, std::move(task), std::make_shared<asio::steady_timer>(impl_->io_)});
}

// Asks the socket for the port it is bound to; 0 if it has none, as after Stop has closed it.
std::uint16_t HttpServer::Port() const {
    error_code error;
    const auto at = impl_->acceptor_.local_endpoint(error);
    return error ? 0 : at.port();
}

void HttpServer::Start() {
    impl_->Start();
}
void HttpServer::Stop() {
    impl_->Stop();
}
std::size_t HttpServer::Connections() const {
    return impl_->connectionCount_;
}
std::uint64_t HttpServer::Requests() const {
    return impl_->requests_;
}
// Can be called from any thread, as it posts the work to the loop. The message reaches the streams
// open when the loop gets to it, and is dropped if the server is closing by then.
void HttpServer::Publish(std::string message) {
    asio::post(impl_->io_, [impl = impl_.get(), message = std::move(message)] {
        if (!impl->closing_) impl->Send(message);
    });
}
std::size_t HttpServer::Listeners() const {
    return impl_->listenerCount_;
}

}  // namespace talo::web
