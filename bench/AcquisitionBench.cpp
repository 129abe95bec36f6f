// The acquisition loop, three seismometers, on a headless machine: data
// points per second of the whole loop (reading, detection, check points,
// recording and saving the events). Unpaced (TALO_RATE=max) in text mode,
// with a station-events subscriber taking every point on a thread of its
// own, and in graphics mode with the trace plotter drawing every monitored
// point into the bitmap, beside a minimal loop that does only the random
// walk, the stores and the counting; and on a virtual clock paced at a
// million conversions a second (nothing sleeps) with the record feed, the
// archive's day files and the SeedLink server off, with the feed and the
// archive on, with the server on too and no client, and with ten on loopback
// taking every record. The ways compared are run in turn within one
// benchmark.

#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SeedLinkReaders.h"
#include "common/stationmeta/StationMetadata.h"
#include "platform/HeadlessBackend.h"
#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/acquisition/RandomWalk.h"
#include "talo/acquisition/Sampler.h"
#include "talo/acquisition/StaLtaTrigger.h"
#include "talo/program/StationFeed.h"
#include "talo/seedlink/Server.h"
#include "talo/startup/OptionValues.h"
#include "talo/state/Talo.h"

namespace {

constexpr int kSeismometers = 3;
constexpr int kPointsPerHalf = 2000;
constexpr int kEventsPerRun = 8;
// Each event of the RANDOM mode is one half-buffer after the save, one more,
// and the recording up to the last index: 25000 sweeps of every seismometer.
constexpr std::int64_t kSweepsPerEvent = talo::kSampleArraySize - talo::kHeaderWords;
constexpr std::int16_t kNull = 2048;
constexpr std::int16_t kMin = 0;
constexpr std::int16_t kMax = 4095;
constexpr std::int16_t kNoiseHalfWidth = 205;
constexpr std::size_t kSubscriberBlocks = std::size_t{1} << 12;  // 2 MiB, a million points

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The processor time of the calling thread so far.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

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
// that every point has its own time.
std::unique_ptr<platform::Machine> VirtualHeadlessMachine() {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.rate = "1000000";
    settings.clock = "2026-12-24T00:00:00";
    settings.lpt1 = "/dev/null";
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

struct LoopWay {
    bool graphics = false;
    bool subscribed = false;
    // Each point straight from its source, as the loop took it before the
    // sampler owned the schedule (the reference of the sampler's cost).
    bool straight = false;
    LoopClock clock = LoopClock::kUnpaced;
    int clients = 0;
    int events = kEventsPerRun;
    // TALO.STA's trigger: the count trigger, or an STA/LTA of the defaults'
    // band and windows on the monitored seismometer.
    stationmeta::TriggerType trigger = stationmeta::TriggerType::kCount;
};

// One way of running the loop, run again and again on one machine: each run
// is a new station recording `events` events; only the loop is timed (from
// the input set-up to the last event saved), not the station's making or
// its feed's stop. Counts what every run did, and says what went wrong.
class LoopRuns {
  public:
    explicit LoopRuns(LoopWay way)
        : way_(way),
          archived_(way.clock == LoopClock::kArchived || way.clock == LoopClock::kServed),
          machine_(way.clock == LoopClock::kUnpaced ? UnpacedHeadlessMachine()
                                                    : VirtualHeadlessMachine()) {
        if (way.clock != LoopClock::kServed) return;
        talo::seedlink::ServerSettings settings;
        settings.port = 0;
        settings.archiveRoot = archive_.Path();
        talo::seedlink::ServerIdentity identity;
        identity.codes = {"XX", "BEN", ""};
        server_ = std::make_unique<talo::seedlink::Server>(settings, identity);
        server_->Start();
        if (way.clients > 0) {
            readers_ = std::make_unique<bench::SeedLinkReaders>(server_->Port(), way.clients);
        }
        while (server_->Clients() < static_cast<std::size_t>(way.clients)) {
            std::this_thread::yield();
        }
    }
    ~LoopRuns() {
        server_.reset();  // the readers see the end
        readers_.reset();
    }
    LoopRuns(const LoopRuns&) = delete;
    LoopRuns& operator=(const LoopRuns&) = delete;

    // One run; false (with Error()) when it went wrong.
    bool Run() {
        talo::Talo talo(*machine_, "");
        if (archived_) talo.feeds.archive = archive_.Path().string();  // TALO_ARCHIVE
        SetUpStation(talo, folder_.Path(), way_.graphics);
        if (way_.trigger != stationmeta::TriggerType::kCount) {
            stationmeta::TriggerSettings& trigger = talo.feeds.metadata.emplace().trigger;
            trigger.type = way_.trigger;
            // The defaults of a station of 100 points a second, in points.
            constexpr double kScale = 1e6 / kSeismometers / 100;
            trigger.low_hz *= kScale;
            trigger.high_hz *= kScale;
            trigger.sta_s /= kScale;
            trigger.lta_s /= kScale;
        }
        talo.acquisition.eventBudget = way_.events;
        talo.sampler.TakeStraight(way_.straight);
        talo.seedlinkServer = std::move(server_);  // the feed's sink from its start
        std::atomic<bool> done{false};
        std::thread consumer;
        if (way_.subscribed) {
            auto subscription = talo.pointFeed.Subscribe(kSubscriberBlocks);
            consumer = std::thread([this, subscription, &done] {
                for (;;) {
                    const bool last = done.load(std::memory_order_acquire);
                    bool any = false;
                    while (const auto run = subscription->TakeRun()) {
                        taken_ += run->values.size();
                        lost_ += run->lostBefore;
                        any = true;
                    }
                    while (subscription->TakeEvent()) any = true;
                    if (last) return;
                    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        }
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ThreadCpuSeconds();
        int status = platform::kExitOrdinary;
        try {
            talo::acquisition::StartInputSetup(talo);
        } catch (const platform::ProgramEnd& end) {
            status = end.status;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpuSeconds = ThreadCpuSeconds() - startCpu;
        // As the program does at its end: the points taken go to the feed.
        talo::acquisition::StopSampler(talo);
        const std::int64_t points =
            static_cast<std::int64_t>(way_.events) * kSweepsPerEvent * kSeismometers;
        seconds_ += seconds;
        points_ += points;
        rates_.push_back(static_cast<double>(points) / seconds / 1e6);
        cpuRates_.push_back(static_cast<double>(points) / cpuSeconds / 1e6);
        if (talo.recordFeed) {
            talo.recordFeed->Stop();
            archiveLost_ += talo.recordFeed->PointsLost();
            records_ += talo.recordFeed->RecordsMade();
            talo::program::StopRecordFeed(talo);
        }
        server_ = std::move(talo.seedlinkServer);
        if (consumer.joinable()) {
            done.store(true, std::memory_order_release);
            consumer.join();
        }
        if (status != platform::kExitOrdinary) {
            return Fail("the loop ended with status " + std::to_string(status));
        }
        if (way_.graphics != machine_->Screen().Graphics()) {
            return Fail("the station did not draw the screen it was set up for");
        }
        if ((way_.trigger != stationmeta::TriggerType::kCount) != (talo.trigger != nullptr)) {
            return Fail("the station did not run the trigger it was set up for");
        }
        const std::vector<std::int16_t>& history = talo.plotter.HistoryValue;
        traced_ = traced_ || std::any_of(history.begin(), history.end(),
                                         [](std::int16_t value) { return value != kNull; });
        // Every event saved: one file per seismometer, besides "$QUAKES.BAT".
        if (folder_.FileCount() != way_.events * kSeismometers + 1) {
            return Fail("the loop did not save every event it recorded");
        }
        folder_.Empty();
        return true;
    }

    // What the runs so far did, or what went wrong; empty when all is well.
    std::string Error() const {
        if (!error_.empty()) return error_;
        if (way_.graphics && !traced_) return "the plotter took no points";
        if (way_.subscribed && taken_ + lost_ != static_cast<std::uint64_t>(points_)) {
            return "the subscriber was not handed every point";
        }
        if (archived_ && records_ == 0) return "the record feed made no records";
        return {};
    }
    double Seconds() const { return seconds_; }
    // The median run's points a second: a burst of the machine's load in one
    // run moves it no more than any other run does.
    double MillionPointsPerSecond() const { return Median(rates_); }
    // The same a second of the loop's own thread's processor time.
    double MillionPointsPerCpuSecond() const { return Median(cpuRates_); }
    double LostPercent() const { return Percent(lost_); }
    double ArchiveLostPercent() const { return Percent(archiveLost_); }
    bool Archived() const { return archived_; }
    // The records the clients took a second of the loop, in thousands.
    double ThousandRecordsServed() const {
        const std::uint64_t bytes = readers_ ? readers_->Bytes() : 0;
        return seconds_ > 0 ? static_cast<double>(bytes) / 520 / 1000 / seconds_ : 0;
    }
    std::size_t ClientsLeft() const { return server_ ? server_->Clients() : 0; }

  private:
    bool Fail(std::string error) {
        error_ = std::move(error);
        return false;
    }
    double Percent(std::uint64_t count) const {
        return 100.0 * static_cast<double>(count) /
               static_cast<double>(std::max<std::int64_t>(points_, 1));
    }

    LoopWay way_;
    SaveFolder folder_;
    SaveFolder archive_;
    bool archived_;
    std::unique_ptr<platform::Machine> machine_;
    std::unique_ptr<talo::seedlink::Server> server_;
    std::unique_ptr<bench::SeedLinkReaders> readers_;
    double seconds_ = 0;
    std::int64_t points_ = 0;
    std::vector<double> rates_;     // each run's M points a second
    std::vector<double> cpuRates_;  // and of its thread's processor time
    std::uint64_t taken_ = 0;       // by the subscriber, on its thread (read once it is joined)
    std::uint64_t lost_ = 0;
    std::uint64_t archiveLost_ = 0;
    std::uint64_t records_ = 0;
    bool traced_ = false;
    std::string error_;
};

// A named way of running the loop; its counter is "<name>_Mpoints/s" (or
// "Mpoints/s" for a way of no name).
struct NamedWay {
    std::string name;
    LoopWay way;
};

std::string CounterName(const std::string& name, const char* counter) {
    return name.empty() ? counter : name + "_" + counter;
}

// Runs every way once an iteration, in a turn that moves on each time, so
// that the load of a shared machine (which comes and goes) weighs on all of
// them alike: their rates are compared within one run. Counts each way's
// points a second of the loop and of its thread's processor time, the
// subscriber's and the archive's losses, and the records the clients took.
void RunWaysInTurn(benchmark::State& state, const std::vector<NamedWay>& named) {
    std::vector<std::unique_ptr<LoopRuns>> ways;
    for (const NamedWay& way : named) ways.push_back(std::make_unique<LoopRuns>(way.way));
    std::size_t turn = 0;
    bool failed = false;
    for (auto _ : state) {
        double seconds = 0;
        for (std::size_t n = 0; n < ways.size() && !failed; ++n) {
            LoopRuns& way = *ways[(turn + n) % ways.size()];
            const double before = way.Seconds();
            failed = !way.Run();
            seconds += way.Seconds() - before;
        }
        if (failed) break;
        ++turn;
        state.SetIterationTime(seconds);
    }
    double archiveLost = 0;
    bool archived = false;
    for (std::size_t n = 0; n < ways.size(); ++n) {
        const LoopRuns& way = *ways[n];
        const std::string& name = named[n].name;
        if (const std::string error = way.Error(); !error.empty()) {
            state.SkipWithError((name.empty() ? error : name + ": " + error).c_str());
            return;
        }
        state.counters[CounterName(name, "Mpoints/s")] = way.MillionPointsPerSecond();
        state.counters[CounterName(name, "Mpoints/cpu_s")] = way.MillionPointsPerCpuSecond();
        if (named[n].way.subscribed) state.counters["lost_percent"] = way.LostPercent();
        if (way.Archived()) {
            archived = true;
            archiveLost = std::max(archiveLost, way.ArchiveLostPercent());
        }
        if (named[n].way.clients > 0) {
            state.counters["krecords_served/s"] = way.ThousandRecordsServed();
            state.counters["clients_left"] = static_cast<double>(way.ClientsLeft());
        }
    }
    if (archived) state.counters["archive_lost_percent"] = archiveLost;
}

// The whole loop unpaced three ways: in text mode; with one station-events
// subscriber taking every point on its own thread; and on the graphics
// screen, the plotter drawing each monitored point (a third of all points)
// into the bitmap.
// A run records 32 events (2.4 million points).
void BM_AcquisitionLoop(benchmark::State& state) {
    constexpr int kEvents = 32;
    RunWaysInTurn(state, {{"", {.events = kEvents}},
                          {"straight", {.straight = true, .events = kEvents}},
                          {"subscribed", {.subscribed = true, .events = kEvents}},
                          {"plotting", {.graphics = true, .events = kEvents}}});
}
BENCHMARK(BM_AcquisitionLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// The text-mode loop on a virtual clock at a million conversions a second
// (the trigger's seconds need a rate, which the unpaced loop has not) with
// the count trigger, and with the recursive and the classic STA/LTA trigger
// on the monitored seismometer, the ways in turn. A run records 32 events
// (2.4 million points). The trigger has the defaults' band-pass (order 4) and
// windows in points as a station of 100 points a second has them (the band
// and the windows scaled to the 333333 points a second of each seismometer
// here), so that the LTA fills early in each run and the ratio is worked out
// for every monitored point after it.
void BM_AcquisitionLoopTrigger(benchmark::State& state) {
    constexpr int kEvents = 32;
    using stationmeta::TriggerType;
    RunWaysInTurn(
        state,
        {{"", {.clock = LoopClock::kVirtual, .events = kEvents}},
         {"recursive",
          {.clock = LoopClock::kVirtual, .events = kEvents, .trigger = TriggerType::kRecursive}},
         {"classic",
          {.clock = LoopClock::kVirtual, .events = kEvents, .trigger = TriggerType::kClassic}}});
}
BENCHMARK(BM_AcquisitionLoopTrigger)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

// The loop on a virtual clock at a million conversions a second four ways:
// with the record feed, the archive's day files (in memory where the machine
// has /dev/shm) and the SeedLink server off; with the feed and the archive;
// with the server too and no client; and with ten clients on loopback taking
// every record. A run records 128 events (9.6 million points, 2.5 times what
// the feed's ring holds), so that the feed must keep up, and its start (its
// thread, the day files, the archive's newest number, the ring's pages, some
// 2 ms) weighs on the loop little more than it would in a station that runs
// for days.
void BM_AcquisitionLoopFeeds(benchmark::State& state) {
    constexpr int kEvents = 128;
    RunWaysInTurn(state,
                  {{"off", {.clock = LoopClock::kVirtual, .events = kEvents}},
                   {"archived", {.clock = LoopClock::kArchived, .events = kEvents}},
                   {"served", {.clock = LoopClock::kServed, .clients = 0, .events = kEvents}},
                   {"served10", {.clock = LoopClock::kServed, .clients = 10, .events = kEvents}}});
}
BENCHMARK(BM_AcquisitionLoopFeeds)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(6);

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

// The process's resident memory, MB.
double ResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The backlog's memory for an hour of three seismometers at 1000
// conversions a second each (3000 a second in all): a station on the virtual
// clock held an hour (a command that never returns), its sampler taking every
// point into the backlog meanwhile. The resident memory the hold added, and
// the backlog's size in points.
void BM_BacklogHour(benchmark::State& state) {
    for (auto _ : state) {
        const std::unique_ptr<platform::Machine> machine = VirtualHeadlessMachine();
        const SaveFolder folder;
        talo::Talo talo(*machine, "");
        SetUpStation(talo, folder.Path(), false);
        talo.acquisition.rateSetting = {false, 3000};
        talo.sampler.Start(talo);
        const double before_MB = ResidentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        machine->PauseSeconds(3600);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const talo::SamplingFacts facts = talo.samplerView.Facts();
        state.counters["held_MB"] = ResidentMegabytes() - before_MB;
        state.counters["points"] = static_cast<double>(facts.backlogPoints);
        state.counters["dropped"] = static_cast<double>(facts.droppedPoints);
        talo.sampler.Stop();
    }
}
BENCHMARK(BM_BacklogHour)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
