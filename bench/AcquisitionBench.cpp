// The acquisition loop, unpaced (TALO_RATE=max), three seismometers, on a
// headless machine: data points per second of the whole loop (reading,
// detection, check points, recording and saving the events), in text mode and
// in graphics mode with the trace plotter drawing every monitored point into
// the bitmap, beside a minimal loop that does only the random walk, the stores
// and the counting; and the text-mode loop with a station-events subscriber
// taking every point on a thread of its own; and the loop on a virtual clock
// paced at a million conversions a second (nothing sleeps), with the record
// feed and the archive's day files on beside it off, and with the SeedLink
// server on too, with no client and with ten on loopback taking every record.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SeedLinkReader.h"
#include "platform/HeadlessBackend.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/Talo.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/acquisition/RandomSource.h"
#include "talo/archive/StationFeed.h"
#include "talo/seedlink/Server.h"
#include "talo/startup/OptionValues.h"

namespace {

constexpr int kSeismometers = 3;
constexpr int kPointsPerHalf = 2000;
constexpr int kEventsPerRun = 64;
// Each event of the RANDOM mode is one half-buffer after the save, one more,
// and the recording up to the last index: 25000 sweeps of every seismometer.
constexpr std::int64_t kSweepsPerEvent = talo::kSampleArraySize - talo::kHeaderWords;
constexpr std::int16_t kNull = 2048;
constexpr std::int16_t kMin = 0;
constexpr std::int16_t kMax = 4095;
constexpr std::int16_t kNoiseHalfWidth = 205;
constexpr std::size_t kSubscriberBlocks = std::size_t{1} << 12;  // 2 MiB, a million points

// A folder for the event files, in memory where the machine has one.
class SaveFolder {
  public:
    SaveFolder() {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        std::random_device random;
        path_ = base / ("talo-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~SaveFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    int FileCount() const {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_)) {
            ++count;
        }
        return count;
    }
    void Empty() const {
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            std::filesystem::remove(entry.path());
        }
    }

  private:
    std::filesystem::path path_;
};

// The loop's machine on a virtual clock at a million conversions a second, so
// that every point has its own time; with `archive`, TALO_ARCHIVE.
std::unique_ptr<platform::Machine> VirtualHeadlessMachine(const std::string& archive) {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.rate = "1000000";
    settings.clock = "2026-12-24T00:00:00";
    settings.lpt1 = "/dev/null";
    settings.archive = archive;
    return std::make_unique<platform::Machine>(
        settings,
        std::make_unique<platform::HeadlessBackend>(std::vector<platform::KeyScriptItem>{}),
        platform::Clock::Virtual({2026, 12, 24, 0, 0, 0}),
        platform::Files(platform::DriveMap(), platform::Printer("/dev/null")));
}

std::unique_ptr<platform::Machine> UnpacedHeadlessMachine() {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.rate = "max";
    settings.lpt1 = "/dev/null";
    return std::make_unique<platform::Machine>(
        settings,
        std::make_unique<platform::HeadlessBackend>(std::vector<platform::KeyScriptItem>{}),
        platform::Clock::Real(),
        platform::Files(platform::DriveMap(), platform::Printer("/dev/null")));
}

// A RANDOM-mode station of three seismometers on one board, monitoring the
// first; with graphics, four trace lines and every monitored point plotted.
void SetUpStation(talo::Talo& talo, const std::filesystem::path& saveFolder, bool graphics) {
    talo::StationSettings& settings = talo.settings;
    talo::startup::SetDefaults(settings, talo.slots);
    settings.OperatingMode = talo::OperatingModeCode::kRandom;
    settings.StationName = "Bench";
    settings.StationID = "BEN";
    settings.AdcValueAtZeroVolts = kNull;
    settings.AdcValueAtMinVolts = kMin;
    settings.AdcValueAtMaxVolts = kMax;
    settings.SamplesPerDataPoint = 1;
    settings.NoiseRangeToIgnore = 10;
    settings.SampleCountToSaveFile = 50;
    settings.DisplayCompression = 8;
    settings.TemporaryBufferSize = kPointsPerHalf;
    settings.GraphicsEnabled = graphics;
    settings.DisplayLines = 4;
    settings.DisplayTimeCompression = 1;
    settings.ActivityLog = "NO";
    talo::startup::SetFileNamePattern(settings, "YY-JJJ-O-SS.III");
    talo::startup::SetSavePath(settings, saveFolder.string() + "/");
    settings.SeismometerCount = kSeismometers;
    settings.MonitoredIndex = 0;
    const char* orientations[] = {"Z", "N", "E"};
    for (int s = 0; s < kSeismometers; ++s) {
        talo::SeismometerSlot& slot = talo.slots[static_cast<std::size_t>(s)];
        slot.Address = 0x300;
        slot.Channel = static_cast<std::int16_t>(s);
        slot.Orientation = orientations[s];
        slot.Active = true;
    }
}

