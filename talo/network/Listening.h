#pragma once
// Opening a station server's listening socket: the host resolved, the socket
// bound with its address reusable and listening. Shared by the SeedLink server
// and the web monitor.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace talo::network {

// Opens `acceptor` at HOST:PORT; an empty text when it listens, else what
// went wrong and what to do, beginning with `setting` (the setting that gave
// the address): "TALO_HTTP: cannot listen at 127.0.0.1:80 (...); ...".
std::string OpenListening(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& acceptor,
                          const std::string& host, std::uint16_t port, std::string_view setting);

}  // namespace talo::network
