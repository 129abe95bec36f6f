/*
 * Prepares a station whose files all lie in a temporary folder and drives the acquisition code on
 * it. A test may change settings after construction, then either loads a replay and takes single
 * points with Read, or calls Run for the whole program. SavedFiles afterwards recovers the event
 * files from the activity log, so it depends on the log settings made in the constructor.
 */
#include "AcquisitionFixture.h"

#include <fstream>
#include <sstream>

#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/services/NullZone.h"
#include "talo/services/TextHelpers.h"
#include "talo/startup/OptionValues.h"

namespace talo_test {

// `folder` is declared before `station`, so its path exists when "{folder}" is replaced in the key
// script.
AcquisitionStation::AcquisitionStation(talo::OperatingModeCode mode, const std::string& keyScript,
                                       std::optional<platform::Clock> clock)
    : station(talo::services::ReplaceAll(keyScript, "{folder}", folder.Path().string()),
              "/dev/null", std::move(clock)),
      talo(*station.talo) {
    talo::StationSettings& settings = talo.settings;
    // Defaults go in first, so that the values below stand over them.
    talo::startup::SetDefaults(settings, talo.slots);
    settings.OperatingMode = mode;
    settings.StationName = "Test";
    settings.StationID = "TST";
    settings.AdcValueAtZeroVolts = 2048;
    settings.AdcValueAtMinVolts = 0;
    settings.AdcValueAtMaxVolts = 4095;
    settings.SamplesPerDataPoint = 1;
    settings.NoiseRangeToIgnore = 10;
    settings.SampleCountToSaveFile = 50;
    settings.DisplayCompression = 1;
    settings.TemporaryBufferSize = 100;
    settings.ActivityLog = "YES";
    settings.ActivityLogFile = (folder.Path() / "TALO.LOG").string();
    talo::startup::SetFileNamePattern(settings, "YY-JJJ-O-SS.III");
    talo::startup::SetSavePath(settings, folder.Path().string() + "/");
    UseSeismometers(1);
    talo.acquisition.PointValue = settings.AdcValueAtZeroVolts;
    talo.sampling.walkValue = settings.AdcValueAtZeroVolts;
    // Follows the calibration and noise settings it is given; a test that changes those later has
    // to compute the zone again if it relies on it.
    talo::services::ComputeNullZone(talo.settings, talo.acquisition);
}

// `count` may be at most 3, the length of the orientation table. Slots from `count` on are left as
// they were.
void AcquisitionStation::UseSeismometers(int count) {
    const char* orientations[] = {"Z", "N", "E"};
    talo.settings.SeismometerCount = count;
    for (int s = 0; s < count; ++s) {
        talo::SeismometerSlot& slot = talo.slots[static_cast<std::size_t>(s)];
        slot.Address = 0x300;
        slot.Channel = static_cast<std::int16_t>(s);
        slot.Orientation = orientations[s];
        slot.Active = true;
    }
}

void AcquisitionStation::LoadReplay(const std::vector<std::int16_t>& samples,
                                    std::optional<int> recordedEnd) {
    talo::SampleArray& image = talo.acquisition.replayArray;
    // The zero fill also clears the header words. The samples must fit in what the image has left
    // after its header.
    image.assign(talo::kSampleArraySize + 1, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) image[talo::kHeaderWords + i] = samples[i];
    // With a header of 100 words, three samples give an end of 103, one past the last sample; a
    // test can pass another end to cut the replay short.
    image[talo::eventfiles::kRecordedEndWord] = static_cast<std::int16_t>(
        recordedEnd.value_or(talo::kHeaderWords + static_cast<int>(samples.size())));
    talo::acquisition::PrepareReplay(talo);
}

// Each call takes a new point, so repeated calls move through the input; the result is picked up
// from the shared PointValue.
std::int16_t AcquisitionStation::Read(int seismometer) {
    talo::acquisition::TakeDataPoint(talo, seismometer);
    return talo.acquisition.PointValue;
}

// The program's end arrives as a ProgramEnd exception, whose status becomes the result.
int AcquisitionStation::Run() {
    try {
        talo::acquisition::StartInputSetup(talo);
    } catch (const platform::ProgramEnd& end) {
        // As the program does at its end: the points taken go to the feed.
        talo::acquisition::StopSampler(talo);
        return end.status;
    }
}

// A log that is missing or has no matching line gives an empty list.
std::vector<std::string> AcquisitionStation::SavedFiles() const {
    std::vector<std::string> files;
    std::istringstream log(folder.Read("TALO.LOG"));
    const std::string mark = "Saved file ";
    for (std::string line; std::getline(log, line);) {
        // getline splits at the line feed only, so a carriage return would otherwise end up in the
        // file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t at = line.find(mark);
        if (at == std::string::npos) continue;
        files.push_back(talo.machine.GetFiles().Resolve(line.substr(at + mark.size())).string());
    }
    return files;
}

// Encodes every word given, header included, and returns the host path.
std::string AcquisitionStation::WriteEventFile(const std::string& name,
                                               const std::vector<std::int16_t>& words) const {
    const auto bytes = talo::eventfiles::EncodeEventFile(words, static_cast<int>(words.size()));
    const std::filesystem::path path = folder.Path() / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

}  // namespace talo_test
