// The station's state for the web monitor, gathered from the station's
// records in one place.

#include "talo/state/Talo.h"
#include "talo/web/WebMonitor.h"

namespace talo::web {

namespace {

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

void PublishStationState(Talo& talo) {
    if (!talo.webMonitor) return;
    WebMonitor& monitor = *talo.webMonitor;
    const StationSettings& settings = talo.settings;
    const AcquisitionState& acquisition = talo.acquisition;

    // The save path is looked up on the disk only when it changes.
    if (settings.SavePathDir != monitor.resolvedSavePath || monitor.saveFolder.empty()) {
        monitor.resolvedSavePath = settings.SavePathDir;
        std::error_code error;
        const std::filesystem::path folder = talo.machine.GetFiles().Resolve(
            settings.SavePathDir.empty() ? "." : settings.SavePathDir);
        monitor.saveFolder = std::filesystem::is_directory(folder, error) ? folder.string() : "";
    }

    StationSnapshot s;
    s.clock_ns = talo.machine.GetClock().StationNanoseconds();
    s.date = acquisition.cycleDate.text;
    s.stationName = settings.StationName;
    s.stationId = settings.StationID;
    s.version = std::string(talo.versionText);
    s.mode = ModeName(settings.OperatingMode);
    s.converterType = settings.AnalogToDigitalConverterType;
    const int count = settings.SeismometerCount;
    for (int slot = 0; slot < count && slot < kSeismometerSlotCount; ++slot) {
        const SeismometerSlot& seismometer = talo.slots[static_cast<std::size_t>(slot)];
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
    s.savePath = settings.SavePathAsGiven;
    s.saveFolder = monitor.saveFolder;
    s.eventsSaved = talo.savedFiles.RecordedCount;
    monitor.State().Publish(std::move(s));
}

}  // namespace talo::web
