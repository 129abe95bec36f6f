/*
 * Serves SeedLink clients over TCP and WebSocket from one port. A single network thread runs io_
 * and owns the clients' state, while slow archive reads go to a one-thread pool whose results are
 * posted back. What a client sends passes through Take, TakeLines and Handle, and the answers wait
 * in waiting_; Pump writes those first and then the packets its cursor yields. New records reach
 * Pump through the rings' wake-up. Start begins accepting, and Stop drops the clients and then
 * ends both threads, the network thread first.
 */
#include "talo/seedlink/Server.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <deque>
#include <future>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/Notices.h"
#include "talo/network/Admission.h"
#include "talo/network/Listening.h"
#include "talo/seedlink/ArchiveRecords.h"
#include "talo/seedlink/Cursor.h"
#include "talo/seedlink/Ring.h"

namespace talo::seedlink {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The WebSocket subprotocols, the newest first.
constexpr std::array<const char*, 2> kSubprotocols = {"SeedLink4.0", "SeedLink3.1"};
constexpr std::size_t kReadBytes = 4096;
// A WebSocket message holds a command or a few.
constexpr std::size_t kMostMessageBytes = 4 * kMaxCommandLength;
// The bound on an upgrade request's header.
constexpr std::size_t kMostRequestBytes = 8 * 1024;
// The longest Stop waits for the clients to be dropped before it stops the network thread
// regardless.
constexpr auto kStopWait = std::chrono::seconds(2);

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether the Sec-WebSocket-Protocol list `offered` names `name`.
bool Offers(std::string_view offered, std::string_view name) {
    while (!offered.empty()) {
        const std::size_t comma = offered.find(',');
        // Without a comma find gives npos and substr takes the rest. Items are compared whole and
        // with their case, so "SeedLink4.0" is not found inside a longer name.
        std::string_view item = offered.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == name) return true;
        if (comma == std::string_view::npos) break;
        offered.remove_prefix(comma + 1);
    }
    return false;
}

