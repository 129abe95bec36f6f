// Reading one data point: the replayed file, the random walk, or a converter;
// the rate count and the running extremes.

#include <algorithm>
#include <cstdint>

#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Converters.h"
#include "talo/acquisition/DriverCalls.h"
#include "talo/acquisition/RandomWalk.h"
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

// A new replay pass: the counts, the extremes and the report start afresh.
void WrapReplay(AcquisitionState& acquisition) {
    acquisition.ReplayPosition = kHeaderWords;
    acquisition.DiagnosticShown = false;
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.SeismometerMinimum.fill(kMinimumResetValue);
    acquisition.SeismometerMaximum.fill(kMaximumResetValue);
}

std::int16_t ReplayedPoint(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    const int count = std::max<int>(1, talo.settings.SamplesPerDataPoint);
    talo.machine.Conversions().Take(count);
    const std::int16_t* samples = acquisition.replayArray.data();
    std::int32_t sum = 0;
    for (int n = 0; n < count; ++n) {
        ++acquisition.ReplayPosition;
        if (acquisition.ReplayPosition >= acquisition.replayEnd) WrapReplay(acquisition);
        sum += samples[acquisition.ReplayPosition];
    }
    return static_cast<std::int16_t>(FloorMean(sum, count));
}

std::int16_t RandomPoint(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    const StationSettings& settings = talo.settings;
    talo.machine.Conversions().Take(1);
    const WalkLimits limits{settings.AdcValueAtZeroVolts, settings.AdcValueAtMinVolts,
                            settings.AdcValueAtMaxVolts};
    return RandomWalkStep(acquisition.random, acquisition.PointValue, limits,
                          settings.DisplayCompression);
}

// The mean of SamplesPerDataPoint conversions (read once), floored.
template <typename Conversion>
std::int16_t AveragedConversions(Talo& talo, Conversion conversion) {
    const int count = std::max<int>(1, talo.settings.SamplesPerDataPoint);
    // The point's conversions are taken on the machine's schedule first, as
    // the RANDOM and FILE sources take theirs, never inside a driver call.
    talo.machine.Conversions().Take(count);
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
    talo.machine.Conversions().Take(PortConversionsPerPoint(talo.settings));
    return PortConverterPoint(talo, talo.machine.GetPorts(), talo.acquisition.converter);
}

[[noreturn]] std::int16_t InvalidConverterPoint(Talo& talo) {
    ReportInvalidConverterType(talo);
}

}  // namespace

int ConversionsPerPoint(const StationSettings& settings) {
    const int averaged = std::max<int>(1, settings.SamplesPerDataPoint);
    switch (settings.OperatingMode) {
        case OperatingModeCode::kNormal:
            return PortConversionsPerPoint(settings);
        case OperatingModeCode::kFile:
            return averaged;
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

void ReadDataPoint(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    const StationSettings& settings = talo.settings;
    // Every seismometer on the monitored one's board address counts.
    if (talo.slots[static_cast<std::size_t>(settings.MonitoredIndex)].Address ==
        acquisition.CurrentAddress) {
        ++acquisition.RatePointCount;
    }
    // The source is chosen once; a station read without the input set-up
    // (a test, a fuzz target) chooses it at its first point.
    if (acquisition.pointSource == nullptr) acquisition.pointSource = ChoosePointSource(settings);
    acquisition.PointValue = acquisition.pointSource(talo);
    const auto slot = static_cast<std::size_t>(acquisition.CurrentSlotIndex);
    // Two independent tests: the first point after a reset sets both.
    if (acquisition.SeismometerMinimum[slot] > acquisition.PointValue) {
        acquisition.SeismometerMinimum[slot] = acquisition.PointValue;
    }
    if (acquisition.SeismometerMaximum[slot] < acquisition.PointValue) {
        acquisition.SeismometerMaximum[slot] = acquisition.PointValue;
    }
}

}  // namespace talo::acquisition
