#pragma once
// The sampler as the rest of the station sees it, on the station's thread:
// the loop's own clock, which reads the times of the points the loop works
// through, and what the sampler can tell of its schedule and its backlog.
// The sampler (acquisition/Sampler.h) is one; the context holds it as this.

#include <cstdint>
#include <optional>

namespace platform {
class Clock;
}

namespace talo {

struct SamplingFacts {
    // The conversion schedule: conversions a second (nothing when unpaced),
    // the conversions of a point, the seismometers read in turn.
    std::optional<double> conversionRate_hz;
    int conversionsPerPoint = 1;
    int seismometers = 1;
    // The points taken and not yet worked through by the loop, what the
    // backlog holds at most, and the oldest dropped so far for its bound.
    std::uint64_t backlogPoints = 0;
    std::uint64_t backlogCapacity = 0;
    std::uint64_t droppedPoints = 0;
    // Points taken since the start, every seismometer's.
    std::uint64_t pointsTaken = 0;
    // How far the loop's points lie behind the station clock (ns).
    std::int64_t loopBehind_ns = 0;
};

class SamplerView {
  public:
    virtual ~SamplerView() = default;
    // The clock of the loop: the machine's while the loop is at the present,
    // else one standing at the time of the loop's last point (so that its
    // half-buffers and events take the times of their points).
    virtual const platform::Clock& LoopClock() const = 0;
    virtual SamplingFacts Facts() const = 0;
};

}  // namespace talo