// Cuts to tenths: 2500 ms gives "2.5 s", 30000 ms gives "30 s", and anything under 100 ms gives "0
// s".
std::string Seconds(std::chrono::milliseconds time) {
    const auto tenths = time.count() / 100;
    return std::to_string(tenths / 10) +
           (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

class Server::Impl {
  public:
    class Client;

    Impl(ServerSettings settings, ServerIdentity identity)
        : settings_(std::move(settings)),
          identity_(std::move(identity)),
          ring_(settings_.ringRecords),
          liveRing_(settings_.liveRingRecords),
          acceptor_(io_),
          admission_(settings_.allow, "SeedLink server") {
        if (!settings_.archiveRoot.empty()) {
            archive_.emplace(settings_.archiveRoot, identity_.codes);
        }
        // The port is opened here and not in Start, so a port that cannot be had throws before any
        // thread runs.
        const std::string failure =
            network::OpenListening(io_, acceptor_, settings_.host, settings_.port, "TALO_SEEDLINK");
        if (!failure.empty()) throw ServerError(failure);
        // Runs on the thread that calls Take, so it touches no client and just posts. The exchange
        // lets the first record of a burst post and the others find the flag set, which keeps io_
        // from filling with wake-ups.
        const auto wake = [this] {
            if (!wakePending_.exchange(true)) {
                asio::post(io_, [this] {
                    // Cleared before the clients are woken: a record that comes during WakeClients
                    // then posts again. Cleared afterwards, its wake-up could be lost.
                    wakePending_ = false;
                    WakeClients();
                });
            }
        };
        ring_.OnRecord(wake);
        liveRing_.OnRecord(wake);
    }

    ~Impl() { Stop(); }

    void Start() {
        // A second Start while the thread runs does nothing.
        if (thread_.joinable()) return;
        error_code error;
        const auto at = acceptor_.local_endpoint(error);
        if (const std::string line = admission_.StartLine(at.address()); !error && !line.empty()) {
            platform::Notice(line);
        }
        // The accept is pending before the thread starts, because run() returns at once when it
        // has no work.
        Accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    void Stop();

    // Asks the socket and not the settings, so that a configured port of 0 gives the one the
    // system chose. The acceptor must still be open, else this throws.
    std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }
    // Reads the atomic copy of the count, as clients_ itself belongs to the network thread.
    std::size_t Clients() const { return clientCount_; }
    std::size_t QueuedBytes();
    RecordRing& Ring() { return ring_; }
    RecordRing& LiveRing() { return liveRing_; }

    StationState State() const;

    void Accept();
    void WakeClients();
    // Finds where the client's transfer starts: with an archive on the scan
    // thread (reading day files takes long), then back on the network thread.
    void Prepare(const std::shared_ptr<Client>& client, const TransferRequest& request);
    // Reads the client's next batch of the archive's records, or those the
    // ring passed, on the scan thread.
    void Refill(const std::shared_ptr<Client>& client, Cursor& cursor);
    void Remove(const std::shared_ptr<Client>& client) {
        clients_.erase(client);
        clientCount_ = clients_.size();
    }

    ServerSettings settings_;
    ServerIdentity identity_;
    RecordRing ring_;
    RecordRing liveRing_;
    // Empty when no archive root is set; transfers then draw on the ring alone.
    std::optional<ArchiveRecords> archive_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    network::Admission admission_;  // the network thread, and Stop's once it has ended
    std::thread thread_;
    std::set<std::shared_ptr<Client>> clients_;  // touched on the network thread only
    std::atomic<std::size_t> clientCount_ = 0;
    std::atomic<std::uint64_t> packetsSent_ = 0;
    // True from the posting of a wake-up until it runs.
    std::atomic<bool> wakePending_ = false;
    // Last, so that it is gone before the ring and the archive it reads.
    asio::thread_pool scans_{1};
};

// One connection, from its first bytes to its close. Each pending handler holds a shared pointer
// to it, so it outlives its removal from the server's set, and handlers that run after the close
// find closed_ set and do nothing more. A method that calls Drop, or Pump, which may drop, has to
// reckon with a closed client afterwards.
class Server::Impl::Client : public std::enable_shared_from_this<Client> {
  public:
    Client(Impl& server, tcp::socket socket)
        : server_(server),
          socket_(std::move(socket)),
          session_(
              server.identity_, [&server] { return server.State(); }, NowNs),
          handshakeTimer_(server.io_),
          stallTimer_(server.io_) {
        // A peer that has already gone has no endpoint; the client is then named "?" with port 0
        // instead of the constructor throwing.
        error_code error;
        const tcp::endpoint peer = socket_.remote_endpoint(error);
        host_ = error ? "?" : peer.address().to_string();
        port_ = error ? 0 : peer.port();
        connected_ns_ = NowNs();
    }

    std::string Name() const { return "SeedLink client " + host_ + ":" + std::to_string(port_); }

    ConnectionState State() const {
        ConnectionState state;
        state.host = host_;
        state.port = port_;
        state.connected_ns = connected_ns_;
        // Until the transfer's place is found there is no cursor, and the numbers are reported as
        // 0.
        state.sequence = cursor_ ? cursor_->LastSequence() : 0;
        state.packets = packets_;
        state.bytes = bytes_;
        state.transferring = session_.Transferring();
        state.webSocket = ws_.has_value();
        state.protocol = session_.Protocol();
        state.number = cursor_ ? cursor_->LastNumber() : 0;
        state.format = session_.Request().format == PacketFormat::kMiniSeed3 ? '3' : '2';
        state.userAgent = session_.UserAgent();
        return state;
    }

    // Apart from the constructor because shared_from_this needs a shared pointer that already owns
    // the client.
    void Begin() {
        handshakeTimer_.expires_after(server_.settings_.handshakeTimeout);
        handshakeTimer_.async_wait([self = shared_from_this()](error_code error) {
            // A cancelled wait arrives with an error. The transfer is tested too, since an expiry
            // may already be queued when Handle cancels the timer.
            if (!error && !self->session_.Transferring()) {
                self->Drop("did not start a transfer within " +
                           Seconds(self->server_.settings_.handshakeTimeout));
            }
        });
        // The first read is plain TCP for both kinds of client, as its bytes tell which kind this
        // is.
        socket_.async_read_some(asio::buffer(readBuffer_),
                                [self = shared_from_this()](error_code error, std::size_t size) {
                                    self->FirstBytes(error, size);
                                });
    }

    // The server ends the connection, with a notice saying why.
    void Drop(const std::string& why) { Close("dropped: " + why); }
    // The client ended it, or its transfer is done.
    void Leave(const std::string& why) { Close("left: " + why); }

    void Close(const std::string& notice) {
        // Several pending handlers may each find the connection broken; the first one closes it
        // and gives the notice.
        if (closed_) return;
        closed_ = true;
        platform::Notice(Name() + " " + notice + " (" + std::to_string(packets_) +
                         (packets_ == 1 ? " packet" : " packets") + " sent)");
        // Errors are ignored here because the peer may have broken the connection already.
        error_code ignored;
        handshakeTimer_.cancel(ignored);
        stallTimer_.cancel(ignored);
        // After the upgrade the socket lives inside ws_, and socket_ has been moved from.
        if (ws_) {
            beast::get_lowest_layer(*ws_).shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(*ws_).close(ignored);
        } else {
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }
        // The pointer passed here keeps the client alive through its own removal.
        server_.Remove(shared_from_this());
    }

    // The answers and packets held, waiting or being written.
    std::size_t Queued() const {
        std::size_t bytes = 0;
        for (const std::string& message : waiting_) bytes += message.size();
        for (const std::string& message : sending_) bytes += message.size();
        return bytes;
    }

    // The transfer's place in the records, found: the packets can go.
    void SetCursor(std::unique_ptr<Cursor> cursor) {
        // The client may have closed while the scan thread was looking for its place.
        if (closed_) return;
        cursor_ = std::move(cursor);
        Pump();
    }
    // The archive's records that the ring has passed were read.
    void Refilled() {
        // Cleared first, as Pump returns at once while it is set.
        refilling_ = false;
        Pump();
    }

    // Sends what is waiting, or the next batch of packets.
    void Pump() {
        // One write runs at a time, as the streams allow no overlapping ones. During a refill the
        // cursor belongs to the scan thread. Each of these states ends in another call of Pump, so
        // returning here loses nothing.
        if (closed_ || writing_ || refilling_) return;
        std::deque<std::string> batch;
        std::size_t batchBytes = 0;
        while (!waiting_.empty()) {
            batchBytes += waiting_.front().size();
            // Over TCP the answers go as one write; a WebSocket message each.
            if (!ws_ && !batch.empty()) {
                // Two answers of 4 bytes each become one string of 8.
                batch.back() += waiting_.front();
            } else {
                batch.push_back(std::move(waiting_.front()));
            }
            waiting_.pop_front();
        }
        // The answers have moved into the batch, which makes room for the reading to go on further
        // down.
        waitingBytes_ = 0;
        bool endAfter = closeAfterWrite_;
        // Packets are taken when no answer was waiting, so an answer never lands between the
        // packets of a batch. After a batch of answers the write's handler calls Pump again, and
        // the packets follow then.
        if (batch.empty() && cursor_ && !endSent_) {
            std::string packets;
            // The bound keeps one client with a long backlog from holding the network thread and
            // from piling up packets in memory; the rest follows when this batch is written.
            for (std::size_t n = 0; n < server_.settings_.batchPackets; ++n) {
                // Marks where the next packet begins, as the cursor appends to the string. For a
                // WebSocket that part is cut out into a message of its own and the string
                // shortened again.
                const std::size_t before = packets.size();
                const Cursor::Step step = cursor_->Next(packets);
                if (step == Cursor::Step::kPacket) {
                    ++packets_;
                    server_.packetsSent_.fetch_add(1, std::memory_order_relaxed);
                    if (ws_) {
                        batch.push_back(packets.substr(before));
                        packets.resize(before);
                    }
                    continue;
                }
                if (step == Cursor::Step::kArchive) {
                    // Set before the read is posted, so that no other Pump uses the cursor. The
                    // packets gathered so far are still written. Whichever finishes last, the
                    // write or the refill, finds both flags clear and goes on with the transfer.
                    refilling_ = true;
                    server_.Refill(shared_from_this(), *cursor_);
                    break;
                }
                if (step == Cursor::Step::kFellOff) {
                    // The notice names the size of the ring this client reads from, which depends
                    // on the format it asked for.
                    const bool live = session_.Request().format == PacketFormat::kMiniSeed3;
                    Drop("fell behind the newest " +
                         std::to_string(live ? server_.settings_.liveRingRecords
                                             : server_.settings_.ringRecords) +
                         (live ? " live records" : " records") + " (it reads too slowly)");
                    return;
                }
                if (step == Cursor::Step::kEnd) {
                    // Dial-up and time windows end with "END" once all is sent.
                    if (!ws_) packets += "END";
                    if (ws_) batch.emplace_back("END");
                    // Keeps later calls from asking the cursor again and sending a second "END".
                    endSent_ = true;
                    endAfter = true;
                }
                // The remaining case has no packet ready; the next record's wake-up calls Pump
                // again.
                break;
            }
            if (!ws_ && !packets.empty()) batch.push_back(std::move(packets));
            // The answers were counted above, but this branch is entered with an empty batch, so
            // no byte counts twice.
            for (const std::string& message : batch) batchBytes += message.size();
        }
        if (batch.empty()) {
            // An end that leaves nothing to write, as a close without an answer does, has no write
            // handler to finish it.
            if (endAfter) {
                Finish(EndReason());
            } else if (inputEnded_ && !session_.Transferring()) {
                // Half-closed in the handshake: its commands are answered.
                Leave("closed the connection");
            }
            return;
        }
        writing_ = true;
        // Kept for the write's handler, which runs long after this call's own variable is gone.
        endAfterWrite_ = endAfter;
        bytes_ += batchBytes;
        // The time covers the whole batch and is not renewed for each message, so a larger batch
        // needs a larger stallTimeout for the same line speed.
        stallTimer_.expires_after(server_.settings_.stallTimeout);
        stallTimer_.async_wait([self = shared_from_this()](error_code error) {
            if (!error && self->writing_) {
                self->Drop("took nothing for " + Seconds(self->server_.settings_.stallTimeout));
            }
        });
        // The strings have to stay in sending_ until they are written, because Asio's buffers just
        // point at them.
        sending_ = std::move(batch);
        WriteNext();
        if (readPaused_ && waitingBytes_ < kMostWaitingAnswerBytes) {
            // Cleared before the lines are taken, as TakeLines may set it again. The Pump at the
            // end of TakeLines returns at once, since writing_ is set, so the two do not call each
            // other without end.
            readPaused_ = false;
            TakeLines();
        }
    }

  private:
    // The end the client asked for (BYE, FETCH or TIME done): a WebSocket
    // is closed with its closing handshake.
    void Finish(const std::string& why) {
        if (closed_) return;
        // Plain TCP has no closing handshake. A second call while one is under way closes the
        // connection directly.
        if (!ws_ || finishing_) {
            Leave(why);
            return;
        }
        finishing_ = true;
        // The outcome of the handshake does not matter: the client leaves either way.
        ws_->async_close(websocket::close_code::normal,
                         [self = shared_from_this(), why](error_code) { self->Leave(why); });
    }

    std::string EndReason() const { return endSent_ ? "has its records (END)" : "said BYE"; }

    // Writes the messages of sending_ one after another, each from the handler of the one before.
    // When the last is out, the handler either finishes the connection or calls Pump for the next
    // batch, and so a transfer keeps running without a wake-up while it has packets.
    void WriteNext() {
        auto done = [self = shared_from_this()](error_code error, std::size_t) {
            if (self->closed_) return;
            if (error) {
                // A client whose input had ended has closed the connection.
                if (self->inputEnded_) {
                    self->Leave("closed the connection");
                } else {
                    self->Drop("gone (" + error.message() + ")");
                }
                return;
            }
            // Popped once written and not before, as the write was reading from this string.
            self->sending_.pop_front();
            if (!self->sending_.empty()) {
                self->WriteNext();
                return;
            }
            // Cleared before Pump is called, which would otherwise take the write as still
            // running.
            self->writing_ = false;
            error_code ignored;
            self->stallTimer_.cancel(ignored);
            if (self->endAfterWrite_) {
                self->Finish(self->EndReason());
                return;
            }
            self->Pump();
        };
        if (ws_) {
            // Packets hold raw record bytes, which a text message, being UTF-8, could not carry.
            ws_->binary(true);
            ws_->async_write(asio::buffer(sending_.front()), std::move(done));
        } else {
            asio::async_write(socket_, asio::buffer(sending_.front()), std::move(done));
        }
    }

    // A read ended: the client closed, or the connection broke. Over TCP
    // the client may have shut only its sending side (as "nc -N" does), and
    // is still served: the answers to its commands, then the end of the
    // connection; FETCH's and TIME's records and END, then the end; DATA's
    // records for as long as it takes them. A client that closed outright
    // is found at the next write.
    void Ended(bool closedByClient, error_code error) {
        if (!closedByClient) {
            Drop("gone (" + error.message() + ")");
        } else if (ws_) {
            Leave("closed the connection");
        } else {
            // Pump sends what is still due and leaves if no transfer is running. No further read
            // is started, as it would end at once again.
            inputEnded_ = true;
            Pump();
        }
    }

    void FirstBytes(error_code error, std::size_t size) {
        if (closed_) return;
        if (error) {
            Ended(error == asio::error::eof, error);
            return;
        }
        const std::string_view bytes(readBuffer_.data(), size);
        // An HTTP request starts with these four bytes; anything else is taken as SeedLink
        // commands.
        if (bytes.substr(0, 4) == "GET ") {
            // These bytes are already off the socket, so they are put into the buffer the HTTP
            // parser reads from first; otherwise the request would lack its beginning.
            const auto copied =
                asio::buffer_copy(request_buffer_.prepare(size), asio::buffer(bytes));
            request_buffer_.commit(copied);
            ReadUpgrade();
            return;
        }
        Take(bytes);
    }

    void ReadUpgrade() {
        parser_.emplace();
        parser_->header_limit(kMostRequestBytes);
        // An upgrade request has no body, so one that announces a body fails the read.
        parser_->body_limit(0);
        http::async_read(
            socket_, request_buffer_, *parser_,
            [self = shared_from_this()](error_code error, std::size_t) { self->Upgrade(error); });
    }

    void Upgrade(error_code error) {
        if (closed_) return;
        if (error) {
            Drop("sent a request that is no WebSocket upgrade (" + error.message() + ")");
            return;
        }
        http::request<http::empty_body> request = parser_->release();
        if (!websocket::is_upgrade(request)) {
            // Shared with the handler below, because the response must live until its write has
            // ended.
            auto response = std::make_shared<http::response<http::string_body>>(
                http::status::bad_request, request.version());
            response->set(http::field::content_type, "text/plain");
            response->body() =
                "This is a SeedLink server: connect a SeedLink client, or a WebSocket "
                "with the subprotocol SeedLink4.0 or SeedLink3.1.\n";
            response->prepare_payload();
            http::async_write(socket_, *response,
                              [self = shared_from_this(), response](error_code, std::size_t) {
                                  self->Drop("asked for a web page, not a WebSocket");
                              });
            return;
        }
        const std::string offered(request[http::field::sec_websocket_protocol]);
        std::string subprotocol;
        for (const char* name : kSubprotocols) {
            // The order of kSubprotocols decides, not the client's: one that offers both gets
            // SeedLink4.0. When none fits the name stays empty, and the connection is accepted
            // without that header.
            if (subprotocol.empty() && Offers(offered, name)) subprotocol = name;
        }
        // From here on ws_ having a value is what tells the other methods to use it in place of
        // socket_.
        ws_.emplace(std::move(socket_));
        ws_->read_message_max(kMostMessageBytes);
        // Set before async_accept, which builds the response that the decorator adds to.
        ws_->set_option(
            websocket::stream_base::decorator([subprotocol](websocket::response_type& response) {
                if (!subprotocol.empty()) {
                    response.set(http::field::sec_websocket_protocol, subprotocol);
                }
            }));
        ws_->async_accept(request, [self = shared_from_this()](error_code acceptError) {
            if (self->closed_) return;
            if (acceptError) {
                self->Drop("WebSocket handshake failed (" + acceptError.message() + ")");
                return;
            }
            self->Read();
        });
    }

    void Read() {
        if (closed_) return;
        // While this many answer bytes wait, no read is started. Pump resumes through readPaused_
        // once they have moved into a batch.
        if (waitingBytes_ >= kMostWaitingAnswerBytes) {
            readPaused_ = true;
            return;
        }
        if (ws_) {
            ws_->async_read(message_, [self = shared_from_this()](error_code error, std::size_t) {
                if (self->closed_) return;
                if (error) {
                    // Both a close frame and an end of the stream count as the client's own
                    // leaving; other errors are reported as a broken connection.
                    const bool closing =
                        error == websocket::error::closed || error == asio::error::eof;
                    self->Ended(closing, error);
                    return;
                }
                std::string text = beast::buffers_to_string(self->message_.data());
                // Without this the next message would be appended to the one just handled.
                self->message_.consume(self->message_.size());
                // A message is a command even without its line's end.
                if (text.empty() || (text.back() != '\r' && text.back() != '\n')) text += '\r';
                self->Take(text);
            });
            return;
        }
        socket_.async_read_some(asio::buffer(readBuffer_),
                                [self = shared_from_this()](error_code error, std::size_t size) {
                                    if (self->closed_) return;
                                    if (error) {
                                        self->Ended(error == asio::error::eof, error);
                                        return;
                                    }
                                    self->Take(std::string_view(self->readBuffer_.data(), size));
                                });
    }

    // The bytes of a read, through the session line by line.
    void Take(std::string_view bytes) {
        // A copy, since lines may be held back past this call while a WebSocket message's text
        // goes with its handler.
        unread_.assign(bytes);
        unreadAt_ = 0;
        TakeLines();
    }

    // Handles the lines read while few answers wait, then reads on; past
    // kMostWaitingAnswerBytes the rest waits until the answers have gone, so
    // that a client that reads none of them costs a read's bytes and a few
    // answers.
    void TakeLines() {
        // The limit is tested again before each line, so many commands in one read cannot pile up
        // their answers. After a command that closes, the rest of the bytes is left alone.
        while (unreadAt_ < unread_.size() && !closeAfterWrite_ &&
               waitingBytes_ < kMostWaitingAnswerBytes) {
            // Up to the first line's end: at most one line.
            const std::size_t lineEnd = unread_.find_first_of("\r\n", unreadAt_);
            // "BYE\r\n" is taken as "BYE\r" and then "\n". Without a line's end the piece is all
            // that is left, and the next read brings more.
            const std::size_t take =
                (lineEnd == std::string::npos ? unread_.size() : lineEnd + 1) - unreadAt_;
            std::vector<std::string> lines;
            const bool sound = lines_.Add(std::string_view(unread_).substr(unreadAt_, take), lines);
            unreadAt_ += take;
            if (!sound) {
                Drop("sent a line longer than " + std::to_string(kMaxCommandLength) +
                     " bytes, or bytes that are no command");
                return;
            }
            for (const std::string& line : lines) Handle(line);
            // Handling a line may start a transfer, which runs Pump and may drop the client.
            if (closed_) return;
        }
        // After a closing command the client is not read again. Otherwise either something is held
        // back and Pump resumes it, or the next read starts now, so that at most one read is
        // pending.
        if (!closeAfterWrite_) {
            if (unreadAt_ < unread_.size() || waitingBytes_ >= kMostWaitingAnswerBytes) {
                readPaused_ = true;
            } else {
                Read();
            }
        }
        // Comes last so that the answers of all the lines taken go out together.
        Pump();
    }

    // Queues the answers before it starts a transfer: without an archive Prepare sets the cursor
    // and pumps within this call, and the client must get its answers ahead of the first packet.
    void Handle(const std::string& line) {
        Outcome outcome = session_.Handle(line);
        for (std::string& message : outcome.messages) {
            waitingBytes_ += message.size();
            waiting_.push_back(std::move(message));
        }
        if (outcome.startTransfer) {
            error_code ignored;
            handshakeTimer_.cancel(ignored);
            server_.Prepare(shared_from_this(), session_.Request());
        }
        // Does not close at once, so that the answers just queued are still written.
        if (outcome.close) closeAfterWrite_ = true;
    }

    Impl& server_;
    tcp::socket socket_;
    std::optional<websocket::stream<tcp::socket>> ws_;
    std::array<char, kReadBytes> readBuffer_{};
    // The upgrade request, beginning with the bytes of the first read.
    beast::flat_buffer request_buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    beast::flat_buffer message_;
    CommandLines lines_;
    std::string unread_;  // the last read's bytes; those from unreadAt_ on are not yet taken
    std::size_t unreadAt_ = 0;
    Session session_;
    std::unique_ptr<Cursor> cursor_;  // from the start of the transfer
    asio::steady_timer handshakeTimer_;
    asio::steady_timer stallTimer_;
    std::deque<std::string> waiting_;  // answers not yet written
    // The sum of the sizes in waiting_, held against kMostWaitingAnswerBytes.
    std::size_t waitingBytes_ = 0;
    std::deque<std::string> sending_;  // the batch being written
    bool writing_ = false;
    bool readPaused_ = false;  // lines or answers wait: the client is read again once they go
    bool inputEnded_ = false;  // the client has shut its sending side
    // The session asked for the end; no further lines are taken.
    bool closeAfterWrite_ = false;
    // The batch being written is the last one.
    bool endAfterWrite_ = false;
    bool endSent_ = false;
    bool closed_ = false;
    // The WebSocket's closing handshake has been started.
    bool finishing_ = false;
    bool refilling_ = false;  // the cursor is being refilled on the scan thread
    std::string host_;
    int port_ = 0;
    std::int64_t connected_ns_ = 0;
    std::uint64_t packets_ = 0;
    std::uint64_t bytes_ = 0;
};

void Server::Impl::Accept() {
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
        // Stop has closed the acceptor; returning without another accept ends the chain.
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
        // A client refused, or gone at once, is closed before a byte is read.
        if (!error && admission_.AdmitOrClose(socket)) {
            // Made before the limit is checked, so that a refusal can name the client's address.
            auto client = std::make_shared<Client>(*this, std::move(socket));
            if (clients_.size() >= settings_.mostClients) {
                platform::Notice(client->Name() +
                                     " refused: " + std::to_string(settings_.mostClients) +
                                     " clients are connected, the most this station serves",
                                 platform::Priority::kNotice);
                error_code ignored;
                socket.close(ignored);
                // This is the last reference, so the connection the client took over closes with
                // it.
                client.reset();
            } else {
                clients_.insert(client);
                clientCount_ = clients_.size();
                platform::Notice(client->Name() + " connected (" + std::to_string(clients_.size()) +
                                 " of at most " + std::to_string(settings_.mostClients) + ")");
                // After the insertion, so that a client which closes early is found in the set and
                // removed.
                client->Begin();
            }
        }
        // Each accept takes one connection, so the next is asked for here, after a refusal or a
        // failed accept too.
        Accept();
    });
}

