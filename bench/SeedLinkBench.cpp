// The SeedLink server's cost to the record feed: records handed to its ring
// (Take, on the feed's thread) per second, with no client and with ten
// clients on loopback taking every record, beside the network thread that
// sends them. And a client's resume of a week from the archive: its time and
// the memory it holds.

#include <benchmark/benchmark.h>
#include <libmseed.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PackedArchive.h"
#include "SeedLinkReaders.h"
#include "talo/seedlink/ArchiveRecords.h"
#include "talo/seedlink/Cursor.h"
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

// A client's resume of a whole week from the archive: a fast station's week
// (500 conversions a second over three seismometers, 166.7 Hz each, some 515
// samples a record: about 590000 records, 300 MB), written once by the
// station's own day files into /dev/shm (PackedArchive.h); the ring holds the newest 20000.
// The client asks for the oldest record its number still reaches (DATA,
// about 499000 records back) or for the whole week by time (TIME). The
// figures: the first scan's time (the cursor being made, before the first
// packet), the whole resume's time (every record read and made into a
// packet, the refills included) and the refills' part of it, the records it
// got, the bytes the cursor holds once made, and the peak of the process's
// resident memory over the first scan.

constexpr double kWeekRate_hz = 500.0 / 3;
constexpr int kWeekDays = 7;
constexpr std::int64_t kWeekStart_ns = 1'774'051'200'000'000'000;  // 2026-03-21 00:00:00 UTC
const talo::archive::StreamCodes kWeekCodes{"XX", "BENCH", ""};

// The process's peak resident memory (kB) since the peak was last reset.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Three resumes, each figure the median of them.
void WeekResume(benchmark::State& state, bool byTime) {
    static const bench::PackedArchive week({"week",
                                            kWeekCodes,
                                            {"EHZ", "EHN", "EHE"},
                                            kWeekRate_hz,
                                            kWeekStart_ns,
                                            kWeekDays,
                                            talo::seedlink::kRingRecords});
    talo::seedlink::RecordRing ring;
    for (const talo::archive::Record& record : week.Newest()) ring.Take(record);
    const talo::seedlink::ArchiveRecords archive(week.Root(), kWeekCodes);
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        talo::seedlink::TransferRequest request;
        if (byTime) {
            request.begin_ns = kWeekStart_ns;
        } else {
            // The oldest number still behind the newest (a number further
            // back than half the sequence's span is ahead of it).
            request.sequence = static_cast<std::uint32_t>(week.Records() - 499'000);
        }
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        const long resident = ResidentKb();
        ResetPeakResident();
        const auto start = std::chrono::steady_clock::now();
        talo::seedlink::Cursor cursor(ring, &archive, request);
        const auto scanned = std::chrono::steady_clock::now();
        figures["scan_peak_MB"].push_back(static_cast<double>(PeakResidentKb() - resident) / 1024);
        figures["held_kB"].push_back(static_cast<double>(mallinfo2().uordblks - before) / 1024);
        std::string packets;
        double records = 0;
        double refills = 0;
        double refill_s = 0;
        for (;;) {
            const talo::seedlink::Cursor::Step step = cursor.Next(packets);
            if (step == talo::seedlink::Cursor::Step::kArchive) {
                const auto refill = std::chrono::steady_clock::now();
                cursor.Refill();
                refill_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - refill)
                                .count();
                ++refills;
                continue;
            }
            if (step != talo::seedlink::Cursor::Step::kPacket) break;
            ++records;
            if (packets.size() > (1 << 20)) packets.clear();
        }
        const auto done = std::chrono::steady_clock::now();
        figures["scan_s"].push_back(std::chrono::duration<double>(scanned - start).count());
        figures["resume_s"].push_back(std::chrono::duration<double>(done - start).count());
        figures["records"].push_back(records);
        figures["refills"].push_back(refills);
        figures["refill_s"].push_back(refill_s);
    }
    for (auto& [name, values] : figures) state.counters[name] = Median(values);
    state.counters["week_records"] = static_cast<double>(week.Records());
}
void BM_SeedLinkWeekResumeByNumber(benchmark::State& state) {
    WeekResume(state, false);
}
void BM_SeedLinkWeekResumeByTime(benchmark::State& state) {
    WeekResume(state, true);
}
BENCHMARK(BM_SeedLinkWeekResumeByNumber)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SeedLinkWeekResumeByTime)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
