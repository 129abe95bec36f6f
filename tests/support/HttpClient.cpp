/*
 * Exercises a server on the loopback interface over blocking sockets. One-shot calls go through
 * Connect, then Exchange, which sends, reads until the server closes or the deadline passes,
 * closes the socket and hands the bytes to Parse. StreamReader instead holds its socket for its
 * lifetime and gathers what arrives in read_, so later calls also see earlier text.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

// A failed connection gives -1, which Exchange turns into a reply with status 0; a missing socket
// or an unusable `from` throws.
int Connect(std::uint16_t port, const std::string& from = "") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    if (!from.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // The source port stays 0, so the kernel picks one when binding.
        if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            ::close(fd);
            throw std::runtime_error("cannot connect from " + from);
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

HttpReply Parse(const std::string& bytes) {
    HttpReply reply;
    const std::size_t headerEnd = bytes.find("\r\n\r\n");
    // Without a complete header the reply keeps status 0; the code is read from offset 9, just
    // past "HTTP/1.1 ".
    if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || headerEnd == std::string::npos) return reply;
    reply.status = std::atoi(bytes.c_str() + 9);
    std::size_t at = bytes.find("\r\n") + 2;
    // The last field's line ends at headerEnd, so the search for its end succeeds. For "HTTP/1.1
    // 200 OK\r\n\r\n" headerEnd is 15 and `at` is 17, so no field is read.
    while (at < headerEnd) {
        const std::size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') ++value;
            reply.fields[name] = line.substr(value);
        }
        at = end + 2;
    }
    reply.body = bytes.substr(headerEnd + 4);
    if (const auto length = reply.fields.find("content-length"); length != reply.fields.end()) {
        // Drops bytes beyond the declared length; a shorter body stays as it came, so a truncated
        // answer shows.
        const auto size = static_cast<std::size_t>(std::atoll(length->second.c_str()));
        if (reply.body.size() > size) reply.body.resize(size);
    }
    return reply;
}

HttpReply Exchange(int fd, const std::string& request, std::chrono::milliseconds timeout) {
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A server may refuse a request and close before taking all of it; its answer can still be
        // waiting, so reading goes on.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string bytes;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds: 0.4 ms would become 0 and make poll return
        // at once, so 1 is added.
        if (::poll(&wait, 1, static_cast<int>(left.count()) + 1) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            // An error such as a reset counts as closed too; running out of time leaves this
            // false.
            closed = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    HttpReply reply = Parse(bytes);
    reply.closed = closed;
    return reply;
}

std::string Request(const std::string& method, const std::string& target) {
    return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

}  // namespace

HttpReply SendRaw(std::uint16_t port, const std::string& request,
                  std::chrono::milliseconds timeout) {
    return Exchange(Connect(port), request, timeout);
}

HttpReply Get(std::uint16_t port, const std::string& target, const std::string& method) {
    return SendRaw(port, Request(method, target));
}

HttpReply GetFrom(const std::string& from, std::uint16_t port, const std::string& target) {
    return Exchange(Connect(port, from), Request("GET", target), std::chrono::seconds(5));
}

// The caller owns the socket and must close it; an unusable `from` throws instead of giving -1.
int ConnectFrom(const std::string& from, std::uint16_t port) {
    return Connect(port, from);
}

std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The bind asked for port 0, so the socket must be asked which port it got.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

StreamReader::StreamReader(std::uint16_t port, const std::string& target, bool small)
    : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Set before connecting, because TCP settles its window scaling in the handshake.
    if (small) {
        const int bytes = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    // Short reads, so that ReadUntil keeps to its time.
    timeval limit{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    } else {
        closed_ = true;
    }
}

StreamReader::~StreamReader() {
    ::close(fd_);
}

bool StreamReader::ReadUntil(const std::string& text, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    char buffer[65536];
    // Searches all of read_, so text split between two receives is found and text that came
    // earlier counts at once.
    while (read_.find(text) == std::string::npos && !closed_ &&
           std::chrono::steady_clock::now() < until) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0) closed_ = true;
        if (n > 0) read_.append(buffer, static_cast<std::size_t>(n));
    }
    return read_.find(text) != std::string::npos;
}

bool StreamReader::ClosedWithin(std::chrono::milliseconds time) {
    // Relies on the stream holding no NUL byte, so that the search runs on until the server closes
    // or the time is up.
    ReadUntil(std::string(1, '\0'), time);
    return closed_;
}

}  // namespace test_support