void Server::Impl::Stop() {
    // Covers a server never started and a second call, such as the destructor's after an explicit
    // Stop.
    if (!thread_.joinable()) return;
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    // The clients belong to the network thread, so they are dropped there. The promise may be held
    // by reference because that thread is joined before this function returns.
    asio::post(io_, [this, &closed] {
        error_code ignored;
        acceptor_.close(ignored);
        // A copy, as each Drop erases its client from clients_ and would upset the loop.
        const std::set<std::shared_ptr<Client>> clients = clients_;
        for (const auto& client : clients) client->Drop("the station ends");
        closed.set_value();
    });
    done.wait_for(kStopWait);
    io_.stop();
    thread_.join();
    // The network thread has ended, so its admission_ may be used from here.
    admission_.SayHeld();
    // Scans not yet begun are discarded, while join waits for one that is running, as it still
    // uses the ring and the archive.
    scans_.stop();
    scans_.join();
    // Releases the clients left over when the drop did not run within kStopWait.
    clients_.clear();
}

// Counts on the network thread, which owns the queues, and blocks until it has. Called on that
// thread itself, it would wait for ever. A server that is not running has 0.
std::size_t Server::Impl::QueuedBytes() {
    if (!thread_.joinable()) return 0;
    std::promise<std::size_t> counted;
    std::future<std::size_t> bytes = counted.get_future();
    asio::post(io_, [this, &counted] {
        std::size_t sum = 0;
        for (const auto& client : clients_) sum += client->Queued();
        counted.set_value(sum);
    });
    return bytes.get();
}

