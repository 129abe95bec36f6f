#include "HookListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

constexpr int kPollSlice_ms = 50;
constexpr auto kReadLimit = std::chrono::seconds(5);

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads one request from `fd` (header, then Content-Length bytes of body);
// false when the client goes or takes too long.
bool ReadRequest(int fd, HookRequest& request) {
    std::string bytes;
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    const auto deadline = std::chrono::steady_clock::now() + kReadLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (headerEnd != std::string::npos && bytes.size() >= headerEnd + 4 + length) break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kPollSlice_ms) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (headerEnd == std::string::npos) {
            headerEnd = bytes.find("\r\n\r\n");
            if (headerEnd == std::string::npos) continue;
            std::size_t at = bytes.find("\r\n");
            request.requestLine = bytes.substr(0, at);
            while (at < headerEnd) {
                const std::size_t next = bytes.find("\r\n", at + 2);
                const std::string line = bytes.substr(at + 2, next - at - 2);
                const std::size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string value = line.substr(colon + 1);
                    value.erase(0, value.find_first_not_of(' '));
                    request.fields[Lower(line.substr(0, colon))] = value;
                }
                at = next;
            }
            if (const auto field = request.fields.find("content-length");
                field != request.fields.end()) {
                length = std::strtoul(field->second.c_str(), nullptr, 10);
            }
        }
    }
    if (headerEnd == std::string::npos || bytes.size() < headerEnd + 4 + length) return false;
    request.body = bytes.substr(headerEnd + 4, length);
    return true;
}

}  // namespace

HookListener::HookListener(int status) : status_(status) {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listening_, 16) != 0 ||
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("the hook listener cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

HookListener::~HookListener() {
    stopping_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listening_);
}

std::string HookListener::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HookRequest> HookListener::Requests() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

std::vector<HookRequest> HookListener::AwaitRequests(std::size_t count,
                                                     std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Requests().size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Requests();
}

void HookListener::Serve() {
    while (!stopping_) {
        pollfd ready{listening_, POLLIN, 0};
        if (::poll(&ready, 1, kPollSlice_ms) <= 0) continue;
        const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        HookRequest request;
        const bool read = ReadRequest(fd, request);
        if (read) {
            const std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        if (status_ == kNeverAnswer) {
            held_.push_back(fd);
            continue;
        }
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                   " Test\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    }
}

}  // namespace test_support
