// The FDSN dataselect service of the web monitor over HTTP on loopback: a
// whole day of three channels asked for at once, as a data centre's client
// takes a station's day, beside libmseed reading the same three day files
// and decoding every sample, as a client reading the files would. The day
// is a station's at 500 conversions a second over three seismometers
// (166.7 Hz each: 43 MB, 84000 records of 512 bytes), written once by the
// station's own day files (PackedArchive.h). Both figures in samples (and
// MB) per second; the server runs the web monitor's own answers
// (WebAnswers) on its Boost.Beast server, the client reads every byte.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libmseed.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "PackedArchive.h"
#include "talo/web/HttpServer.h"
#include "talo/web/WebAnswers.h"
#include "talo/web/WebState.h"

namespace {

constexpr std::int64_t kDayStart_ns = 1'774'051'200'000'000'000;  // 2026-03-21 00:00:00 UTC
const char kDayQuery[] =
    "/fdsnws/dataselect/1/query?net=XX&sta=BENCH&loc=00&cha=EH?"
    "&start=2026-03-21T00:00:00&end=2026-03-22T00:00:00";

const bench::PackedArchive& Day() {
    static const bench::PackedArchive day({"dataselect",
                                           {"XX", "BENCH", "00"},
                                           {"EHZ", "EHN", "EHE"},
                                           500.0 / 3,
                                           kDayStart_ns,
                                           1,
                                           0});
    return day;
}

std::uintmax_t DayBytes() {
    std::uintmax_t bytes = 0;
    for (const auto& file : Day().Files()) bytes += std::filesystem::file_size(file);
    return bytes;
}

// What a client took of a GET: the status and the body's bytes, read into
// one buffer as they come and counted (the client's own cost kept small, so
// that the figure is the server's). Status 0 when it could not connect.
struct Taken {
    int status = 0;
    std::uint64_t bodyBytes = 0;
};
Taken TakeGet(std::uint16_t port, const std::string& target) {
    Taken taken;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return taken;
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return taken;
    }
    static std::vector<char> buffer(1 << 20);
    std::string head;
    bool inBody = false;
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
        if (inBody) {
            taken.bodyBytes += static_cast<std::uint64_t>(n);
            continue;
        }
        head.append(buffer.data(), static_cast<std::size_t>(n));
        if (const std::size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
            inBody = true;
            taken.status = head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : 0;
            taken.bodyBytes = head.size() - end - 4;
        }
    }
    ::close(fd);
    return taken;
}

void Report(benchmark::State& state, double samples, double bytes, double seconds) {
    state.counters["Msamples/s"] = samples / seconds / 1e6;
    state.counters["MB/s"] = bytes / seconds / 1e6;
    state.counters["day_MB"] = bytes / static_cast<double>(state.iterations()) / 1e6;
}

void BM_DataselectDay(benchmark::State& state) {
    const bench::PackedArchive& day = Day();
    const std::uintmax_t expected = DayBytes();
    talo::web::WebState web;
    talo::web::AnswerSettings settings;
    settings.archiveRoot = day.Root();
    settings.identity.codes = {"XX", "BENCH", "00"};
    talo::web::WebAnswers answers(web, settings);
    talo::web::HttpServer server({"127.0.0.1", 0}, {}, [&answers](const std::string& target) {
        return answers.Answer(target);
    });
    server.Start();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const Taken reply = TakeGet(server.Port(), kDayQuery);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (reply.status != 200 || reply.bodyBytes != expected) {
            state.SkipWithError(("dataselect answered " + std::to_string(reply.status) + " with " +
                                 std::to_string(reply.bodyBytes) + " bytes, not the day's " +
                                 std::to_string(expected))
                                    .c_str());
            break;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    server.Stop();
    // The part of it before the first byte: every header of the day read to
    // choose the records (on the server's thread, here on this one).
    const auto select = std::chrono::steady_clock::now();
    const talo::web::HttpAnswer chosen = answers.Answer(kDayQuery);
    state.counters["select_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - select)
            .count();
    state.counters["answer_MB"] = static_cast<double>(chosen.streamBytes) / 1e6;
    const auto runs = static_cast<double>(state.iterations());
    if (seconds > 0) {
        Report(state, runs * static_cast<double>(day.Samples()),
               runs * static_cast<double>(expected), seconds);
    }
}

void BM_LibmseedReadDay(benchmark::State& state) {
    const bench::PackedArchive& day = Day();
    const std::uintmax_t bytes = DayBytes();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t samples = 0;
        for (const auto& file : day.Files()) {
            MSRecord* record = nullptr;
            int status = MS_NOERROR;
            while ((status = ms_readmsr(&record, file.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
                   MS_NOERROR) {
                samples += static_cast<std::uint64_t>(record->numsamples);
            }
            ms_readmsr(&record, nullptr, 0, nullptr, nullptr, 0, 0, 0);
            if (status != MS_ENDOFFILE) {
                state.SkipWithError(("libmseed cannot read " + file.string()).c_str());
                return;
            }
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (samples != day.Samples()) {
            state.SkipWithError("libmseed decoded another count of samples than the day holds");
            return;
        }
        state.SetIterationTime(took);
        seconds += took;
    }
    const auto runs = static_cast<double>(state.iterations());
    if (seconds > 0) {
        Report(state, runs * static_cast<double>(day.Samples()), runs * static_cast<double>(bytes),
               seconds);
    }
}

BENCHMARK(BM_DataselectDay)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmseedReadDay)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
