// The server's SeedLink 4 over TCP and WebSocket: SE packets of the
// station's 512-byte records (format 2, numbered as SeedLink 3.1 numbers
// them, from the ring and the archive) and of the live records in miniSEED 3
// (format 3, their own numbers, from the live ring), the subprotocol of the
// version the client offers, and INFO in the transfer.

#include "talo/seedlink/Server.h"

#include <gtest/gtest.h>

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <chrono>
#include <cstring>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include "SeedLinkRecords.h"
#include "TemporaryFolder.h"
#include "common/miniseed/MiniSeed3.h"
#include "talo/seedlink/Packets.h"

namespace talo::seedlink {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// This is kStart_ns in milliseconds: 1'774'622'220'000'000'000 ns divided by a million. It is
// even, and FeedLive gives HHZ the first number of each second, so even numbers belong to HHZ and
// odd ones to HHN as long as a feed starts from an even number.
constexpr std::uint64_t kFirstLive = 1'774'622'220'000;

// Port 0 lets the system pick a free port, so a test must take the real one from Port() once the
// server exists.
ServerSettings Settings() {
    ServerSettings settings;
    settings.port = 0;
    settings.handshakeTimeout = 5s;
    settings.stallTimeout = 5s;
    return settings;
}

ServerIdentity Identity() {
    ServerIdentity identity;
    identity.codes = testing::kCodes;
    identity.organisation = "Taloscope station TALO";
    return identity;
}

// The live records of `count` seconds from the test's start, a record a
// second of each channel, numbered from kFirstLive on.
void FeedLive(Server& server, int count, std::uint64_t first = kFirstLive) {
    // Second s takes the numbers first + 2s (HHZ) and first + 2s + 1 (HHN), so 20 seconds make
    // kFirstLive to kFirstLive + 39. Start times begin at kStart_ns again on every call, whatever
    // `first` is: a second call goes on in number but not in time.
    std::uint64_t number = first;
    for (int second = 0; second < count; ++second) {
        for (const std::string channel : {"HHZ", "HHN"}) {
            archive::Record record = testing::MakeRecord(
                1, channel, testing::kStart_ns + std::int64_t{second} * 1'000'000'000, 100,
                second * 1000);
            // MakeRecord needs a sequence, but a live record is told apart by `number`, so the
            // sequence it was made with is cleared.
            record.sequence = 0;
            record.number = number++;
            server.LiveSink().Take(record);
        }
    }
}

// A TCP client reading answers and SE packets, giving up after a few seconds.
class Client {
  public:
    explicit Client(std::uint16_t port) : socket_(io_) {
        socket_.connect({asio::ip::address_v4::loopback(), port});
        const timeval timeout{5, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    std::string Ask(const std::string& line) {
        asio::write(socket_, asio::buffer(line + "\r\n"));
        std::string answer;
        // The answer is read a byte at a time, so that packets coming right behind it stay in the
        // socket for Packet(). An empty read ends the loop and gives back what had come, which
        // then fails the caller's comparison.
        while (answer.size() < 2 || answer.substr(answer.size() - 2) != "\r\n") {
            const std::string c = Read(1);
            if (c.empty()) break;
            answer += c;
        }
        return answer;
    }
    // Used for END, which gets no answer line: Ask would take the bytes of the first packets for
    // one.
    void Send(const std::string& line) { asio::write(socket_, asio::buffer(line + "\r\n")); }
    std::string Read(std::size_t size) {
        std::string bytes(size, '\0');
        boost::system::error_code error;
        // With an error code the read does not throw, and the string is cut to the bytes that
        // came, so callers tell a short read by its size.
        bytes.resize(asio::read(socket_, asio::buffer(bytes), error));
        return bytes;
    }
    // The next SE packet, whole; nothing when none came.
    std::optional<std::string> Packet() {
        std::string packet = Read(kSeHeaderBytes);
        if (packet.size() < kSeHeaderBytes) return std::nullopt;
        // The header holds the payload's length in bytes 4 to 7, copied as it lies and so read
        // right on a little-endian host, and the station id's length in byte 16. Both parts follow
        // the header: for XX_TALO and a 512-byte record, 7 + 512 = 519 more bytes. The cast to
        // unsigned char keeps a length over 127 from turning negative.
        std::uint32_t length = 0;
        std::memcpy(&length, packet.data() + 4, 4);
        packet += Read(static_cast<std::size_t>(static_cast<unsigned char>(packet[16])) + length);
        if (!ReadSePacket(packet)) return std::nullopt;
        return packet;
    }

  private:
    asio::io_context io_;
    tcp::socket socket_;
};

// SLPROTO comes first, since the commands after it are in version 4's form, and STATION before the
// SELECT and DATA lines that apply to it. After END the next bytes from the server are packets.
void Handshake(Client& client, const std::vector<std::string>& lines) {
    EXPECT_EQ(client.Ask("SLPROTO 4.0"), "OK\r\n");
    EXPECT_EQ(client.Ask("USERAGENT test/1"), "OK\r\n");
    EXPECT_EQ(client.Ask("STATION XX_TALO"), "OK\r\n");
    for (const std::string& line : lines) EXPECT_EQ(client.Ask(line), "OK\r\n") << line;
    client.Send("END");
}

TEST(SeedLink4Server, TheStationsRecordsInMiniSeed2FromTheArchiveAndTheRing) {
    test_support::TemporaryFolder folder;
    ServerSettings settings = Settings();
    // Of the ten records the ring keeps 7 to 10, so DATA 3 has to begin in the archive and pass
    // over to the ring without a gap or a repeat.
    settings.ringRecords = 4;
    settings.archiveRoot = folder.Path();
    Server server(settings, Identity());
    server.Start();
    const std::vector<archive::Record> records = testing::MakeRecords(1, 10, {"HHZ", "HHN"});
    for (const archive::Record& record : records) {
        // The day file is written before the ring takes the record, so a record that has left the
        // ring can be found in the archive.
        testing::Archive(folder.Path(), record);
        server.Sink().Take(record);
    }
    Client client(server.Port());
    Handshake(client, {"SELECT *_H_H_Z", "DATA 3"});
    // 3, 5, 7, 9 are HHZ's: 3 and 5 from the archive, 7 and 9 from the ring.
    for (const std::uint64_t number : {3u, 5u, 7u, 9u}) {
        const std::optional<std::string> packet = client.Packet();
        ASSERT_TRUE(packet) << number;
        const SePacketParts parts = *ReadSePacket(*packet);
        EXPECT_EQ(parts.format, '2');
        EXPECT_EQ(parts.subformat, 'D');
        EXPECT_EQ(parts.number, number);
        EXPECT_EQ(parts.stationId, "XX_TALO");
        // Records are numbered from 1, so number n is at index n - 1. The whole payload is
        // compared: the record must go out with its bytes unchanged.
        const archive::Record& record = records[number - 1];
        EXPECT_EQ(parts.payload, std::string(record.bytes.begin(), record.bytes.end())) << number;
    }
    server.Stop();
}

TEST(SeedLink4Server, LiveRecordsInMiniSeed3FromTheLiveRingByNumberOrTime) {
    struct Case {
        std::string data;
        std::uint64_t first;
    };
    // Numbers kFirstLive to kFirstLive + 39 are in the live ring when the client asks. The first
    // case names one of them: 5 is odd, so it is HHN's record of second 2.
    const std::vector<Case> cases = {
        {"DATA 1774622220005", kFirstLive + 5},
        {"DATA", kFirstLive + 40},                           // the next one made
        {"DATA -1 2026-03-27T14:37:03.5Z", kFirstLive + 6},  // second 3 runs to 3.99 s
        {"DATA 17", kFirstLive},                             // older than the ring: its oldest
    };
    for (const Case& c : cases) {
        Server server(Settings(), Identity());
        server.Start();
        FeedLive(server, 20);
        Client client(server.Port());
        Handshake(client, {"SELECT *.3D", c.data});
        // END has no answer to wait for, so this gives the server time to begin the transfer
        // before record kFirstLive + 40 is made. Without it, a DATA with no number could begin
        // after that record and the test would wait for one that never comes.
        std::this_thread::sleep_for(50ms);
        FeedLive(server, 1, kFirstLive + 40);
        const std::optional<std::string> packet = client.Packet();
        ASSERT_TRUE(packet) << c.data;
        const SePacketParts parts = *ReadSePacket(*packet);
        EXPECT_EQ(parts.format, '3') << c.data;
        EXPECT_EQ(parts.number, c.first) << c.data;
        const std::string record(parts.payload);
        // This must stop the test when it fails: the lines below index into the fixed header and
        // what follows it.
        ASSERT_GT(record.size(), miniseed::kFixedHeader3Bytes);
        EXPECT_EQ(record.substr(0, 2), "MS");
        std::string zeroed = record;
        // The checksum in bytes 28 to 31 is reckoned with those bytes set to zero, so the copy is
        // cleared there before the sum is taken and compared with the field of the record as sent.
        std::memset(zeroed.data() + 28, 0, 4);
        std::uint32_t crc = 0;
        std::memcpy(&crc, record.data() + 28, 4);
        EXPECT_EQ(crc, miniseed::Crc32c(
                           {reinterpret_cast<const std::uint8_t*>(zeroed.data()), zeroed.size()}));
        // Byte 33 is the length of the source identifier, which starts at byte 40, after the fixed
        // header. The two underscores after TALO stand around an empty location code.
        EXPECT_EQ(record.substr(40, record[33]),
                  c.first % 2 == 0 ? "FDSN:XX_TALO__H_H_Z" : "FDSN:XX_TALO__H_H_N");
        server.Stop();
    }
}

TEST(SeedLink4Server, WebSocketOfTheVersionOfferedAndInfoDuringTheTransfer) {
    struct Case {
        std::string offered;
        std::string chosen;
    };
    // The second case lists 3.1 first and still gets 4.0, so the order offered does not decide.
    // The commands below are the same for all three: even a connection opened as SeedLink3.1
    // changes to version 4 by SLPROTO.
    const std::vector<Case> cases = {
        {"SeedLink4.0", "SeedLink4.0"},
        {"SeedLink3.1, SeedLink4.0", "SeedLink4.0"},
        {"SeedLink3.1", "SeedLink3.1"},
    };
    for (const Case& c : cases) {
        Server server(Settings(), Identity());
        server.Start();
        FeedLive(server, 3);
        asio::io_context io;
        websocket::stream<tcp::socket> ws(io);
        ws.next_layer().connect({asio::ip::address_v4::loopback(), server.Port()});
        // The decorator adds the header to the upgrade request, so it has to be set before the
        // handshake.
        ws.set_option(websocket::stream_base::decorator([&c](websocket::request_type& request) {
            request.set(beast::http::field::sec_websocket_protocol, c.offered);
        }));
        websocket::response_type response;
        ws.handshake(response, "127.0.0.1", "/");
        EXPECT_EQ(response[beast::http::field::sec_websocket_protocol], c.chosen);
        // Sends one command as a text message and takes one binary message as its whole answer. It
        // must not be used for a command with no answer, or it would swallow a packet.
        const auto exchange = [&ws](const std::string& command) {
            ws.text(true);
            ws.write(asio::buffer(command));
            beast::flat_buffer buffer;
            ws.read(buffer);
            EXPECT_TRUE(ws.got_binary()) << command;
            return beast::buffers_to_string(buffer.data());
        };
        EXPECT_EQ(exchange("SLPROTO 4.0\r\n"), "OK\r\n");
        // No line end here: the end of the message ends the command too.
        EXPECT_EQ(exchange("STATION XX_TALO"), "OK\r\n");
        EXPECT_EQ(exchange("SELECT *_H_H_Z:3"), "OK\r\n");
        EXPECT_EQ(exchange("DATA 1774622220000"), "OK\r\n");
        ws.write(asio::buffer(std::string("END\r")));
        std::vector<std::uint64_t> numbers;
        // The feed made numbers kFirstLive to kFirstLive + 5, of which HHZ has + 0, + 2 and + 4.
        // Reading exactly those three leaves the INFO answer as the next message.
        for (int i = 0; i < 3; ++i) {
            beast::flat_buffer buffer;
            ws.read(buffer);
            const std::string packet = beast::buffers_to_string(buffer.data());
            const std::optional<SePacketParts> parts = ReadSePacket(packet);
            ASSERT_TRUE(parts);
            EXPECT_EQ(parts->size, packet.size()) << "a packet to a message";
            numbers.push_back(parts->number);
        }
        EXPECT_EQ(numbers,
                  (std::vector<std::uint64_t>{kFirstLive, kFirstLive + 2, kFirstLive + 4}));
        // Asked only once the three packets are read, so that the connection's current_seq has
        // reached the last of them, kFirstLive + 4.
        ws.write(asio::buffer(std::string("INFO CONNECTIONS")));
        beast::flat_buffer buffer;
        ws.read(buffer);
        // The parts look into the message: it is kept while they are read.
        const std::string message = beast::buffers_to_string(buffer.data());
        const std::optional<SePacketParts> info = ReadSePacket(message);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, 'J');
        const boost::json::value json = boost::json::parse(info->payload);
        EXPECT_EQ(json.at("connection").at(0).at("current_seq"), kFirstLive + 4);
        EXPECT_EQ(json.at("connection").at(0).at("websocket"), true);
        // The end is one past the newest record held: kFirstLive + 5 is the last made.
        EXPECT_EQ(json.at("station").at(0).at("end_seq"), kFirstLive + 6);
        ws.close(websocket::close_code::normal);
        server.Stop();
    }
}

}  // namespace
}  // namespace talo::seedlink
