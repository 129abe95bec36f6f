// Fuzz target: a replay file (/I) read as the input set-up loads it, then
// replayed point by point as FILE mode reads its data points.
//
// The input is the event file's bytes. The file is read through the station's
// own reader (ReadEventFile) from the sandbox; the new-format calibration is
// taken from the image and the replay readied (PrepareReplay) as the input
// set-up does; then data points are read with one and with several samples per
// point, from the start of the pass and from just before its end, so that the
// wrap to a new pass is reached for every length the file claims.

#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/DosError.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/InputSetup.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/startup/OptionValues.h"
#include "talo/state/Talo.h"

namespace {

constexpr std::size_t kSampleArrayWords = static_cast<std::size_t>(talo::kSampleArraySize) + 1;
constexpr int kPointsPerStretch = 300;

void ReplayStretch(talo::Talo& talo) {
    for (int point = 0; point < kPointsPerStretch; ++point) {
        talo::acquisition::TakeDataPoint(talo, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    talo_fuzz::WriteSandboxFile("REPLAY.DAT", talo_fuzz::AsText(data, size));
    auto machine = talo_fuzz::HeadlessMachine({});
    talo::Talo talo(*machine, "/I REPLAY.DAT");
    talo::StationSettings& settings = talo.settings;
    talo::AcquisitionState& acquisition = talo.acquisition;
    talo::startup::SetDefaults(settings, talo.slots);
    settings.OperatingMode = talo::OperatingModeCode::kFile;
    acquisition.replayArray.assign(kSampleArrayWords, 0);
    try {
        talo::eventfiles::ReadEventFile(talo, "REPLAY.DAT", acquisition.replayArray);
    } catch (const platform::DosError&) {
        return 0;  // refused as the error handler would report it
    }
    const talo::SampleArray& image = acquisition.replayArray;
    if (image[talo::eventfiles::kFileFormatCodeWord] == talo::kFileFormatNew) {
        settings.AdcValueAtZeroVolts = image[41];
        settings.AdcValueAtMinVolts = image[42];
        settings.AdcValueAtMaxVolts = image[43];
    }
    try {
        for (const std::int16_t samplesPerPoint : std::array<std::int16_t, 2>{1, 7}) {
            settings.SamplesPerDataPoint = samplesPerPoint;
            talo::acquisition::PrepareReplay(talo);
            ReplayStretch(talo);
            // Late in the pass: the next points run into its end and wrap.
            const int late = acquisition.replayEnd - 3 * samplesPerPoint - 1;
            // The sampler reads the words, the loop follows its place.
            if (late > acquisition.ReplayPosition) {
                acquisition.ReplayPosition = static_cast<std::int16_t>(late);
                talo.sampling.ReplayPosition = static_cast<std::int16_t>(late);
            }
            ReplayStretch(talo);
        }
    } catch (const platform::ProgramEnd&) {
    }
    return 0;
}
