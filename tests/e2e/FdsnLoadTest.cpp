// The FDSN services of a running station under queries that are wrong,
// hostile or huge: each gets its FDSN answer code, and the station beside
// them keeps its rate and its memory, against the same station asked
// nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "StationMetrics.h"
#include "StationTest.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

class FdsnLoadTest : public e2e::StationTest {};

struct Asked {
    std::string what;
    std::string request;  // the whole request, as SendRaw sends it
    int status;
};

std::string GetRequest(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: station\r\nConnection: close\r\n\r\n";
}

std::string PostRequest(const std::string& target, const std::string& body) {
    return "POST " + target + " HTTP/1.1\r\nHost: station\r\nConnection: close\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<Asked> HostileQueries() {
    const std::string data = "/fdsnws/dataselect/1/query?";
    std::string tenThousandCodes;
    for (int n = 0; n < 10'000; ++n) {
        tenThousandCodes += "XX S" + std::to_string(n) + " -- EHZ 2020-01-01T00:00:00 *\n";
    }
    tenThousandCodes += "XX * * * 2020-01-01T00:00:00 *\n";  // the station's own
    std::string tooManyLines;
    for (int n = 0; n <= 20'000; ++n) tooManyLines += "XX ABC -- EHZ * *\n";
    return {
        {"an unknown parameter", GetRequest(data + "net=XX&colour=red"), 400},
        {"a bad time", GetRequest(data + "start=2026-02-30T00:00:00"), 400},
        {"a reversed window",
         GetRequest(data + "start=2030-01-01T00:00:00&end=2020-01-01T00:00:00"), 400},
        {"a century, every code a wildcard",
         GetRequest(data + "net=*&sta=*&loc=*&cha=*&start=1950-01-01&end=2050-01-01"), 200},
        {"no data, said 404", GetRequest(data + "cha=BHZ&nodata=404"), 404},
        {"the station, wildcards everywhere",
         GetRequest("/fdsnws/station/1/query?net=*&sta=*&loc=*&cha=*&level=response"), 200},
        {"availability of everything",
         GetRequest("/fdsnws/availability/1/query?net=*&sta=*&format=json"), 200},
        {"10,000 codes in a POST", PostRequest("/fdsnws/dataselect/1/query", tenThousandCodes),
         200},
        {"more lines than a POST may hold",
         PostRequest("/fdsnws/availability/1/query", tooManyLines), 413},
    };
}

// Two stations paced at 1000 points a second with their archives and web
// monitors; one is asked the hostile queries over and over from four
// clients for most of its run.
TEST_F(FdsnLoadTest, HostileQueriesGetTheirCodesAndCostTheStationNothing) {
    constexpr int kRate = 1000;
    constexpr int kSeconds = 30;
    constexpr int kFrom_s = 4;
    const auto prepare = [](const e2e::RunFolder& folder, std::uint16_t http) {
        folder.MakeFolder("QUAKES");
        folder.Write("TALO.OPT", StationOptions::Random().Text(e2e::kDosLineEnd));
        RunOptions run;
        run.keyScript = "wait " + std::to_string(kSeconds) + "\nkey F10\ntype Y\n";
        run.environment = {{"TALO_CLOCK", "real"},
                           {"TALO_RATE", std::to_string(kRate)},
                           {"TALO_HTTP", "127.0.0.1:" + std::to_string(http)},
                           {"TALO_ARCHIVE", (folder.Root() / "archive").string()}};
        run.timeout = std::chrono::seconds(kSeconds + 30);
        return run;
    };
    const e2e::RunFolder quiet;
    const std::uint16_t askedPort = test_support::FreePort(), quietPort = test_support::FreePort();
    const RunOptions askedRun = prepare(folder_, askedPort);
    const RunOptions quietRun = prepare(quiet, quietPort);
    RunResult asked, alone;
    double rate = 0, quietRate = 0;
    std::thread station([&] { asked = RunTalo(askedRun); });
    std::thread other([&] { alone = e2e::RunProgram(TALO_PROGRAM, quiet, quietRun); });
    const auto most = std::chrono::seconds(kSeconds + 20);
    std::thread measure([&] { rate = e2e::LoopRate(askedPort, kFrom_s, most); });
    std::thread quietMeasure([&] { quietRate = e2e::LoopRate(quietPort, kFrom_s, most); });

    // Once the archive holds a record, four clients ask every query in turn
    // until 8 s before the run's end.
    const std::vector<Asked> queries = HostileQueries();
    for (int i = 0; i < 300; ++i) {
        if (test_support::Get(askedPort, "/fdsnws/availability/1/extent").status == 200) break;
        std::this_thread::sleep_for(100ms);
    }
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds - 14);
    std::vector<std::vector<std::string>> wrong(4);
    std::vector<int> rounds(4, 0);
    std::vector<std::thread> clients;
    for (std::size_t c = 0; c < wrong.size(); ++c) {
        clients.emplace_back([&, c] {
            while (std::chrono::steady_clock::now() < stop && rounds[c] < 200) {
                for (const Asked& query : queries) {
                    const test_support::HttpReply reply =
                        test_support::SendRaw(askedPort, query.request, 10s);
                    if (reply.status != query.status) {
                        wrong[c].push_back(query.what + ": " + std::to_string(reply.status) + " " +
                                           reply.body.substr(0, 200));
                    }
                }
                ++rounds[c];
            }
        });
    }
    for (std::thread& client : clients) client.join();
    for (std::thread* thread : {&station, &other, &measure, &quietMeasure}) thread->join();
    ASSERT_EQ(asked.status, kOrdinaryEnd) << asked.Describe();
    ASSERT_EQ(alone.status, kOrdinaryEnd) << alone.Describe();

    int allRounds = 0;
    for (std::size_t c = 0; c < wrong.size(); ++c) {
        allRounds += rounds[c];
        for (const std::string& answer : wrong[c]) ADD_FAILURE() << answer;
    }
    EXPECT_GE(allRounds, 4) << "every client asked every query at least once";
    EXPECT_GT(quietRate, 0.95 * kRate) << alone.Describe();
    // The loop keeps up: as many points a second as the station asked nothing (a loaded
    // machine may let either fall behind for a while and catch up, so not fewer is the rule).
    EXPECT_GE(rate, 0.98 * quietRate) << asked.Describe();
    if (e2e::kMemoryFiguresHold) {
        EXPECT_LT(asked.peakMemory_kB, alone.peakMemory_kB + 16 * 1024);
    }
    std::printf(
        "[ figures  ] %d rounds of %zu hostile queries: the loop took %.2f points/s, %.2f "
        "asked nothing; peak memory %ld kB against %ld kB\n",
        allRounds, queries.size(), rate, quietRate, asked.peakMemory_kB, alone.peakMemory_kB);
}

}  // namespace
