// The points: the sampler's point of its current seismometer (the replayed
// file, the random walk, or a converter, its conversions on the sampler's
// schedule), and the loop's point of a seismometer with its rate count, its
// replay passes and the running extremes.

#include <algorithm>
#include <cstdint>

#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Converters.h"
#include "talo/acquisition/DriverCalls.h"
#include "talo/acquisition/RandomWalk.h"
#include "talo/acquisition/Sampler.h"
#include "talo/display/Screen.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

constexpr std::int16_t kMinimumResetValue = 32767;
constexpr std::int16_t kMaximumResetValue = 0;

// The floor of sum / count (count > 0): the mean rounded towards minus infinity.
std::int32_t FloorMean(std::int32_t sum, std::int32_t count) {
    std::int32_t quotient = sum / count;
    if (sum % count != 0 && sum < 0) --quotient;
    return quotient;
}

// Moves a replay position to the next word: past the last sample, back to
// the first. True when it went back (a new pass).
bool StepReplay(std::int16_t& position, int end) {
    ++position;
    if (position < end) return false;
    position = kHeaderWords;
    return true;
}

// A new replay pass of the loop's points: the counts, the extremes and the
// report start afresh.
void BeginReplayPass(AcquisitionState& acquisition) {
    acquisition.DiagnosticShown = false;
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.SeismometerMinimum.fill(kMinimumResetValue);
    acquisition.SeismometerMaximum.fill(kMaximumResetValue);
}

platform::ConversionClock& Schedule(Talo& talo) {
    return SamplerOf(talo).Schedule();
}

std::int16_t ReplayedPoint(Talo& talo) {
    SamplingState& sampling = talo.sampling;
    const int count = std::max<int>(1, sampling.SamplesPerDataPoint);
    Schedule(talo).Take(count);
    const std::int16_t* samples = talo.acquisition.replayArray.data();
    const int end = talo.acquisition.replayEnd;
    std::int32_t sum = 0;
    for (int n = 0; n < count; ++n) {
        StepReplay(sampling.ReplayPosition, end);
        sum += samples[sampling.ReplayPosition];
    }
    return static_cast<std::int16_t>(FloorMean(sum, count));
}

std::int16_t RandomPoint(Talo& talo) {
    SamplingState& sampling = talo.sampling;
    const StationSettings& settings = talo.settings;
    Schedule(talo).Take(1);
    const WalkLimits limits{settings.AdcValueAtZeroVolts, settings.AdcValueAtMinVolts,
                            settings.AdcValueAtMaxVolts};
    sampling.walkValue =
        RandomWalkStep(sampling.random, sampling.walkValue, limits, settings.DisplayCompression);
    return sampling.walkValue;
}

// The mean of SamplesPerDataPoint conversions (read once), floored.
template <typename Conversion>
std::int16_t AveragedConversions(Talo& talo, Conversion conversion) {
    const int count = std::max<int>(1, talo.sampling.SamplesPerDataPoint);
    // The point's conversions are taken on the schedule first, as the RANDOM
    // and FILE sources take theirs, never inside a driver call.
    Schedule(talo).Take(count);
    std::int32_t sum = 0;
    for (int n = 0; n < count; ++n) sum += conversion();
    return static_cast<std::int16_t>(FloorMean(sum, count));
}

// NORMAL mode: the conversions of the converter type.
std::int16_t DacaPoint(Talo& talo) {
    return AveragedConversions(talo, [&] { return DacaConversion(talo); });
}

std::int16_t Das4Point(Talo& talo) {
    return AveragedConversions(talo, [&] { return Das4Conversion(talo); });
}

std::int16_t Das16Point(Talo& talo) {
    SelectDas16Channel(talo);
    return AveragedConversions(talo, [&] { return Das16Conversion(talo); });
}

// The types the station reads port by port: one conversion (type 4), or
// SamplesPerDataPoint, taken on the schedule.
std::int16_t PortPoint(Talo& talo) {
    Schedule(talo).Take(PortConversionsPerPoint(talo.settings.AnalogToDigitalConverterType,
                                                talo.sampling.SamplesPerDataPoint));
    return PortConverterPoint(talo, talo.machine.GetPorts(), talo.sampling.converter);
}

[[noreturn]] std::int16_t InvalidConverterPoint(Talo& talo) {
    SamplingStop stop;
    stop.kind = SamplingStop::Kind::kInvalidConverterType;
    SamplerOf(talo).StopSampling(talo, stop);
}

}  // namespace

int ConversionsPerPoint(const StationSettings& settings) {
    return ConversionsPerPoint(settings, settings.SamplesPerDataPoint);
}

int ConversionsPerPoint(const StationSettings& settings, std::int16_t samplesPerDataPoint) {
    switch (settings.OperatingMode) {
        case OperatingModeCode::kNormal:
            return PortConversionsPerPoint(settings.AnalogToDigitalConverterType,
                                           samplesPerDataPoint);
        case OperatingModeCode::kFile:
            return std::max<int>(1, samplesPerDataPoint);
        case OperatingModeCode::kRandom:
        default:
            return 1;
    }
}

double SeismometerPointRate_hz(const StationSettings& settings, double rate_hz) {
    const int seismometers = std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
    return rate_hz / (ConversionsPerPoint(settings) * seismometers);
}

PointSource ChoosePointSource(const StationSettings& settings) {
    switch (settings.OperatingMode) {
        case OperatingModeCode::kNormal:
            switch (settings.AnalogToDigitalConverterType) {
                case 1:
                    return DacaPoint;
                case 2:
                    return Das4Point;
                case 6:
                    return Das16Point;
                default:
                    return IsPortConverterType(settings.AnalogToDigitalConverterType)
                               ? PortPoint
                               : InvalidConverterPoint;
            }
        case OperatingModeCode::kFile:
            return ReplayedPoint;
        case OperatingModeCode::kRandom:
        default:
            return RandomPoint;
    }
}

void TakeDataPoint(Talo& talo, int seismometer) {
    AcquisitionState& acquisition = talo.acquisition;
    const StationSettings& settings = talo.settings;
    const auto slot = static_cast<std::size_t>(seismometer);
    acquisition.CurrentAddress = talo.slots[slot].Address;
    acquisition.CurrentChannel = talo.slots[slot].Channel;
    acquisition.CurrentSlotIndex = seismometer;
    // Every seismometer on the monitored one's board address counts.
    if (talo.slots[static_cast<std::size_t>(settings.MonitoredIndex)].Address ==
        acquisition.CurrentAddress) {
        ++acquisition.RatePointCount;
    }
    acquisition.PointValue = SamplerOf(talo).NextPoint(talo, seismometer);
    if (settings.OperatingMode == OperatingModeCode::kFile) [[unlikely]] {
        // The loop's place in the replay follows its points; each new pass
        // resets what the loop counts.
        for (int n = SamplerOf(talo).LoopConversionsPerPoint(); n > 0; --n) {
            if (StepReplay(acquisition.ReplayPosition, acquisition.replayEnd)) {
                BeginReplayPass(acquisition);
            }
        }
    }
    // Two independent tests: the first point after a reset sets both.
    if (acquisition.SeismometerMinimum[slot] > acquisition.PointValue) {
        acquisition.SeismometerMinimum[slot] = acquisition.PointValue;
    }
    if (acquisition.SeismometerMaximum[slot] < acquisition.PointValue) {
        acquisition.SeismometerMaximum[slot] = acquisition.PointValue;
    }
}

}  // namespace talo::acquisition