// Meant for the network thread, as it walks clients_; the sessions call it from there. The two
// rings are locked one after the other, so their parts may be a record apart.
StationState Server::Impl::State() const {
    StationState state;
    ring_.Describe(state);
    liveRing_.DescribeLive(state);
    for (const auto& client : clients_) state.connections.push_back(client->State());
    return state;
}

void Server::Impl::Prepare(const std::shared_ptr<Client>& client, const TransferRequest& request) {
    // The live records are the live ring's alone.
    if (request.format == PacketFormat::kMiniSeed3) {
        client->SetCursor(std::make_unique<Cursor>(liveRing_, nullptr, request));
        return;
    }
    if (!archive_) {
        client->SetCursor(std::make_unique<Cursor>(ring_, nullptr, request));
        return;
    }
    // The request is captured as a copy, since the session it belongs to may change before the
    // scan thread gets to it.
    asio::post(scans_, [this, client, request] {
        auto cursor = std::make_unique<Cursor>(ring_, &*archive_, request);
        // The cursor is handed over by moving, which needs the mutable handler; from then on it is
        // used on the network thread until a refill.
        asio::post(io_, [client, found = std::move(cursor)]() mutable {
            client->SetCursor(std::move(found));
        });
    });
}

void Server::Impl::Refill(const std::shared_ptr<Client>& client, Cursor& cursor) {
    // The client, kept alive by the handler, leaves its cursor alone meanwhile.
    asio::post(scans_, [this, client, &cursor] {
        // The cursor is reached by reference: the captured client owns it, and refilling_ keeps
        // Pump off it until Refilled runs.
        cursor.Refill();
        asio::post(io_, [client] { client->Refilled(); });
    });
}

void Server::Impl::WakeClients() {
    // A copy, because Pump may drop a client and so change the set.
    const std::set<std::shared_ptr<Client>> clients = clients_;
    for (const auto& client : clients) client->Pump();
}

Server::Server(ServerSettings settings, ServerIdentity identity)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(identity))) {}

// Defined here, where Impl is a complete type, as the unique pointer needs to delete it.
Server::~Server() = default;

// May be fed before Start: the ring takes records from its construction on, and clients find them
// once they connect.
archive::RecordSink& Server::Sink() {
    return impl_->Ring();
}

archive::RecordSink& Server::LiveSink() {
    return impl_->LiveRing();
}

std::uint16_t Server::Port() const {
    return impl_->Port();
}

void Server::Start() {
    impl_->Start();
}

void Server::Stop() {
    impl_->Stop();
}

std::size_t Server::Clients() const {
    return impl_->Clients();
}

// Counts packets over all clients as they are put into batches. Relaxed order is enough for a
// plain count that guards no other data.
std::uint64_t Server::PacketsSent() const {
    return impl_->packetsSent_.load(std::memory_order_relaxed);
}

std::size_t Server::QueuedBytes() const {
    return impl_->QueuedBytes();
}

}  // namespace talo::seedlink
