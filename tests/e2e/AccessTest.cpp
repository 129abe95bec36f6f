// Who may connect to the running station: with TALO_ALLOW its web monitor
// and its SeedLink server serve the addresses listed and refuse every other
// at connect, before reading a byte, with a notice naming the address (one
// line for a burst of refusals, the rest counted at the end). Both listen on
// 127.0.0.1; the clients connect from 127.0.0.1 and from 127.0.0.2, which the
// servers see as two addresses of this machine.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "StationTest.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr int kRefusals = 20;

// What a SeedLink server answers HELLO from `from`: the bytes until it
// closes or 5 s pass; `closed` says whether it closed.
std::string HelloFrom(const std::string& from, std::uint16_t port, bool& closed) {
    closed = false;
    const int fd = test_support::ConnectFrom(from, port);
    if (fd < 0) return {};
    timeval limit{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::send(fd, "HELLO\r\n", 7, MSG_NOSIGNAL);
    std::string answer;
    char buffer[512];
    for (int i = 0; i < 5; ++i) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) {
            closed = true;
            break;
        }
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.find("\r\n", answer.find("\r\n") + 2) != std::string::npos) break;
    }
    ::close(fd);
    return answer;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class AccessTest : public e2e::StationTest {};

TEST_F(AccessTest, OnlyTheAddressesListedAreServedByBothServers) {
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    const std::uint16_t http = test_support::FreePort();
    const std::uint16_t seedlink = test_support::FreePort();
    RunOptions run;
    run.environment = {{"TALO_CLOCK", "real"},
                       {"TALO_RATE", "100"},
                       {"TALO_HTTP", "127.0.0.1:" + std::to_string(http)},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(seedlink)},
                       {"TALO_ALLOW", "127.0.0.2"}};
    run.timeout = 60s;
    run.signals = {{SIGTERM, "STOP", 0ms}};
    RunResult result;
    std::thread station([&] { result = RunTalo(run); });

    // The listed address is served once the station monitors.
    test_support::HttpReply listed;
    for (int i = 0; i < 300 && listed.status != 200; ++i) {
        listed = test_support::GetFrom("127.0.0.2", http, "/api/health");
        if (listed.status != 200) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(listed.status, 200);
    bool closed = false;
    const std::string hello = HelloFrom("127.0.0.2", seedlink, closed);
    EXPECT_NE(hello.find("SeedLink"), std::string::npos) << hello;

    // Another address of this machine is refused at once, with no answer.
    for (int i = 0; i < kRefusals; ++i) {
        const test_support::HttpReply refused = test_support::Get(http, "/api/health");
        EXPECT_EQ(refused.status, 0) << refused.body;
        EXPECT_TRUE(refused.closed);
        EXPECT_EQ(refused.body, "");
    }
    EXPECT_EQ(HelloFrom("127.0.0.1", seedlink, closed), "");
    EXPECT_TRUE(closed);
    // The listed address is served still.
    EXPECT_EQ(test_support::GetFrom("127.0.0.2", http, "/api/health").status, 200);

    folder_.Write("STOP", "");
    station.join();
    EXPECT_EQ(result.status, 128 + SIGTERM) << result.Describe();
    const std::string& errors = result.errors;
    EXPECT_EQ(Count(errors, "web monitor: lets in only 127.0.0.2 (TALO_ALLOW)"), 1U) << errors;
    EXPECT_EQ(Count(errors, "SeedLink server: lets in only 127.0.0.2 (TALO_ALLOW)"), 1U) << errors;
    // One line for the burst, the rest counted at the end.
    EXPECT_EQ(Count(errors, "web monitor: refused a connection from 127.0.0.1"), 1U) << errors;
    EXPECT_EQ(Count(errors,
                    "web monitor: " + std::to_string(kRefusals - 1) + " more connections refused"),
              1U)
        << errors;
    EXPECT_EQ(Count(errors, "SeedLink server: refused a connection from 127.0.0.1"), 1U) << errors;
    EXPECT_EQ(Count(errors, "refused a connection from 127.0.0.2"), 0U) << errors;
    EXPECT_EQ(Count(errors, "SeedLink client 127.0.0.2:"), 2U) << "connected and left\n" << errors;
}

TEST_F(AccessTest, ABadListEndsTheStartWithStatusTwo) {
    folder_.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
    for (const char* list : {"192.168.1.0/33", "10.0.0.5,,", "somewhere", "fd00::/129"}) {
        RunOptions run;
        run.environment = {{"TALO_ALLOW", list}};
        run.keyScript = "key F10\ntype y\n";
        const RunResult result = RunTalo(run);
        EXPECT_EQ(result.status, kBadMachineSetting) << list << "\n" << result.Describe();
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_NE(result.errors.find("TALO_ALLOW is \"" + std::string(list) + "\""),
                  std::string::npos)
            << result.errors;
    }
}

}  // namespace
