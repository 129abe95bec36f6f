// The live feed's latency: the built talo paced at 100 conversions a second
// on the real clock (the demo's options, its clock on UTC) with its SeedLink
// server on, and a SeedLink 4 client of its live records in miniSEED 3 on
// loopback. Each sample's latency is the time its record arrived less the
// sample's own time, its conversion's; the figures are the median and the
// 99th percentile over every sample of TALO_BENCH_LATENCY_SECONDS (default
// 180), less the first 10 s of the station's start.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/time.h>

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "HttpClient.h"
#include "PacedStation.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Measured in the records' own time, from the start of the first record received.
constexpr std::int64_t kSettle_ns = 10'000'000'000;

int LatencySeconds() {
    const char* text = std::getenv("TALO_BENCH_LATENCY_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 180;
}

// Counts from 1970 in UTC, as StartOf does, so the two can be subtracted.
std::int64_t WallNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies the bytes in the host's order, so it reads little-endian fields correctly only on a
// little-endian machine. memcpy allows any alignment; the caller must make sure the field lies
// within `bytes`.
template <typename T>
T Little(const std::string& bytes, std::size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The first sample's time of a miniSEED 3 record, ns since 1970.
std::int64_t StartOf(const std::string& record) {
    using namespace std::chrono;
    const int year = Little<std::uint16_t>(record, 8);
    // The day of the year counts from 1, so day 32 of 2026 is 1 January plus 31 days, 1 February.
    const int day = Little<std::uint16_t>(record, 10);
    const auto days = (sys_days(std::chrono::year(year) / January / 1) + std::chrono::days(day - 1))
                          .time_since_epoch()
                          .count();
    const std::int64_t seconds =
        ((static_cast<std::int64_t>(days) * 24 + Little<std::uint8_t>(record, 12)) * 60 +
         Little<std::uint8_t>(record, 13)) *
            60 +
        Little<std::uint8_t>(record, 14);
    return seconds * 1'000'000'000 + Little<std::uint32_t>(record, 4);
}

// Reads the live records of the station at `port` until `done`, each
// sample's latency into `latencies` (ns).
void Listen(std::uint16_t port, const std::atomic<bool>& done, std::vector<std::int64_t>& latencies,
            std::int64_t& first_ns) {
    asio::io_context io;
    tcp::socket socket(io);
    // The client thread starts before the station does, so connections are refused until its
    // server listens. Closing the socket after a failure lets the next connect open a fresh one.
    while (!done) {
        boost::system::error_code error;
        socket.connect({asio::ip::address_v4::loopback(), port}, error);
        if (!error) break;
        socket.close();
        std::this_thread::sleep_for(100ms);
    }
    const timeval timeout{1, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    boost::system::error_code error;
    asio::write(socket, asio::buffer(std::string("SLPROTO 4.0\r\nSTATION *\r\nSELECT *.3D\r\n")),
                error);
    std::string answers;
    // Each of the three commands must be answered with OK before END starts the stream. Answers
    // can arrive in pieces, so the search covers all the text so far.
    while (!done && answers.find("OK\r\nOK\r\nOK\r\n") == std::string::npos) {
        std::array<char, 64> some{};
        const std::size_t got = socket.read_some(asio::buffer(some), error);
        if (error && error != asio::error::would_block && error != asio::error::try_again) return;
        answers.append(some.data(), got);
    }
    asio::write(socket, asio::buffer(std::string("END\r\n")), error);
    std::string pending;
    while (!done) {
        std::array<char, 8192> some{};
        const std::size_t got = socket.read_some(asio::buffer(some), error);
        // Taken straight after the read, before any parsing; all records completed by this read
        // share it.
        const std::int64_t arrived_ns = WallNanoseconds();
        // The station closing the connection also arrives as an error and ends the listening here.
        if (error && error != asio::error::would_block && error != asio::error::try_again) return;
        pending.append(some.data(), got);
        while (pending.size() >= 17) {
            const auto length = Little<std::uint32_t>(pending, 4);
            // A packet is a 17-byte header, a station identifier whose length is in byte 16, and
            // the payload. With an 8-byte identifier and a 500-byte payload the whole is 525 bytes
            // and the record starts at byte 25. An incomplete packet stays in `pending` for the
            // next read.
            const std::size_t whole = 17 + static_cast<unsigned char>(pending[16]) + length;
            if (pending.size() < whole) break;
            const std::string record = pending.substr(whole - length, length);
            pending.erase(0, whole);
            // The length check covers the fixed-offset reads below and in StartOf.
            if (record.size() < 40 || record.compare(0, 2, "MS") != 0) continue;
            const std::int64_t start_ns = StartOf(record);
            const double rate_hz = Little<double>(record, 16);
            const auto samples = Little<std::uint32_t>(record, 24);
            if (first_ns == 0) first_ns = start_ns;
            // Written as a negation so that a NaN rate is skipped along with zero and negative
            // ones.
            if (start_ns - first_ns < kSettle_ns || !(rate_hz > 0)) continue;
            for (std::uint32_t i = 0; i < samples; ++i) {
                // Later samples in a record have waited less: at 100 Hz, if the first sample's
                // latency is 4.2 s, sample 50's is 3.7 s.
                latencies.push_back(arrived_ns - start_ns -
                                    std::llround(static_cast<double>(i) * 1e9 / rate_hz));
            }
        }
    }
}

// Returns seconds from nanoseconds. `values` must not be empty, or size() - 1 would wrap around.
// The index is cut to a whole number: for 200 values, q = 0.99 gives 197.01, so element 197.
double Quantile(std::vector<std::int64_t>& values, double q) {
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    // Puts in place the element a full sort would put there, without sorting the rest. It only
    // reorders the values, so repeated calls on one vector remain correct.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at),
                     values.end());
    return static_cast<double>(values[at]) / 1e9;
}

void BM_SeedLink4LiveLatency(benchmark::State& state) {
    for (auto _ : state) {
        const std::uint16_t port = test_support::FreePort();
        std::atomic<bool> done = false;
        std::vector<std::int64_t> latencies;
        std::int64_t first_ns = 0;
        // While the station runs, only this thread touches `latencies` and `first_ns`; the
        // benchmark reads the latencies after the join, so `done` is the only shared variable that
        // has to be atomic.
        std::thread client([&] { Listen(port, done, latencies, first_ns); });
        const bench::PacedStationRun run = bench::RunPacedStation(
            {"TALO_DISPLAY=headless", "TZ=UTC", "TALO_SEEDLINK=127.0.0.1:" + std::to_string(port)},
            100, LatencySeconds());
        done = true;
        // Joined before any of the exits below, since destroying a thread that is still joinable
        // ends the program.
        client.join();
        if (!run.error.empty()) {
            state.SkipWithError(run.error.c_str());
            break;
        }
        // Also keeps Quantile from being called on an empty vector.
        if (latencies.empty()) {
            state.SkipWithError("the SeedLink 4 client got no live record");
            break;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["points"] = static_cast<double>(latencies.size());
        state.counters["median_s"] = Quantile(latencies, 0.5);
        state.counters["p99_s"] = Quantile(latencies, 0.99);
        state.counters["max_s"] = Quantile(latencies, 1.0);
        state.counters["min_s"] = Quantile(latencies, 0.0);
    }
}
BENCHMARK(BM_SeedLink4LiveLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
