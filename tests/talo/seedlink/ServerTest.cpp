/*
 * Runs a Server on the loopback address and talks to it as SeedLink 3.1 clients do, over TCP and
 * WebSocket, checking the bytes that arrive, when connections end and which notices go to standard
 * error. Records enter through Feed on the test's own thread while the server serves from its
 * threads; Client reads them back, Sequences cuts them into numbers and Numbers gives the run
 * expected. The port is bound when the Server is constructed, and a test starts the server before
 * its clients connect. Changes on the server's side that send a client nothing, such as the count
 * of clients, are awaited with Eventually. The last test goes through OpenStationServer, which
 * turns a failure to listen into the program's end.
 */
#include "talo/seedlink/Server.h"

#include <gtest/gtest.h>

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <chrono>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "SeedLinkRecords.h"
#include "TemporaryFolder.h"
#include "platform/ProgramEnd.h"
#include "talo/seedlink/ArchiveRecords.h"
#include "talo/seedlink/Packets.h"
#include "talo/seedlink/StationServer.h"

namespace talo::seedlink {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using testing::MakeRecords;
using namespace std::chrono_literals;

// The organisation is checked word for word in the answers to HELLO and CAT, and the codes in CAT
// and STATION, so a change here must be made in those expectations as well.
ServerIdentity Identity() {
    ServerIdentity identity;
    identity.codes = testing::kCodes;
    identity.organisation = "Taloscope station TALO";
    return identity;
}

// Port 0 asks the system for a free port, so servers of different tests do not collide. The limits
// of 5 s are long beside what a test does in between; tests about a limit set a much shorter one
// themselves.
ServerSettings Settings() {
    ServerSettings settings;
    settings.port = 0;
    settings.handshakeTimeout = 5s;
    settings.stallTimeout = 5s;
    return settings;
}

// A plain TCP SeedLink client that gives up on any read after a few seconds.
class Client {
  public:
    // From the loopback address `from` when given (the server sees that address).
    explicit Client(std::uint16_t port, int receiveBuffer = 0, const char* from = nullptr)
        : socket_(io_) {
        // The socket is opened by hand because the buffer size and the local address have to be
        // set before connecting: TCP settles its window scale from the receive buffer during the
        // handshake. A size of 0 leaves the system's own, and port 0 in the bind means any free
        // port.
        socket_.open(tcp::v4());
        if (receiveBuffer > 0)
            socket_.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        if (from != nullptr) socket_.bind({asio::ip::make_address_v4(from), 0});
        socket_.connect({asio::ip::address_v4::loopback(), port});
        const timeval timeout{5, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Nothing is added to the text: each test writes its own line ends, since the server is to
    // take "\r" as well as "\r\n". A failed write throws.
    void Send(const std::string& text) { asio::write(socket_, asio::buffer(text)); }
    // Sends what the server takes within a few seconds; false when it took not all.
    bool SendWhatIsTaken(const std::string& text) {
        const timeval timeout{3, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        boost::system::error_code error;
        return asio::write(socket_, asio::buffer(text), error) == text.size();
    }
    // Shuts the client's sending side, as "nc -N" does at the end of its input.
    void ShutdownSending() { socket_.shutdown(tcp::socket::shutdown_send); }
    // Exactly `size` bytes; fewer when the server closed or went quiet.
    std::string Read(std::size_t size) {
        std::string bytes(size, '\0');
        boost::system::error_code error;
        // Taking the error as a value keeps a closed connection from throwing; the bytes that came
        // before it are still given back.
        const std::size_t got = asio::read(socket_, asio::buffer(bytes), error);
        bytes.resize(got);
        return bytes;
    }
    // Reads a byte at a time so that nothing behind the line is taken from the socket: answers are
    // often followed at once by packets. When the connection ends early, the part that came is
    // returned and fails the comparison.
    std::string Line() {
        std::string line;
        while (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") {
            const std::string c = Read(1);
            if (c.empty()) break;
            line += c;
        }
        return line;
    }
    // Whether the server closes the connection (a read meets its end).
    bool Closed() {
        // Whatever still arrives before the end is read and thrown away, so a test must read all
        // it wants to check before calling this.
        std::array<char, 4096> buffer{};
        boost::system::error_code error;
        while (!error) socket_.read_some(asio::buffer(buffer), error);
        // A reset counts as closed too: TCP sends one instead of a plain end when the server
        // closes while input from the client is still unread.
        return error == asio::error::eof || error == asio::error::connection_reset;
    }
    void Close() { socket_.close(); }

  private:
    asio::io_context io_;
    tcp::socket socket_;
};

// Cuts the bytes into whole packets of an 8-byte header and a 512-byte record. A part of a packet
// at the end is left out, so a short read shows as missing numbers, and a header without a
// readable number gives 0, which no test here expects.
std::vector<std::uint32_t> Sequences(const std::string& packets) {
    std::vector<std::uint32_t> sequences;
    for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
        sequences.push_back(PacketSequence(packets.substr(at, kPacketBytes)).value_or(0));
    }
    return sequences;
}

// Both ends are included, and `from` above `to` gives an empty run. Unlike the server's numbers
// this run does not wrap, so it suits only the small numbers used here.
std::vector<std::uint32_t> Numbers(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> run;
    for (std::uint32_t s = from; s <= to; ++s) run.push_back(s);
    return run;
}

// Numbers go on from `first`, but the channels and the start times begin anew on each call. With
// two channels a feed must therefore start at an odd number to keep HHZ on the odd ones, as 1 and
// 11 do below.
void Feed(Server& server, std::uint32_t first, int count,
          const std::vector<std::string>& channels = {"HHZ"}) {
    for (const archive::Record& record : MakeRecords(first, count, channels)) {
        server.Sink().Take(record);
    }
}

// Looks up to 500 times, 10 ms apart, so for about five seconds, and once more at the end. The
// condition runs many times and must change nothing.
bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

TEST(SeedLinkServer, ScriptedSessionOverTcp) {
    Server server(Settings(), Identity());
    server.Start();
    // The channels take turns, so HHZ has the odd numbers and HHN the even ones.
    Feed(server, 1, 10, {"HHZ", "HHN"});
    Client client(server.Port());
    client.Send("HELLO\r\n");
    EXPECT_EQ(client.Line(),
              "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\n");
    EXPECT_EQ(client.Line(), "Taloscope station TALO\r\n");
    client.Send("CAT\r\n");
    EXPECT_EQ(client.Line(), "XX TALO  Taloscope station TALO\r\n");
    EXPECT_EQ(client.Line(), "END\r\n");
    client.Send("INFO CONNECTIONS\r\n");
    // INFO's answer is a run of packets: "SLINFO *" marks one with more to follow, "SLINFO  " the
    // last. The size is asserted inside the loop so that a connection that ends early stops the
    // test instead of leaving the loop with a half packet.
    std::string info;
    do {
        info = client.Read(kPacketBytes);
        ASSERT_EQ(info.size(), kPacketBytes);
    } while (info.substr(0, 8) == "SLINFO *");
    EXPECT_EQ(info.substr(0, 8), "SLINFO  ");
    // A command that is refused leaves the session as it was: after two errors the same connection
    // still picks its station, selector and start.
    for (const auto& [command, answer] : std::vector<std::pair<std::string, std::string>>{
             {"NONSENSE", "ERROR\r\n"},
             {"STATION ELSE XX", "ERROR\r\n"},
             {"STATION TALO XX", "OK\r\n"},
             {"SELECT HHZ.D", "OK\r\n"},
             {"DATA 000003", "OK\r\n"},
         }) {
        client.Send(command + "\r");
        EXPECT_EQ(client.Line(), answer) << command;
    }
    client.Send("END\r");
    // From 3 on, with HHZ alone selected, 3, 5, 7 and 9 of the ten records held are sent; 10 is
    // HHN's.
    EXPECT_EQ(Sequences(client.Read(4 * kPacketBytes)), (std::vector<std::uint32_t>{3, 5, 7, 9}));
    // The transfer stays open once it has caught up: of 11 to 14, HHZ's 11 and 13 follow on the
    // same connection.
    Feed(server, 11, 4, {"HHZ", "HHN"});
    EXPECT_EQ(Sequences(client.Read(2 * kPacketBytes)), (std::vector<std::uint32_t>{11, 13}));
    client.Send("BYE\r");
    EXPECT_TRUE(client.Closed());
    // The client can see the end of the connection before the server has taken it off its count.
    EXPECT_TRUE(Eventually([&] { return server.Clients() == 0; }));
}

TEST(SeedLinkServer, FetchSendsWhatIsHeldThenEndAndCloses) {
    Server server(Settings(), Identity());
    server.Start();
    Feed(server, 1, 5);
    Client client(server.Port());
    // With no STATION before it, FETCH starts the transfer itself: no OK and no END from the
    // client. The server's own END is three bare bytes without a line end, so it is read by size.
    client.Send("FETCH 2\r");
    const std::string packets = client.Read(4 * kPacketBytes);
    EXPECT_EQ(Sequences(packets), Numbers(2, 5));
    EXPECT_EQ(client.Read(3), "END");
    EXPECT_TRUE(client.Closed());
}

// A client resuming further back than a batch of the archive holds gets
// every record once and in order: the server's scan thread reads each batch
// as the one before has gone.
TEST(SeedLinkServer, AResumeOfManyBatchesFromTheArchiveComesWhole) {
    test_support::TemporaryFolder folder("talo-seedlink");
    ServerSettings settings = Settings();
    settings.archiveRoot = folder.Path();
    settings.ringRecords = 100;
    Server server(settings, Identity());
    server.Start();
    // The ring keeps the newest 100, so the archive has to give 2 * kArchiveBatchRecords + 400
    // records. That is more than two batches, and the scan must go back for a third.
    const auto records = static_cast<std::uint32_t>(2 * kArchiveBatchRecords + 500);
    for (const archive::Record& record :
         MakeRecords(1, static_cast<int>(records), {"HHZ", "HHN", "HHE"})) {
        // The archive gets the record before the ring, so that a number the ring has already let
        // go is on disk when the client asks for it.
        testing::Archive(folder.Path(), record);
        server.Sink().Take(record);
    }
    Client client(server.Port());
    client.Send("FETCH 1\r");
    EXPECT_EQ(Sequences(client.Read(records * kPacketBytes)), Numbers(1, records));
    EXPECT_EQ(client.Read(3), "END");
    EXPECT_TRUE(client.Closed());
}

// A client that shuts its sending side after its commands (as "nc -N" does)
// is served what it asked for: the answers; FETCH's and TIME's records, END,
// and the end of the connection; DATA's records as they come, for as long as
// it reads. With an archive the transfer's start is found on another thread,
// after the client's end of input has come.
TEST(SeedLinkServer, AHalfClosedClientIsServedWhatItAskedFor) {
    const std::string hello =
        "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\nTaloscope station "
        "TALO\r\n";
    struct Case {
        std::string commands;
        std::string answers;  // before any packet
        std::vector<std::uint32_t> packets;
        bool end = false;     // "END" after the packets, and the connection closed
        bool closed = false;  // closed after the answers
    };
    // FETCH without a number starts at the next record made, so nothing is held for it and END
    // comes at once. In the TIME case record 1 starts at 14:37:00, a second before each next one,
    // so 14:37:01 to 14:37:03 takes in 2, 3 and 4, the last starting just at the window's end.
    // DATA after STATION only prepares a transfer: as the client's END never comes, the connection
    // closes after the answers.
    const std::vector<Case> cases = {
        {"FETCH 1\r\n", "", Numbers(1, 6), true},
        {"SELECT HHZ\r\nFETCH\r\n", "OK\r\n", {}, true},
        {"STATION TALO XX\r\nSELECT HHZ\r\nFETCH 3\r\nEND\r\n", "OK\r\nOK\r\nOK\r\n", Numbers(3, 6),
         true},
        {"TIME 2026,03,27,14,37,01 2026,03,27,14,37,03\r\n", "", Numbers(2, 4), true},
        {"HELLO\r\nSELECT HHZ\r\nBOGUS\r\n", hello + "OK\r\nERROR\r\n", {}, false, true},
        {"STATION TALO XX\r\nDATA\r\n", "OK\r\nOK\r\n", {}, false, true},
        // Real time: the records go on coming after the half-close.
        {"DATA 5\r\n", "", Numbers(5, 8)},
    };
    // Nothing is written to this folder in the test; the records still come from the ring. It is
    // there to send the start of the transfer through the server's other thread.
    test_support::TemporaryFolder archive("talo-seedlink");
    for (const bool withArchive : {false, true}) {
        for (const Case& c : cases) {
            std::string name = c.commands + (withArchive ? "with an archive" : "");
            // Makes the line ends visible in failure messages.
            for (std::size_t at = 0; (at = name.find("\r\n", at)) != std::string::npos;) {
                name.replace(at, 2, "; ");
            }
            ServerSettings settings = Settings();
            if (withArchive) settings.archiveRoot = archive.Path();
            Server server(settings, Identity());
            server.Start();
            Feed(server, 1, 6);
            Client client(server.Port());
            client.Send(c.commands);
            // The shutdown follows the commands at once, so the server may meet the end of input
            // before it has answered or sent anything.
            client.ShutdownSending();
            EXPECT_EQ(client.Read(c.answers.size()), c.answers) << name;
            if (c.closed) {
                EXPECT_TRUE(client.Closed()) << name;
                continue;
            }
            // At most two packets are read before more records are made. For DATA 5 these are 5
            // and 6, already held; 7 and 8 are made only then, which shows that the half-closed
            // client is still served. A case without packets reads nothing here.
            std::string packets =
                client.Read(std::min<std::size_t>(c.packets.size(), 2) * kPacketBytes);
            if (c.packets.size() > 2) {
                Feed(server, 7, 2);
                packets += client.Read((c.packets.size() - 2) * kPacketBytes);
            }
            EXPECT_EQ(Sequences(packets), c.packets) << name;
            if (c.end) {
                EXPECT_EQ(client.Read(3), "END") << name;
                EXPECT_TRUE(client.Closed()) << name;
            } else {
                // A count of one means the server has not taken the end of the client's input for
                // its leaving.
                EXPECT_EQ(server.Clients(), 1u) << name << ": a reading client is kept";
            }
        }
    }
}

// A client that sends INFO after INFO and reads none of the answers: once a
// few answers wait, the server reads no more of its commands, so that what it
// holds for the client stays small however many it sends.
TEST(SeedLinkServer, AnswersNotReadHoldTheClientsCommandsBack) {
    Server server(Settings(), Identity());
    server.Start();
    Feed(server, 1, 30, {"HHZ", "HHN", "HHE"});
    // The small receive buffer fills after a few answers, so the rest soon has to wait on the
    // server's side, where it can be measured.
    Client flood(server.Port(), 4096);
    std::string lines;
    // 20'000 lines of 10 bytes are 200'000 bytes of commands, and the answers to them would be
    // many times that if all were held.
    for (int i = 0; i < 20'000; ++i) lines += "INFO ALL\r\n";
    // The server stops taking them: the client's send waits, then gives up.
    flood.SendWhatIsTaken(lines);
    // The highest of 50 looks over half a second is kept, because the amount waiting can rise and
    // fall between them.
    std::size_t most = 0;
    for (int i = 0; i < 50; ++i) {
        most = std::max(most, server.QueuedBytes());
        std::this_thread::sleep_for(10ms);
    }
    // Without this check the limit below would also pass if no answer had ever waited.
    EXPECT_GT(most, 0u);
    EXPECT_LT(most, 3 * kMostWaitingAnswerBytes);
    // Another client is served meanwhile.
    Client other(server.Port());
    other.Send("HELLO\r");
    EXPECT_EQ(other.Line().substr(0, 13), "SeedLink v4.0");
    std::cout << "[ figures  ] held for a client that reads no answers: " << most << " bytes\n";
}

TEST(SeedLinkServer, JunkOverLongLinesGarbageAndSilenceAreAnsweredOrDropped) {
    ServerSettings settings = Settings();
    // Short, so that the silent client is dropped soon. It holds for the other clients too: each
    // has 0.2 s to start its transfer.
    settings.handshakeTimeout = 200ms;
    Server server(settings, Identity());
    server.Start();
    ::testing::internal::CaptureStderr();
    {
        Client junk(server.Port());
        junk.Send("WHAT IS THIS\r\n");
        EXPECT_EQ(junk.Line(), "ERROR\r\n");
        // No line end is sent: the server has to give up on the line by its length alone, not wait
        // for it to finish.
        junk.Send(std::string(400, 'A'));
        EXPECT_TRUE(junk.Closed());
    }
    {
        Client garbage(server.Port());
        // The length is given because the text begins with a zero byte, which would otherwise end
        // it at once. Only the end of the connection is checked, not which rule brought it about.
        garbage.Send(std::string("\x00\x01\xff\xfeSL\x80", 7));
        EXPECT_TRUE(garbage.Closed());
    }
    {
        Client silent(server.Port());
        EXPECT_TRUE(silent.Closed());
    }
    {
        // A web browser's page request gets a page saying what this is.
        Client browser(server.Port());
        browser.Send("GET / HTTP/1.1\r\nHost: station\r\n\r\n");
        EXPECT_EQ(browser.Line(), "HTTP/1.1 400 Bad Request\r\n");
        EXPECT_TRUE(browser.Closed());
    }
    {
        // A client gone in the middle of a record.
        Feed(server, 1, 50);
        // Fifty packets are 26'000 bytes, of which the client takes 100, less than a fifth of the
        // first packet, before it closes with the rest unread.
        Client leaving(server.Port());
        leaving.Send("DATA 1\r");
        EXPECT_EQ(leaving.Read(100).size(), 100u);
        leaving.Close();
    }
    EXPECT_TRUE(Eventually([&] { return server.Clients() == 0; }));
    // The server goes on serving.
    Client after(server.Port());
    after.Send("FETCH 32\r");  // hexadecimal: the record numbered 50
    // Number 50 is the newest held, so the transfer is one packet long; the notice checked below
    // counts on that.
    EXPECT_EQ(Sequences(after.Read(kPacketBytes)), std::vector<std::uint32_t>{50});
    EXPECT_EQ(after.Read(3), "END");
    EXPECT_TRUE(after.Closed());
    // The capture must not end before the server is done with the last client, whose notice is
    // among those looked for.
    EXPECT_TRUE(Eventually([&] { return server.Clients() == 0; }));
    const std::string notices = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(notices.find("dropped: sent a line longer than 256 bytes"), std::string::npos)
        << notices;
    EXPECT_NE(notices.find("dropped: did not start a transfer within 0.2 s"), std::string::npos)
        << notices;
    EXPECT_NE(notices.find("connected (1 of at most 64)"), std::string::npos) << notices;
    // Gone mid-record: its socket reset (it had not read what was sent) or closed.
    EXPECT_TRUE(notices.find("dropped: gone (Connection reset by peer) (50 packets sent)") !=
                    std::string::npos ||
                notices.find("left: closed the connection (50 packets sent)") != std::string::npos)
        << notices;
    EXPECT_NE(notices.find("left: has its records (END) (1 packet sent)"), std::string::npos)
        << notices;
    EXPECT_NE(notices.find("dropped: asked for a web page, not a WebSocket"), std::string::npos)
        << notices;
}

TEST(SeedLinkServer, ClientsOverTheLimitAreRefused) {
    ServerSettings settings = Settings();
    settings.mostClients = 2;
    Server server(settings, Identity());
    server.Start();
    ::testing::internal::CaptureStderr();
    Client first(server.Port());
    Client second(server.Port());
    // A connect succeeds as soon as the system has taken it, before the server counts the client.
    // Waiting for both makes sure the limit is reached when the third one comes.
    ASSERT_TRUE(Eventually([&] { return server.Clients() == 2; }));
    Client third(server.Port());
    EXPECT_TRUE(third.Closed());
    // Refusing the third must leave those already connected untouched.
    first.Send("HELLO\r");
    EXPECT_EQ(first.Line().substr(0, 13), "SeedLink v4.0");
    const std::string notices = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(notices.find("refused: 2 clients are connected, the most this station serves"),
              std::string::npos)
        << notices;
}

// Who may connect is decided at connect: a client whose address the list
// lacks is closed before a byte is read, with a notice; one listed is served.
TEST(SeedLinkServer, OnlyTheAddressesListedAreServed) {
    struct Case {
        const char* allow;
        const char* from;
        bool served;
    };
    // The first two cases share a list and differ only in the client's address, so it is the
    // address that decides. The third shows that the usual loopback address is let in when listed.
    for (const Case c :
         {Case{"127.0.0.2", "127.0.0.1", false}, Case{"127.0.0.2", "127.0.0.2", true},
          Case{"127.0.0.1", "127.0.0.1", true}}) {
        ServerSettings settings = Settings();
        std::string bad;
        settings.allow = platform::ParseAddressList(c.allow, bad);
        Server server(settings, Identity());
        ::testing::internal::CaptureStderr();
        server.Start();
        {
            Client client(server.Port(), 0, c.from);
            client.Send("HELLO\r");
            if (c.served) {
                EXPECT_EQ(client.Line().substr(0, 13), "SeedLink v4.0") << c.allow << " " << c.from;
            } else {
                // The client has sent HELLO by now, and still not one byte comes back.
                EXPECT_EQ(client.Read(16), "") << c.allow << " " << c.from;
            }
        }
        // The server is stopped before the capture ends, so its notices are complete.
        server.Stop();
        const std::string notices = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(notices.find("SeedLink server: lets in only " + std::string(c.allow)),
                  std::string::npos)
            << notices;
        // Compares two truths, so it checks both ways: a refused address must have its notice, and
        // a served one must not.
        EXPECT_EQ(notices.find("SeedLink server: refused a connection from " + std::string(c.from) +
                               ": not in TALO_ALLOW") != std::string::npos,
                  !c.served)
            << notices;
    }
}

TEST(SeedLinkServer, FiftyClientsAtOnceEachGetEveryRecord) {
    Server server(Settings(), Identity());
    server.Start();
    constexpr int kClients = 50;
    constexpr int kRecords = 2000;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>(server.Port()));
        clients.back()->Send("STATION TALO\r");
        ASSERT_EQ(clients.back()->Line(), "OK\r\n");
        clients.back()->Send("DATA\r");
        // DATA without a number starts at the next record made. Waiting for its OK ensures that
        // the server has read the request of all 50 clients before record 1 exists; otherwise a
        // late one could miss the first records.
        ASSERT_EQ(clients.back()->Line(), "OK\r\n");
        clients.back()->Send("END\r");
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> readers;
    std::vector<std::vector<std::uint32_t>> received(kClients);
    for (int i = 0; i < kClients; ++i) {
        // The index is captured by value because the loop goes on changing it. `received` has its
        // full size beforehand and each thread writes its own element, so no lock is needed.
        readers.emplace_back([&, i] {
            received[static_cast<std::size_t>(i)] =
                Sequences(clients[static_cast<std::size_t>(i)]->Read(kRecords * kPacketBytes));
        });
    }
    // The records are made while the readers are already reading, each of them waiting for 2000
    // packets, or 1'040'000 bytes.
    Feed(server, 1, kRecords, {"HHZ", "HHN", "HHE"});
    // The results may be looked at only after every reader has ended.
    for (std::thread& reader : readers) reader.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(received[static_cast<std::size_t>(i)], Numbers(1, kRecords)) << "client " << i;
    }
    // The speed is printed for information and not checked, as it depends on the machine.
    std::cout << "[ figures  ] " << kClients << " clients took " << kRecords << " records each in "
              << seconds << " s: " << static_cast<int>(kClients * kRecords / seconds)
              << " records/s served\n";
}

TEST(SeedLinkServer, AClientThatReadsNothingIsDroppedAndTheOthersGoOn) {
    ServerSettings settings = Settings();
    // Both ways of dropping a client are brought within reach: 0.3 s without taking anything, or
    // falling behind a ring of only 1000 records.
    settings.stallTimeout = 300ms;
    settings.ringRecords = 1000;
    Server server(settings, Identity());
    server.Start();
    ::testing::internal::CaptureStderr();
    Client stuck(server.Port(), 4096);
    stuck.Send("DATA\r");
    Client reader(server.Port());
    reader.Send("DATA\r");
    ASSERT_TRUE(Eventually([&] { return server.Clients() == 2; }));
    constexpr int kRecords = 20000;  // some 10 MB: more than the sockets' buffers hold
    std::vector<std::uint32_t> received;
    // Forty batches of 500. The reader takes each batch whole before the next is made, so it is
    // never more than 500 records behind and the ring of 1000 cannot overrun it, while the stuck
    // client falls back further with every batch.
    for (int batch = 0; batch < kRecords / 500; ++batch) {
        Feed(server, static_cast<std::uint32_t>(batch * 500 + 1), 500);
        const std::vector<std::uint32_t> got = Sequences(reader.Read(500 * kPacketBytes));
        received.insert(received.end(), got.begin(), got.end());
    }
    EXPECT_EQ(received, Numbers(1, kRecords));
    // One client left, together with the full run above, means that the stuck one went and the
    // reader stayed.
    EXPECT_TRUE(Eventually([&] { return server.Clients() == 1; }));
    const std::string notices = ::testing::internal::GetCapturedStderr();
    // Which limit is met first depends on how fast the batches go through, so either notice will
    // do.
    const bool stalled = notices.find("dropped: took nothing for 0.3 s") != std::string::npos;
    const bool behind =
        notices.find("dropped: fell behind the newest 1000 records") != std::string::npos;
    EXPECT_TRUE(stalled || behind) << notices;
}

TEST(SeedLinkServer, WebSocketWithTheSeedLinkSubprotocol) {
    Server server(Settings(), Identity());
    server.Start();
    Feed(server, 1, 3);
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect({asio::ip::address_v4::loopback(), server.Port()});
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        // The server names its choice in the same header of its answer, checked after the
        // handshake.
        request.set(beast::http::field::sec_websocket_protocol, "SeedLink3.1");
    }));
    websocket::response_type response;
    ws.handshake(response, "127.0.0.1", "/seedlink");
    EXPECT_EQ(response[beast::http::field::sec_websocket_protocol], "SeedLink3.1");
    // One text message carries a command and one binary message its whole answer, so HELLO's two
    // lines arrive together. END is written without it, as only packets follow.
    const auto exchange = [&ws](const std::string& command) {
        ws.text(true);
        ws.write(asio::buffer(command));
        beast::flat_buffer buffer;
        ws.read(buffer);
        EXPECT_TRUE(ws.got_binary()) << command;
        return beast::buffers_to_string(buffer.data());
    };
    // seisplotjs ends some commands with a carriage return alone, others with both.
    EXPECT_EQ(exchange("HELLO\r"),
              "SeedLink v4.0 (Taloscope 6.1) :: SLPROTO:3.1 SLPROTO:4.0 WS:13 TIME\r\nTaloscope "
              "station TALO\r\n");
    EXPECT_EQ(exchange("STATION TALO XX\r\n"), "OK\r\n");
    EXPECT_EQ(exchange("SELECT HHZ\r\n"), "OK\r\n");
    EXPECT_EQ(exchange("DATA 000002\r\n"), "OK\r\n");
    ws.write(asio::buffer(std::string("END\r")));
    std::vector<std::uint32_t> sequences;
    // Records 2 and 3 are held already; 4 and 5 are made after END, so the four messages cover
    // both what was held and what comes live.
    Feed(server, 4, 2);
    for (int i = 0; i < 4; ++i) {
        beast::flat_buffer buffer;
        ws.read(buffer);
        const std::string packet = beast::buffers_to_string(buffer.data());
        ASSERT_EQ(packet.size(), kPacketBytes);
        sequences.push_back(PacketSequence(packet).value_or(0));
        // Past the 8-byte header is the record itself. Unpacking it to MakeRecord's 100 samples
        // shows that it came through whole, not just that its size is right.
        EXPECT_EQ(testing::Samples(packet.substr(8)).size(), 100u);
    }
    EXPECT_EQ(sequences, Numbers(2, 5));
    ws.close(websocket::close_code::normal);
}

