/*
 * Turns a host and port into a listening socket, handing back a failure at any step as text for
 * the user.
 */
#include "talo/network/Listening.h"

namespace talo::network {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string OpenListening(asio::io_context& io, tcp::acceptor& acceptor, const std::string& host,
                          std::uint16_t port, std::string_view setting) {
    const std::string where = host + ":" + std::to_string(port);
    boost::system::error_code error;
    tcp::resolver resolver(io);
    const auto endpoints =
        resolver.resolve(host, std::to_string(port), tcp::resolver::passive, error);
    if (error || endpoints.empty()) {
        return std::string(setting) + ": cannot find the host of " + where + " (" +
               error.message() + "); give an address of this machine, or only a port.";
    }
    // Only the first address found is tried, even when a name has several.
    const tcp::endpoint at = endpoints.begin()->endpoint();
    acceptor.open(at.protocol(), error);
    // Address reuse must be set before bind, or a restarted station could be refused its port
    // while old connections linger. After a failure the later steps are skipped, so the message
    // tells the first error.
    if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor.bind(at, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return std::string(setting) + ": cannot listen at " + where + " (" + error.message() +
               "); choose another port, or end the program that has this one.";
    }
    return {};
}

}  // namespace talo::network
