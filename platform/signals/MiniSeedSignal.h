#pragma once
// A recorded seismogram (TALO_SIGNAL=mseed:FILE): the samples of a miniSEED
// file, read with libmseed, played from the start of the conversion clock.
//
// Which channels: those of the file's first stream (network, station,
// location and the band and instrument letters of its channel code). Where
// that stream has all three components (the channel codes end in Z, N, E, or
// Z, 1, 2) board channel c reads component c % 3 (Z, N, E); otherwise its
// vertical (or, lacking one, its first channel) is on every board channel.
//
// Scaling: each component's mean is its null, and one factor for all
// components (so their ratio stays) puts the file's largest swing from the
// null at 90% of the converter's range: a recorded earthquake uses most of
// it. Between the file's samples the input is interpolated linearly, so any
// conversion rate reads it. Gaps in the recording read as the null.
//
// Time 0 is the file's first sample. The recording plays once: after its
// last sample (and in its gaps) the input stays at the null, so that an
// earthquake on the file is seen once, with no jump where a loop would join
// its end to its start.

#include <array>
#include <string>
#include <vector>

#include "platform/signals/SignalSource.h"

namespace platform::signals {

class MiniSeedSignal : public SignalSource {
  public:
    static constexpr double kPeak = 0.9;  // the largest swing, of full scale

    // Reads the file; raises std::invalid_argument saying what is wrong with
    // it (cannot be read, not miniSEED, no samples).
    explicit MiniSeedSignal(const std::string& path);

    double Sample(int channel, double time_s) override;

    // One component as played.
    struct Component {
        std::string name;            // NET.STA.LOC.CHA of the file
        double start_s = 0;          // its first sample, from the file's first
        double rate_hz = 0;          // samples per second
        std::vector<float> samples;  // scaled: of full scale, 0 the null
    };
    const std::vector<Component>& Components() const { return components_; }
    // Seconds from the file's first sample to its last.
    double Duration_s() const { return duration_s_; }
    // The time of the file's first sample, as the file gives it (UTC, ISO 8601).
    const std::string& StartTime() const { return startTime_; }
    // Counts of the file per unit of full scale (the scaling factor).
    double CountsPerFullScale() const { return countsPerFullScale_; }

  private:
    std::vector<Component> components_;
    std::array<int, 16> channelMap_{};
    double duration_s_ = 0;
    double countsPerFullScale_ = 1;
    std::string startTime_;
};

}  // namespace platform::signals
