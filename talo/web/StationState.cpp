// The station's state for the web monitor, gathered from the station's
// records in one place.

#include <iterator>
#include <optional>

#include "platform/Clock.h"
#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"
#include "talo/seedlink/Server.h"
#include "talo/state/Talo.h"
#include "talo/web/WebMonitor.h"

namespace talo::web {

namespace {

// The enum's value is the index, so the names must stand in the order of TrapKey's values: 0 gives
// F1, 10 gives Up, 14 gives Alt+E. A new key needs its name at the matching place.
const char* KeyName(platform::TrapKey key) {
    static constexpr const char* kNames[] = {"F1", "F2",   "F3",   "F4",   "F5",
                                             "F6", "F7",   "F8",   "F9",   "F10",
                                             "Up", "Down", "PgUp", "PgDn", "Alt+E"};
    // A negative value turns into a very large index here, so the one comparison below catches
    // values on both sides of the table and answers "a key".
    const auto index = static_cast<std::size_t>(key);
    return index < std::size(kNames) ? kNames[index] : "a key";
}

// What holds the loop: the machine's hold (a line typed, a key, a program,
// a pause) and whose it is (the error handler's dialog, the command whose
// key runs, else the loop's own, as a quake report's key).
std::optional<LoopHold> HoldOf(Talo& talo) {
    const std::optional<platform::Machine::Hold> hold = talo.machine.CurrentHold();
    // A loop that nothing holds gives no LoopHold at all, and the snapshot's holding stays empty.
    if (!hold) return std::nullopt;
    LoopHold told;
    told.since_ns = hold->since_ns;
    // told.what gets a one-word code, while kind holds the words for the readable sentence, as in
    // "F5 waits for a key since" and the time.
    const char* kind = "";
    switch (hold->kind) {
        case platform::Machine::HoldKind::kLine:
            told.what = "prompt";
            kind = "prompt open";
            break;
        case platform::Machine::HoldKind::kKey:
            told.what = "key";
            kind = "waits for a key";
            break;
        case platform::Machine::HoldKind::kProgram:
            told.what = "program";
            kind = "command running";
            break;
        case platform::Machine::HoldKind::kPause:
            told.what = "pause";
            kind = "pauses";
            break;
    }
    const display::CommandState& commands = talo.commands;
    const platform::Clock since = platform::Clock::At(hold->since_ns);
    // A dialog is named before any command. Its own opening time replaces the machine's, so
    // since_ns and the text agree, while told.what still says what kind of hold the machine
    // reports.
    if (commands.dialog != nullptr) {
        told.by = commands.dialog;
        told.since_ns = commands.dialogSince_ns;
        told.text = told.by + " open since " + platform::Clock::At(told.since_ns).TimeText();
    } else {
        // Without a dialog the key of the running command is named. With no such key the hold is
        // put down to the loop itself.
        told.by = commands.holding ? KeyName(*commands.holding) : "the loop";
        told.text = told.by + " " + kind + " since " + since.TimeText();
    }
    return told;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point here
// when a mode is added. A value outside the enum gives "?".
const char* ModeName(OperatingModeCode mode) {
    switch (mode) {
        case OperatingModeCode::kNormal:
            return "NORMAL";
        case OperatingModeCode::kRandom:
            return "RANDOM";
        case OperatingModeCode::kFile:
            return "FILE";
    }
    return "?";
}

}  // namespace

// Fills a local snapshot from the station's records and hands it over in a single Publish at the
// end, so a half-filled snapshot is never published. Without a web monitor it returns before
// gathering anything.
void PublishStationState(Talo& talo) {
    if (!talo.webMonitor) return;
    WebMonitor& monitor = *talo.webMonitor;
    const StationSettings& settings = talo.settings;
    const AcquisitionState& acquisition = talo.acquisition;

    // The save path is looked up on the disk only when it changes.
    if (settings.SavePathDir != monitor.resolvedSavePath || monitor.saveFolder.empty()) {
        // An empty saveFolder also leads here, so a folder that was not there is looked for again
        // at each call until it exists. Once found it is kept until the setting changes, even if
        // it is removed meanwhile.
        monitor.resolvedSavePath = settings.SavePathDir;
        std::error_code error;
        // An empty setting stands for the current folder, told to Resolve as ".".
        const std::filesystem::path folder = talo.machine.GetFiles().Resolve(
            settings.SavePathDir.empty() ? "." : settings.SavePathDir);
        // The overload with an error code answers false for a path that cannot be examined,
        // instead of throwing. The empty string it leads to is what the web answers take as "no
        // event folder".
        monitor.saveFolder = std::filesystem::is_directory(folder, error) ? folder.string() : "";
    }

    StationSnapshot s;
    s.clock_ns = talo.machine.GetClock().StationNanoseconds();
    s.loopClock_ns = talo.samplerView.LoopClock().StationNanoseconds();
    s.holding = HoldOf(talo);
    const SamplingFacts facts = talo.samplerView.Facts();
    s.conversionRate_hz = facts.conversionRate_hz;
    s.conversionsPerPoint = facts.conversionsPerPoint;
    s.seismometerCount = facts.seismometers;
    s.backlogPoints = facts.backlogPoints;
    s.backlogCapacity = facts.backlogCapacity;
    s.droppedPoints = facts.droppedPoints;
    s.pointsTaken = facts.pointsTaken;
    const platform::ClockState clock = talo.machine.ClockStateNow();
    s.clockSynchronised = clock.synchronised;
    s.clockError_us = clock.estimatedError_us;
    // The feeds' own counters, read without a lock.
    if (talo.dayFiles) {
        // Set only while there are day files, so that no archive can be told from an archive with
        // counts of 0.
        s.archive = ArchiveCounts{talo.dayFiles->RecordsWritten(), talo.dayFiles->RecordsDropped()};
    }
    // The sum keeps the counter from falling when a feed ends: with 40 points lost by stopped
    // feeds and 3 by the running one it tells 43.
    s.feedPointsLost =
        talo.pointsLostByFeedsStopped + (talo.recordFeed ? talo.recordFeed->PointsLost() : 0);
    if (talo.seedlinkServer) {
        s.seedlink =
            SeedLinkCounts{talo.seedlinkServer->Clients(), talo.seedlinkServer->PacketsSent()};
    }
    s.date = acquisition.cycleDate.text;
    s.stationName = settings.StationName;
    s.stationId = settings.StationID;
    s.version = std::string(talo.versionText);
    s.mode = ModeName(settings.OperatingMode);
    s.converterType = settings.AnalogToDigitalConverterType;
    const int count = settings.SeismometerCount;
    // Bounded by the setting and by the number of slots, so a count larger than the array cannot
    // index past it. A count of 0 or less gives an empty list.
    for (int slot = 0; slot < count && slot < kSeismometerSlotCount; ++slot) {
        const SeismometerSlot& seismometer = talo.slots[static_cast<std::size_t>(slot)];
        // Slots are told from 1 but counted from 0 inside: a MonitoredIndex of 1 marks the
        // seismometer told as 2.
        s.seismometers.push_back({slot + 1, seismometer.Orientation, seismometer.Address,
                                  seismometer.Channel, slot == settings.MonitoredIndex});
    }
    s.samplesPerDataPoint = settings.SamplesPerDataPoint;
    s.temporaryBufferSize = settings.TemporaryBufferSize;
    s.sampleCountToSaveFile = settings.SampleCountToSaveFile;
    s.noiseRangeToIgnore = settings.NoiseRangeToIgnore;
    s.alarmLevel = settings.AlarmLevel;
    s.beepOnFileSave = settings.BeepOnFileSave;
    s.latitude = settings.RecordingLatitude;
    s.longitude = settings.RecordingLongitude;
    s.adcValueAtZeroVolts = settings.AdcValueAtZeroVolts;
    s.adcValueAtMinVolts = settings.AdcValueAtMinVolts;
    s.adcValueAtMaxVolts = settings.AdcValueAtMaxVolts;
    s.samplingRate = acquisition.SamplingRate;
    s.bufferIndicator = acquisition.BufferIndicator;
    s.aboveCount = acquisition.AboveCount;
    s.belowCount = acquisition.BelowCount;
    s.alarmStarted = acquisition.AlarmStarted;
    // savePath is the text as it was given. saveFolder is the resolved folder, the one the web
    // answers open files in and measure the disk of.
    s.savePath = settings.SavePathAsGiven;
    s.saveFolder = monitor.saveFolder;
    // This count comes from the station's record of saved files. The metrics page uses the count
    // in ServiceFacts, which the web state keeps.
    s.eventsSaved = talo.savedFiles.RecordedCount;
    monitor.State().Publish(std::move(s));
}

}  // namespace talo::web
