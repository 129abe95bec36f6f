#pragma once
// A signal source for board tests: each channel holds a value set by the test,
// and the source remembers when and where it was last sampled.

#include <array>

#include "platform/signals/SignalSource.h"

namespace test_support {

class FixedSignal : public platform::SignalSource {
  public:
    double Sample(int channel, double time_s) override {
        lastChannel = channel;
        lastTime_s = time_s;
        ++samples;
        return inputs.at(static_cast<std::size_t>(channel));
    }

    std::array<double, 16> inputs{};
    int lastChannel = -1;
    double lastTime_s = -1;
    int samples = 0;
};

}  // namespace test_support
