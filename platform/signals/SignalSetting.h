#pragma once
// TALO_SIGNAL: which analog signal the simulated boards read.
//   quakes[:SEED]  background noise with synthetic earthquakes (seed 1 by default)
//   quakes:SEED:noise  the same background without the earthquakes
//   sine:HZ        a sine of HZ hertz at half scale
//   mseed:FILE     a recorded miniSEED file

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/signals/SignalSource.h"

namespace platform {

// The setting parsed, before any file is read.
struct QuakesSetting {
    std::uint64_t seed = 1;
    bool withQuakes = true;  // false for quakes:SEED:noise
};
struct SineSetting {
    double frequency_hz = 0;
};
struct MiniSeedSetting {
    std::string path;
};
using SignalSetting = std::variant<QuakesSetting, SineSetting, MiniSeedSetting>;

// Parses a TALO_SIGNAL value; raises std::invalid_argument naming TALO_SIGNAL,
// the value and the forms it takes.
SignalSetting ParseSignalSetting(const std::string& setting);

// The source of a TALO_SIGNAL value (the file of mseed: read here); raises
// std::invalid_argument naming TALO_SIGNAL, the value, what is wrong and what to do.
std::unique_ptr<SignalSource> MakeSignalSource(const std::string& setting);

}  // namespace platform
