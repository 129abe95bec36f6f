#pragma once
// The STA/LTA triggers of TALO.STA's [trigger]: the monitored seismometer's
// points (classic or recursive) or each listed seismometer's (coincidence)
// through the band-pass and the averages, and the moment the event becomes
// pending.
//
// The points wait in a short queue, a few hundredths of a second of them,
// and run through the filter and the averages together, so that the loop
// pays a store and a test for most points. The loop empties the queue at
// each half-buffer's end, so that the half in which the event became pending
// is the half the ratio crossed `on` in.
//
// Each channel's trigger is on from the point its ratio reaches `on` until
// the point it falls below `off`; then it is armed again. The event becomes
// pending when the trigger (with coincidence: `votes` of the channels at
// once) turns on while no event is being recorded: an onset inside a
// recording belongs to that recording.
//
// One thread: the station's, in the loop.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/dsp/Butterworth.h"
#include "common/dsp/StaLta.h"
#include "common/stationmeta/StationMetadata.h"

namespace talo {
struct Talo;
}

namespace talo::acquisition {

class StaLtaTrigger {
  public:
    // The trigger of `settings` for seismometers of `pointRate_hz` points a
    // second each, their null at `null` counts. Throws std::invalid_argument
    // with a one-line reason when the band or the windows do not fit the rate.
    StaLtaTrigger(const stationmeta::TriggerSettings& settings, double pointRate_hz,
                  std::int16_t null);

    // Coincidence: each listed seismometer's points, through TakeSeismometer;
    // else the monitored points, through TakeMonitored.
    bool Coincidence() const { return coincidence_; }
    // Whether seismometer `seismometer`'s points go to the coincidence.
    bool Watches(int seismometer) const {
        return channelOf_[static_cast<std::size_t>(seismometer)] >= 0;
    }

    // The next monitored point. Returns true iff the event became pending
    // with the points run so far.
    bool TakeMonitored(std::int16_t value) {
        Channel& c = channels_.front();
        c.queue[static_cast<std::size_t>(c.queued++)] = value - null_;
        // Channel 0 ends the sweep unless coincidence has more.
        if (c.queued < queuePoints_ || lastChannel_ != 0) return false;
        return Run();
    }
    // The next point of a watched seismometer, as TakeMonitored.
    bool TakeSeismometer(int seismometer, std::int16_t value) {
        return Take(channelOf_[static_cast<std::size_t>(seismometer)], value);
    }
    // Runs the points queued; true iff the event became pending.
    bool Flush() { return Run(); }

    // F7: the points queued are run, then the monitored seismometer's filter
    // and averages start anew (the LTA fills again before it can trigger).
    // Returns true iff the points run made the event pending. Coincidence
    // does not follow the monitored seismometer.
    bool RestartMonitored();
    // While an event is recorded, an onset makes no event pending.
    void SetRecording(bool recording) { recording_ = recording; }

    // The points of the queue, as run together.
    int QueuePoints() const { return queuePoints_; }
    // The newest ratio of each channel, for tests.
    double Ratio(int channel) const { return channels_[static_cast<std::size_t>(channel)].ratio; }

  private:
    struct Channel {
        dsp::SosFilter filter;
        std::optional<dsp::ClassicStaLtaState> classic;
        std::optional<dsp::RecursiveStaLtaState> recursive;
        std::vector<double> queue;
        std::vector<double> sta, lta;  // the averages at the queued points, as run (coincidence)
        int queued = 0;
        bool on = false;
        double ratio = 0;
    };

    bool Take(int channel, std::int16_t value) {
        Channel& c = channels_[static_cast<std::size_t>(channel)];
        c.queue[static_cast<std::size_t>(c.queued++)] = value - null_;
        if (channel != lastChannel_ || c.queued < queuePoints_) return false;
        return Run();
    }
    bool Run();
    bool RunOne(std::size_t run);

    double on_, off_;
    int votes_;
    bool coincidence_;
    double null_;
    int queuePoints_ = 1;
    int lastChannel_ = 0;                       // the channel whose point ends a sweep
    std::array<int, 3> channelOf_{-1, -1, -1};  // a seismometer's channel, -1 for none
    std::vector<Channel> channels_;
    bool coincident_ = false;  // votes channels are on
    bool recording_ = false;
};

// The trigger of TALO.STA's settings for the station, or none for the count
// trigger. Ends the program with status 2 and one line naming the file (and
// the band's line) and what is wrong when the settings do not fit the
// seismometers' rate or the seismometers in use.
std::unique_ptr<StaLtaTrigger> MakeStaLtaTrigger(const Talo& talo);

}  // namespace talo::acquisition
