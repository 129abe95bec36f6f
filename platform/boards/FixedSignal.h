#pragma once
// Signals of fixed values for the simulated boards, where a test, a benchmark
// or a bench check needs to know every conversion: a constant per channel, or
// a table of values that follow each other in steps of time.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/signals/SignalSource.h"

namespace platform::boards {

// The same input for ever; each channel has its own (0 unless set).
class ConstantSignal : public SignalSource {
  public:
    explicit ConstantSignal(double volts = 0) { values_.fill(volts); }
    void Set(int channel, double volts) { values_[Index(channel)] = volts; }
    double Sample(int channel, double /*time_s*/) override { return values_[Index(channel)]; }

  private:
    static std::size_t Index(int channel) { return static_cast<std::size_t>(channel) & 15U; }
    std::array<double, 16> values_{};
};

// values[k] around k * step_s of the clock (from half a step before to half a
// step after), then the table again; every channel the same. Conversions
// started every step_s from time 0 read the values in turn.
class TableSignal : public SignalSource {
  public:
    TableSignal(std::vector<double> values, double step_s)
        : values_(std::move(values)), step_s_(step_s) {}
    double Sample(int /*channel*/, double time_s) override {
        if (values_.empty()) return 0;
        const auto k = std::llround(time_s / step_s_);
        const auto size = static_cast<long long>(values_.size());
        return values_[static_cast<std::size_t>(((k % size) + size) % size)];
    }

  private:
    std::vector<double> values_;
    double step_s_;
};

}  // namespace platform::boards
