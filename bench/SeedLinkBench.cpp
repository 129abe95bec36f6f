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

#include "SeedLinkReaders.h"
#include "talo/archive/DayFiles.h"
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
// station's own day files into /dev/shm; the ring holds the newest 20000.
// The client asks for the oldest record its number still reaches (DATA,
// about 499000 records back) or for the whole week by time (TIME). The
// figures: the first scan's time (the cursor being made, before the first
// packet), the whole resume's time (every record read and made into a
// packet, the refills included) and the refills' part of it, the records it
// got, the bytes the cursor holds once made, and the peak of the process's
// resident memory over the first scan.

constexpr double kWeekRate_hz = 500.0 / 3;
constexpr int kWeekDays = 7;
constexpr std::int64_t kDay_ns = 86'400'000'000'000;
constexpr std::int64_t kWeekStart_ns = 1'774'051'200'000'000'000;  // 2026-03-21 00:00:00 UTC
const talo::archive::StreamCodes kWeekCodes{"XX", "BENCH", ""};

void KeepPacked(char* bytes, int length, void* out) {
    static_cast<std::vector<std::string>*>(out)->emplace_back(bytes,
                                                              static_cast<std::size_t>(length));
}

class WeekArchive {
  public:
    WeekArchive() {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::string name = (base / "talo-bench-week-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
        root_ = name;
        talo::archive::DayFiles files(root_);
        const std::vector<std::string> channels = {"EHZ", "EHN", "EHE"};
        std::uint32_t sequence = 0;
        std::uint64_t walk = 12345;
        for (int day = 0; day < kWeekDays; ++day) {
            // Each stream's day packed as the station packs it, then numbered
            // in the order a station makes them (the streams in turn).
            std::vector<std::vector<std::string>> packed(channels.size());
            for (std::size_t c = 0; c < channels.size(); ++c) {
                MSTrace* trace = mst_init(nullptr);
                std::strcpy(trace->network, kWeekCodes.network.c_str());
                std::strcpy(trace->station, kWeekCodes.station.c_str());
                std::strcpy(trace->channel, channels[c].c_str());
                trace->dataquality = 'D';
                trace->samprate = kWeekRate_hz;
                trace->sampletype = 'i';
                trace->starttime = (kWeekStart_ns + day * kDay_ns) / 1000;
                const auto samples = static_cast<std::size_t>(kWeekRate_hz * 86'400);
                auto* values =
                    static_cast<std::int32_t*>(std::malloc(samples * sizeof(std::int32_t)));
                std::int32_t value = 0;
                for (std::size_t i = 0; i < samples; ++i) {
                    walk = walk * 6364136223846793005ULL + 1442695040888963407ULL;
                    value += static_cast<std::int32_t>((walk >> 33) % 63) - 31;
                    values[i] = value;
                }
                trace->datasamples = values;
                trace->numsamples = trace->samplecnt = static_cast<std::int64_t>(samples);
                std::int64_t count = 0;
                mst_pack(trace, KeepPacked, &packed[c], talo::archive::kRecordBytes, DE_STEIM2, 1,
                         &count, 1, 0, nullptr);
                mst_free(&trace);
            }
            std::vector<std::int64_t> samplesBefore(channels.size(), 0);
            for (std::size_t k = 0;; ++k) {
                bool any = false;
                for (std::size_t c = 0; c < channels.size(); ++c) {
                    if (k >= packed[c].size()) continue;
                    any = true;
                    talo::archive::Record record;
                    sequence = talo::archive::NextSequence(sequence);
                    record.sequence = sequence;
                    std::memcpy(record.bytes.data(), packed[c][k].data(), record.bytes.size());
                    std::uint32_t rest = sequence;
                    for (int digit = 5; digit >= 0; --digit) {
                        record.bytes[static_cast<std::size_t>(digit)] =
                            static_cast<std::uint8_t>('0' + rest % 10);
                        rest /= 10;
                    }
                    record.network = kWeekCodes.network;
                    record.station = kWeekCodes.station;
                    record.channel = channels[c];
                    record.rate_hz = kWeekRate_hz;
                    record.samples = record.bytes[30] << 8 | record.bytes[31];
                    record.start_ns =
                        kWeekStart_ns + day * kDay_ns +
                        std::llround(static_cast<double>(samplesBefore[c]) * 1e9 / kWeekRate_hz);
                    record.end_ns =
                        record.start_ns + std::llround((record.samples - 1) * 1e9 / kWeekRate_hz);
                    samplesBefore[c] += record.samples;
                    files.Take(record);
                    newest_.push_back(std::move(record));
                    if (newest_.size() > 2 * talo::seedlink::kRingRecords) {
                        newest_.erase(newest_.begin(),
                                      newest_.begin() + talo::seedlink::kRingRecords);
                    }
                    ++records_;
                }
                if (!any) break;
            }
        }
        newest_.erase(newest_.begin(), newest_.end() - talo::seedlink::kRingRecords);
    }
    ~WeekArchive() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& Root() const { return root_; }
    // The newest records, as the ring holds them.
    const std::vector<talo::archive::Record>& Newest() const { return newest_; }
    std::uint64_t Records() const { return records_; }

  private:
    std::filesystem::path root_;
    std::vector<talo::archive::Record> newest_;
    std::uint64_t records_ = 0;
};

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
    static const WeekArchive week;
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