TEST(SeedLinkServer, EndsCleanlyWithClientsConnectedAndAPortInUseIsSaid) {
    // Held by pointer so that it can be destroyed in mid-test while its clients still exist.
    auto server = std::make_unique<Server>(Settings(), Identity());
    server->Start();
    ServerSettings same = Settings();
    // The first server already listens on this port. The second must fail in its constructor,
    // before any Start.
    same.port = server->Port();
    try {
        Server second(same, Identity());
        ADD_FAILURE() << "a second server listened on a port in use";
    } catch (const ServerError& error) {
        EXPECT_NE(std::string(error.what()).find("cannot listen at 127.0.0.1:"), std::string::npos)
            << error.what();
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<Client>(server->Port()));
        // Clients 0, 2 and 4 ask for a transfer, 1 and 3 stay among the opening commands, so the
        // server ends with connections of both kinds.
        clients.back()->Send(i % 2 == 0 ? "DATA\r" : "HELLO\r");
    }
    ASSERT_TRUE(Eventually([&] { return server->Clients() == 5; }));
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // Two seconds is less than the 5 s of the handshake and stall limits, so an end that waited
    // for either would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    for (auto& client : clients) EXPECT_TRUE(client->Closed());
}

}  // namespace
}  // namespace talo::seedlink

