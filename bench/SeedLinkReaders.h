#pragma once
// SeedLink clients of the benchmarks: each connects to a port of this
// machine's loopback, asks for every record (DATA) and reads until the server
// closes the connection, all of one set on one thread (as a data centre's
// machine reads many stations), so that the clients' own work weighs on the
// machine under test as little as it can.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace bench {

class SeedLinkReaders {
  public:
    SeedLinkReaders(std::uint16_t port, int count) {
        for (int n = 0; n < count; ++n) {
            auto reader = std::make_unique<Reader>(io_);
            reader->socket.connect({boost::asio::ip::address_v4::loopback(), port});
            boost::asio::write(reader->socket, boost::asio::buffer(std::string("DATA\r")));
            readers_.push_back(std::move(reader));
        }
        for (const auto& reader : readers_) Read(*reader);
        thread_ = std::thread([this] { io_.run(); });
    }
    // Returns once the server has closed every connection.
    ~SeedLinkReaders() { thread_.join(); }
    SeedLinkReaders(const SeedLinkReaders&) = delete;
    SeedLinkReaders& operator=(const SeedLinkReaders&) = delete;
    std::uint64_t Bytes() const { return bytes_; }

  private:
    struct Reader {
        explicit Reader(boost::asio::io_context& io) : socket(io), buffer(64 * 1024) {}
        boost::asio::ip::tcp::socket socket;
        std::vector<char> buffer;
    };
    void Read(Reader& reader) {
        reader.socket.async_read_some(
            boost::asio::buffer(reader.buffer),
            [this, &reader](boost::system::error_code error, std::size_t size) {
                bytes_ += size;
                if (!error) Read(reader);
            });
    }

    boost::asio::io_context io_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::atomic<std::uint64_t> bytes_ = 0;
    std::thread thread_;
};

}  // namespace bench
