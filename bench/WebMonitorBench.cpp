// The web monitor under load: the station paced at 100 conversions per
// second on the real clock (PacedStation.h) with TALO_HTTP on, read by one
// sampler that takes the sampling rate the station measures from
// /api/station every second, alone, and then with 50 browsers' worth of
// requests (each browser asks for the page, the station and the events as
// the page does, a picture of the newest event, every second). The rate the
// station measures must not change: the server never runs in its loop.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "HttpClient.h"
#include "PacedStation.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBrowsers = 50;

double RateIn(const std::string& json) {
    const std::size_t at = json.find("\"samplingRate\":");
    return at == std::string::npos ? 0 : std::atof(json.c_str() + at + 15);
}

std::string NewestPicture(const std::string& events) {
    const std::size_t at = events.find("\"picture\":\"");
    if (at == std::string::npos) return {};
    const std::size_t end = events.find('"', at + 11);
    return events.substr(at + 11, end - at - 11);
}

void RunWithBrowsers(benchmark::State& state, int browsers) {
    for (auto _ : state) {
        const std::uint16_t port = test_support::FreePort();
        std::atomic<bool> done{false};
        std::atomic<long> requests{0};
        std::vector<double> rates;
        std::thread sampler([&] {
            while (!done) {
                const auto reply = test_support::Get(port, "/api/station");
                if (reply.status == 200 && reply.body.find("\"ready\":true") != std::string::npos) {
                    if (const double rate = RateIn(reply.body); rate > 0) rates.push_back(rate);
                }
                std::this_thread::sleep_for(1s);
            }
        });
        std::vector<std::thread> clients;
        for (int b = 0; b < browsers; ++b) {
            clients.emplace_back([&] {
                while (!done) {
                    for (const char* target : {"/", "/app.js", "/api/station", "/api/events"}) {
                        const auto reply = test_support::Get(port, target);
                        if (reply.status == 200) ++requests;
                        if (std::string(target) == "/api/events" && reply.status == 200) {
                            const std::string picture = NewestPicture(reply.body);
                            if (!picture.empty() && test_support::Get(port, picture).status == 200)
                                ++requests;
                        }
                    }
                    std::this_thread::sleep_for(1s);
                }
            });
        }
        const bench::PacedStationRun run = bench::RunPacedStation(
            {"TALO_DISPLAY=headless", "TALO_HTTP=127.0.0.1:" + std::to_string(port)});
        done = true;
        sampler.join();
        for (std::thread& client : clients) client.join();
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        // The first third is the station's start; the rest is its steady rate.
        double sum = 0;
        std::size_t counted = 0;
        for (std::size_t i = rates.size() / 3; i < rates.size(); ++i, ++counted) sum += rates[i];
        if (counted == 0) {
            state.SkipWithError("the station told no sampling rate");
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["rate"] = sum / static_cast<double>(counted);
        state.counters["cpu_percent"] = run.cpuPercent;
        state.counters["requests_per_s"] = static_cast<double>(requests) / run.wall_s;
    }
}

void BM_WebMonitorQuiet(benchmark::State& state) {
    RunWithBrowsers(state, 0);
}
void BM_WebMonitorFiftyBrowsers(benchmark::State& state) {
    RunWithBrowsers(state, kBrowsers);
}
BENCHMARK(BM_WebMonitorQuiet)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_WebMonitorFiftyBrowsers)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