// With `subscribed`, one station-events subscriber takes every point on a
// thread of its own while the loop runs, as the archive does: it wakes every
// millisecond and takes all there is, so its ring holds a few milliseconds of
// the unpaced loop.
//
// `clock`: unpaced on the real clock, or the virtual clock at 1 M/s without
// or with the archive (the feed's points lost counted), or with the archive
// and the SeedLink server, `clients` of it taking every record. The server
// and its clients stay for every run of the loop (a station's server
// outlives its feeds).
enum class LoopClock { kUnpaced, kVirtual, kArchived, kServed };

void RunAcquisitionLoop(benchmark::State& state, bool graphics, bool subscribed = false,
                        LoopClock clock = LoopClock::kUnpaced, int clients = 0) {
    SaveFolder folder;
    SaveFolder archive;
    const bool archived = clock == LoopClock::kArchived || clock == LoopClock::kServed;
    auto machine = clock == LoopClock::kUnpaced
                       ? UnpacedHeadlessMachine()
                       : VirtualHeadlessMachine(archived ? archive.Path().string() : "");
    std::unique_ptr<talo::seedlink::Server> server;
    std::vector<std::unique_ptr<bench::SeedLinkReader>> readers;
    if (clock == LoopClock::kServed) {
        talo::seedlink::ServerSettings settings;
        settings.port = 0;
        settings.archiveRoot = archive.Path();
        talo::seedlink::ServerIdentity identity;
        identity.codes = {"XX", "BEN", ""};
        server = std::make_unique<talo::seedlink::Server>(settings, identity);
        server->Start();
        for (int c = 0; c < clients; ++c) {
            readers.push_back(std::make_unique<bench::SeedLinkReader>(server->Port()));
        }
        while (server->Clients() < static_cast<std::size_t>(clients)) std::this_thread::yield();
    }
    std::uint64_t archiveLost = 0;
    std::uint64_t records = 0;
    std::int64_t points = 0;
    std::uint64_t taken = 0;
    std::uint64_t lost = 0;
    bool traced = false;
    for (auto _ : state) {
        talo::Talo talo(*machine, "");
        SetUpStation(talo, folder.Path(), graphics);
        talo.acquisition.eventBudget = kEventsPerRun;
        talo.seedlinkServer = std::move(server);  // the feed's sink from its start
        std::atomic<bool> done{false};
        std::thread consumer;
        if (subscribed) {
            auto subscription = talo.stationEvents.Subscribe(kSubscriberBlocks);
            consumer = std::thread([subscription, &done, &taken, &lost] {
                for (;;) {
                    const bool last = done.load(std::memory_order_acquire);
                    bool any = false;
                    while (const auto point = subscription->TakePoint()) {
                        ++taken;
                        lost += point->lostBefore;
                        any = true;
                    }
                    while (subscription->TakeEvent()) any = true;
                    if (last) return;
                    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        try {
            talo::acquisition::StartInputSetup(talo);
        } catch (const platform::ProgramEnd& end) {
            if (end.status != platform::kExitOrdinary) {
                state.SkipWithError(
                    ("the loop ended with status " + std::to_string(end.status)).c_str());
                break;
            }
        }
        points += kEventsPerRun * kSweepsPerEvent * kSeismometers;
        state.PauseTiming();
        if (talo.recordFeed) {
            talo.recordFeed->Stop();
            archiveLost += talo.recordFeed->PointsLost();
            records += talo.recordFeed->RecordsMade();
            talo::archive::StopRecordFeed(talo);
        }
        server = std::move(talo.seedlinkServer);
        if (consumer.joinable()) {
            done.store(true, std::memory_order_release);
            consumer.join();
        }
        if (graphics != machine->Screen().Graphics()) {
            state.SkipWithError("the station did not draw the screen it was set up for");
            break;
        }
        const std::vector<std::int16_t>& history = talo.plotter.HistoryValue;
        traced = traced || std::any_of(history.begin(), history.end(),
                                       [](std::int16_t value) { return value != kNull; });
        // Every event saved: one file per seismometer, besides "$QUAKES.BAT".
        if (folder.FileCount() != kEventsPerRun * kSeismometers + 1) {
            state.SkipWithError("the loop did not save every event it recorded");
            break;
        }
        folder.Empty();
        state.ResumeTiming();
    }
    if (graphics && !traced) state.SkipWithError("the plotter took no points");
    if (subscribed && taken + lost != static_cast<std::uint64_t>(points)) {
        state.SkipWithError("the subscriber was not handed every point");
    }
    if (server) {
        std::uint64_t bytes = 0;
        for (const auto& reader : readers) bytes += reader->Bytes();
        state.counters["krecords_served/s"] = benchmark::Counter(
            static_cast<double>(bytes) / 520 / 1000, benchmark::Counter::kIsRate);
        state.counters["clients_left"] = static_cast<double>(server->Clients());
        server.reset();  // the readers see the end
        readers.clear();
    }
    if (archived) {
        if (records == 0) state.SkipWithError("the record feed made no records");
        state.counters["archive_lost_percent"] =
            100.0 * static_cast<double>(archiveLost) /
            static_cast<double>(std::max<std::int64_t>(points, 1));
    }
    if (subscribed) {
        state.counters["lost_percent"] = 100.0 * static_cast<double>(lost) /
                                         static_cast<double>(std::max<std::int64_t>(points, 1));
    }
    state.SetItemsProcessed(points);
    state.counters["Mpoints/s"] =
        benchmark::Counter(static_cast<double>(points) / 1e6, benchmark::Counter::kIsRate);
}

void BM_AcquisitionLoop(benchmark::State& state) {
    RunAcquisitionLoop(state, false);
}
BENCHMARK(BM_AcquisitionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop with one station-events subscriber taking every point on its
// own thread.
void BM_AcquisitionLoopSubscribed(benchmark::State& state) {
    RunAcquisitionLoop(state, false, true);
}
BENCHMARK(BM_AcquisitionLoopSubscribed)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loop on a virtual clock at a million conversions a second, without and
// with the record feed and the archive's day files (in memory where the
// machine has /dev/shm).
void BM_AcquisitionLoopVirtualClock(benchmark::State& state) {
    RunAcquisitionLoop(state, false, false, LoopClock::kVirtual);
}
BENCHMARK(BM_AcquisitionLoopVirtualClock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AcquisitionLoopArchived(benchmark::State& state) {
    RunAcquisitionLoop(state, false, false, LoopClock::kArchived);
}
BENCHMARK(BM_AcquisitionLoopArchived)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the SeedLink server on, the feed's records going into its
// ring too: with no client, and with ten on loopback taking every record.
void BM_AcquisitionLoopServed(benchmark::State& state) {
    RunAcquisitionLoop(state, false, false, LoopClock::kServed, 0);
}
BENCHMARK(BM_AcquisitionLoopServed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AcquisitionLoopServedTenClients(benchmark::State& state) {
    RunAcquisitionLoop(state, false, false, LoopClock::kServed, 10);
}
BENCHMARK(BM_AcquisitionLoopServedTenClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same loop on the graphics screen: the plotter draws each monitored
// point (a third of all points) into the bitmap.
void BM_AcquisitionLoopPlotting(benchmark::State& state) {
    RunAcquisitionLoop(state, true);
}
BENCHMARK(BM_AcquisitionLoopPlotting)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same points with nothing but the walk, the stores and the counts.
void BM_MinimalLoop(benchmark::State& state) {
    using talo::acquisition::RandomSource;
    using talo::acquisition::WalkLimits;
    const WalkLimits limits{kNull, kMin, kMax};
    constexpr std::int16_t kStep = 8;
    std::vector<std::int16_t> halves(static_cast<std::size_t>(2 * kPointsPerHalf * kSeismometers));
    std::vector<std::vector<std::int16_t>> arrays(
        kSeismometers, std::vector<std::int16_t>(talo::kSampleArraySize + 1));
    RandomSource random;
    std::int16_t value = kNull;
    std::int32_t above = 0;
    std::int32_t below = 0;
    std::int64_t points = 0;
    auto count = [&](std::int16_t v) {
        if (v < kNull - kNoiseHalfWidth) ++above;
        if (v > kNull + kNoiseHalfWidth) ++below;
    };
    for (auto _ : state) {
        for (int event = 0; event < kEventsPerRun; ++event) {
            for (int half = 0; half < 2; ++half) {
                std::int16_t* buffer = halves.data() + half * kPointsPerHalf * kSeismometers;
                for (int i = 0; i < kPointsPerHalf; ++i) {
                    for (int s = 0; s < kSeismometers; ++s) {
                        value = talo::acquisition::RandomWalkStep(random, value, limits, kStep);
                        buffer[i * kSeismometers + s] = value;
                        if (s == 0) count(value);
                    }
                }
                above = 0;
                below = 0;
            }
            for (int k = 2 * kPointsPerHalf + talo::kHeaderWords; k < talo::kSampleArraySize; ++k) {
                for (int s = 0; s < kSeismometers; ++s) {
                    value = talo::acquisition::RandomWalkStep(random, value, limits, kStep);
                    arrays[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] = value;
                    if (s == 0) count(value);
                }
            }
        }
        benchmark::DoNotOptimize(halves.data());
        benchmark::DoNotOptimize(arrays[0].data());
        benchmark::DoNotOptimize(above);
        benchmark::DoNotOptimize(below);
        points += kEventsPerRun * kSweepsPerEvent * kSeismometers;
    }
    state.SetItemsProcessed(points);
    state.counters["Mpoints/s"] =
        benchmark::Counter(static_cast<double>(points) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
