#pragma once
// The station's state for the web monitor, handed from the station's thread
// to the web server's: the station publishes a snapshot at a check point
// when the server has asked for one (a flag test at every check point, a
// snapshot a few times a second at most), and the server reads the newest.
// The station events (an event saved, an alarm, a rate, the save path) reach
// the server through a subscription of their own (WebMonitor).

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talo::web {

struct SeismometerState {
    int slot = 0;  // 1 = First, 2 = Second, 3 = Third
    std::string orientation;
    int address = 0;  // the converter's I/O base address
    int channel = 0;
    bool monitored = false;  // the one that feeds detection and the trace
};

// What holds the station's loop (a command's prompt or program, a dialog),
// since when.
struct LoopHold {
    std::string by;             // "F4", "disk-error dialog", "the loop"
    std::string what;           // "prompt", "key", "program", "pause"
    std::int64_t since_ns = 0;  // the station clock when it began
    std::string text;           // "F4 prompt open since 14:37:02"
};

// The continuous archive's counts: records written to their day files,
// dropped (not written), and the points the record feed lost.
struct ArchiveCounts {
    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
};
// The SeedLink server's: clients connected, packets sent.
struct SeedLinkCounts {
    std::uint64_t clients = 0;
    std::uint64_t packetsSent = 0;
};

// What the station shows, as it stood at a check point.
struct StationSnapshot {
    bool published = false;     // false until the station has published once
    std::int64_t clock_ns = 0;  // the station clock (local time read as UTC), live
    // The loop's clock: the time of the points it works through, behind the
    // station clock while it works through those taken while it was held.
    std::int64_t loopClock_ns = 0;
    std::optional<LoopHold> holding;  // nothing while the loop runs
    std::string date;                 // "MM-DD-YYYY" of the newest pass
    // Settings.
    std::string stationName, stationId, version;
    std::string mode;  // "NORMAL", "RANDOM" or "FILE"
    int converterType = 0;
    std::vector<SeismometerState> seismometers;
    int samplesPerDataPoint = 0;    // conversions a point
    int temporaryBufferSize = 0;    // points a half-buffer
    int sampleCountToSaveFile = 0;  // the trigger threshold, points
    double noiseRangeToIgnore = 0;  // per cent
    int alarmLevel = 0;             // per cent of full scale
    std::string beepOnFileSave;
    double latitude = 0, longitude = 0;  // degrees, north and east positive
    int adcValueAtZeroVolts = 0, adcValueAtMinVolts = 0, adcValueAtMaxVolts = 0;
    // State.
    double samplingRate = 0;  // points a second, as the station last measured them
    // The conversion schedule (nothing unpaced): conversions a second, the
    // conversions of a point, the seismometers read in turn.
    std::optional<double> conversionRate_hz;
    int conversionsPerPoint = 1;
    int seismometerCount = 1;
    // The sampler's backlog: points taken and not yet worked through by the
    // loop, what it holds at most, the oldest dropped for that bound.
    std::uint64_t backlogPoints = 0;
    std::uint64_t backlogCapacity = 0;
    std::uint64_t droppedPoints = 0;
    std::uint64_t pointsTaken = 0;  // since the start, every seismometer's
    // The clock's state as the machine last looked at it (once a minute).
    bool clockSynchronised = false;
    std::int64_t clockError_us = 0;  // the kernel's estimated error, microseconds
    // The feeds' counts; nothing for a feed that is off.
    std::optional<ArchiveCounts> archive;
    std::uint64_t feedPointsLost = 0;  // points the record feed lost (it fell behind)
    std::optional<SeedLinkCounts> seedlink;
    char bufferIndicator = 'A';          // 'A', 'B', or 'Q' while an event is recorded
    int aboveCount = 0, belowCount = 0;  // the trigger counts of this half-buffer
    bool alarmStarted = false;
    std::string savePath;    // as the station shows it
    std::string saveFolder;  // the host folder it stands for; empty when not found
    int eventsSaved = 0;     // in this run
};

// A station event as the web keeps it.
struct WebEvent {
    std::int64_t time_ns = 0;
    std::string kind;  // "saved", "alarm", "rate", "savePath"
    std::vector<std::string> files;
    double rate = 0;
    std::string text;
};

class WebState {
  public:
    static constexpr std::size_t kRecentEvents = 50;

    // --- the station's thread
    // Whether the server wants a snapshot; a relaxed load, for every check point.
    bool SnapshotWanted() const { return wanted_.load(std::memory_order_relaxed); }
    void Publish(StationSnapshot snapshot);

    // --- the server's thread
    void WantSnapshot() { wanted_.store(true, std::memory_order_relaxed); }
    StationSnapshot Snapshot() const;
    void Note(WebEvent event);
    std::vector<WebEvent> Recent() const;  // newest first
    // The events saved that were noted, and the newest one's time (station clock, ns).
    struct SavedEvents {
        std::uint64_t count = 0;
        std::optional<std::int64_t> last_ns;
    };
    SavedEvents Saved() const;

  private:
    std::atomic<bool> wanted_{true};
    mutable std::mutex lock_;
    StationSnapshot snapshot_;
    std::deque<WebEvent> recent_;
    SavedEvents saved_;
};

}  // namespace talo::web
