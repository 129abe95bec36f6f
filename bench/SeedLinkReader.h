#pragma once
// A SeedLink client of the benchmarks: connects to a port of this machine's
// loopback, asks for every record (DATA) and reads on a thread of its own
// until the server closes the connection.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

namespace bench {

class SeedLinkReader {
  public:
    explicit SeedLinkReader(std::uint16_t port) : socket_(io_) {
        socket_.connect({boost::asio::ip::address_v4::loopback(), port});
        boost::asio::write(socket_, boost::asio::buffer(std::string("DATA\r")));
        thread_ = std::thread([this] {
            std::vector<char> buffer(64 * 1024);
            boost::system::error_code error;
            while (!error) bytes_ += socket_.read_some(boost::asio::buffer(buffer), error);
        });
    }
    ~SeedLinkReader() { thread_.join(); }
    SeedLinkReader(const SeedLinkReader&) = delete;
    SeedLinkReader& operator=(const SeedLinkReader&) = delete;
    std::uint64_t Bytes() const { return bytes_; }

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::atomic<std::uint64_t> bytes_ = 0;
    std::thread thread_;
};

}  // namespace bench
