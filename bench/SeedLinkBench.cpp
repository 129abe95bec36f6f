// The SeedLink server's cost to the record feed: records handed to its ring
// (Take, on the feed's thread) per second, with no client and with ten
// clients on loopback taking every record, beside the network thread that
// sends them.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "SeedLinkReaders.h"
#include "talo/seedlink/Server.h"

namespace {

constexpr int kRecordsPerIteration = 1000;

talo::archive::Record BenchRecord() {
    talo::archive::Record record;
    record.network = "XX";
    record.station = "BENCH";
    record.channel = "EHZ";
    record.rate_hz = 100;
    record.samples = 400;
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
        record.bytes[i] = static_cast<std::uint8_t>(i);
    }
    return record;
}

void SeedLinkTake(benchmark::State& state, int clients) {
    talo::seedlink::ServerSettings settings;
    settings.port = 0;
    settings.ringRecords = 200'000;  // the readers never fall off: every record is sent
    talo::seedlink::ServerIdentity identity;
    identity.codes = {"XX", "BENCH", ""};
    auto server = std::make_unique<talo::seedlink::Server>(settings, identity);
    server->Start();
    std::unique_ptr<bench::SeedLinkReaders> readers;
    if (clients > 0) readers = std::make_unique<bench::SeedLinkReaders>(server->Port(), clients);
    while (server->Clients() < static_cast<std::size_t>(clients)) std::this_thread::yield();
    talo::archive::Record record = BenchRecord();
    std::uint32_t sequence = 1;
    std::int64_t records = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRecordsPerIteration; ++i) {
            record.sequence = sequence;
            sequence = talo::archive::NextSequence(sequence);
            server->Sink().Take(record);
        }
        records += kRecordsPerIteration;
    }
    state.counters["krecords/s"] =
        benchmark::Counter(static_cast<double>(records) / 1000, benchmark::Counter::kIsRate);
    state.counters["clients_left"] = static_cast<double>(server->Clients());
    server.reset();  // the readers see the end
    readers.reset();
}
void BM_SeedLinkTakeNoClient(benchmark::State& state) {
    SeedLinkTake(state, 0);
}
void BM_SeedLinkTakeTenClients(benchmark::State& state) {
    SeedLinkTake(state, 10);
}
// 200 iterations: 200000 records, what the ring holds, so that no reader falls off.
BENCHMARK(BM_SeedLinkTakeNoClient)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SeedLinkTakeTenClients)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