namespace talo::seedlink {
namespace {

TEST(SeedLinkStationServer, NoneWithoutTheSettingAndAPortInUseEndsWithStatusTwo) {
    // No endpoint means that the station has no SeedLink server: a null pointer, not an error.
    EXPECT_EQ(OpenStationServer(std::nullopt, testing::kCodes, {}), nullptr);
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<Server> first =
        OpenStationServer(platform::Endpoint{}, testing::kCodes, {});
    ASSERT_NE(first, nullptr);
    // The port is asked of the server, not assumed, and then looked for in both the error and the
    // notice.
    const std::string port = std::to_string(first->Port());
    try {
        // Here the failure to listen does not reach the caller as a ServerError but as a
        // ProgramEnd, with an exit status and a message that names the setting to change.
        OpenStationServer(platform::Endpoint{"127.0.0.1", first->Port()}, testing::kCodes, {});
        ADD_FAILURE() << "a second server listened on port " << port;
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitBadSetting);
        EXPECT_NE(end.hostMessage.find("TALO_SEEDLINK: cannot listen at 127.0.0.1:" + port),
                  std::string::npos)
            << end.hostMessage;
    }
    const std::string notices = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(
        notices.find("SeedLink server listening at 127.0.0.1:" + port + " (TCP and WebSocket)"),
        std::string::npos)
        << notices;
}

}  // namespace
}  // namespace talo::seedlink
