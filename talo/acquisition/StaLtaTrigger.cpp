// The STA/LTA triggers: made from TALO.STA's settings at the station's
// rate, and the queued points run through the filters and the averages.

#include "talo/acquisition/StaLtaTrigger.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

// The queue holds this much of the seismometer's time at most: the pending
// moment comes at most this late after the crossing.
constexpr double kQueue_s = 0.025;
constexpr int kMostQueuePoints = 256;

int Points(double seconds, double rate_hz) {
    return static_cast<int>(std::lround(seconds * rate_hz));
}

std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace

StaLtaTrigger::StaLtaTrigger(const stationmeta::TriggerSettings& settings, double pointRate_hz,
                             std::int16_t null)
    : on_(settings.on),
      off_(settings.off),
      votes_(1),
      coincidence_(settings.type == stationmeta::TriggerType::kCoincidence),
      null_(null) {
    const std::vector<dsp::Biquad> sections =
        dsp::ButterworthBandPass(settings.order, settings.low_hz, settings.high_hz, pointRate_hz);
    const int sta = Points(settings.sta_s, pointRate_hz);
    const int lta = Points(settings.lta_s, pointRate_hz);
    if (sta < 1) {
        throw std::invalid_argument("sta of " + Text(settings.sta_s) + " s is less than one point");
    }
    if (!(sta < lta)) {
        throw std::invalid_argument("sta of " + Text(settings.sta_s) + " s and lta of " +
                                    Text(settings.lta_s) + " s are the same number of points");
    }
    queuePoints_ = std::clamp(static_cast<int>(kQueue_s * pointRate_hz), 1, kMostQueuePoints);

    std::vector<int> seismometers = {0};  // the monitored one, whichever it is
    if (coincidence_) {
        seismometers = settings.seismometers;
        std::sort(seismometers.begin(), seismometers.end());
        votes_ = settings.votes;
    }
    for (const int s : seismometers) {
        channelOf_[static_cast<std::size_t>(s)] = static_cast<int>(channels_.size());
        Channel channel{dsp::SosFilter(sections), {}, {}, {}, {}, {}, 0, false, 0};
        if (settings.type == stationmeta::TriggerType::kClassic) {
            channel.classic.emplace(sta, lta);
        } else {
            channel.recursive.emplace(sta, lta);
        }
        channel.queue.assign(static_cast<std::size_t>(queuePoints_), 0.0);
        channel.sta.assign(static_cast<std::size_t>(queuePoints_), 0.0);
        channel.lta.assign(static_cast<std::size_t>(queuePoints_), 0.0);
        channels_.push_back(std::move(channel));
    }
    // Seismometers come in turn: the highest listed ends each sweep of them.
    lastChannel_ = static_cast<int>(channels_.size()) - 1;
}

namespace {

// Whether a channel's trigger is on after the averages `sta` and `lta` of a
// point, from `on` before it: the ratio reaches on where STA >= on LTA, and
// falls below off where STA < off LTA (an LTA of 0 gives a ratio of 0).
inline bool OnAfter(bool on, double sta, double lta, double onRatio, double offRatio) {
    if (!on) return lta > 0 && sta >= onRatio * lta;
    return lta > 0 && !(sta < offRatio * lta);
}

}  // namespace

bool StaLtaTrigger::Run() {
    int points = queuePoints_;
    for (const Channel& c : channels_) points = std::min(points, c.queued);
    if (points == 0) return false;
    const auto run = static_cast<std::size_t>(points);
    if (channels_.size() == 1) return RunOne(run);
    // Each channel's run through its filter and averages at once, then the
    // points one by one for the crossings.
    for (Channel& c : channels_) {
        const std::span<double> queued(c.queue.data(), run);
        c.filter.Run(queued);
        if (c.recursive) {
            c.recursive->Run(queued, c.sta, c.lta);
        } else {
            c.classic->Run(queued, c.sta, c.lta);
        }
        c.ratio = c.lta[run - 1] > 0 ? c.sta[run - 1] / c.lta[run - 1] : 0;
    }
    bool pending = false;
    for (std::size_t k = 0; k < run; ++k) {
        int on = 0;
        for (Channel& c : channels_) {
            c.on = OnAfter(c.on, c.sta[k], c.lta[k], on_, off_);
            on += c.on ? 1 : 0;
        }
        const bool coincident = on >= votes_;
        if (coincident && !coincident_ && !recording_) pending = true;
        coincident_ = coincident;
    }
    // Points of a sweep not yet ended wait for the rest of it.
    for (Channel& c : channels_) {
        std::copy(c.queue.begin() + points, c.queue.begin() + c.queued, c.queue.begin());
        c.queued -= points;
    }
    return pending;
}

// One channel, its votes its own: the crossings tested as the averages come,
// the trigger's state in registers with theirs.
bool StaLtaTrigger::RunOne(std::size_t run) {
    Channel& c = channels_.front();
    const std::span<double> queued(c.queue.data(), run);
    c.filter.Run(queued);
    bool on = c.on;
    bool crossed = false;  // turned on at a point of the run
    double sta = 0, lta = 0;
    const double onRatio = on_, offRatio = off_;
    const auto at = [&](double s, double l) {
        const bool next = OnAfter(on, s, l, onRatio, offRatio);
        crossed = crossed || (next && !on);
        on = next;
        sta = s;
        lta = l;
    };
    if (c.recursive) {
        c.recursive->Run(queued, at);
    } else {
        c.classic->Run(queued, at);
    }
    c.ratio = lta > 0 ? sta / lta : 0;
    c.on = on;
    coincident_ = on;
    c.queued -= static_cast<int>(run);
    return crossed && !recording_;
}

bool StaLtaTrigger::RestartMonitored() {
    if (coincidence_) return false;
    const bool pending = Run();
    Channel& c = channels_.front();
    c.filter.Reset();
    if (c.classic) c.classic->Reset();
    if (c.recursive) c.recursive->Reset();
    c.on = false;
    c.ratio = 0;
    coincident_ = false;
    return pending;
}

std::unique_ptr<StaLtaTrigger> MakeStaLtaTrigger(const Talo& talo) {
    if (!talo.feeds.metadata || !talo.feeds.metadata->trigger.StaLta()) return nullptr;
    const stationmeta::StationMetadata& metadata = *talo.feeds.metadata;
    const stationmeta::TriggerSettings& trigger = metadata.trigger;
    const int inUse = std::clamp(talo.settings.SeismometerCount, 1, kSeismometerSlotCount);
    if (trigger.type == stationmeta::TriggerType::kCoincidence) {
        for (const int s : trigger.seismometers) {
            if (s >= inUse) {
                platform::EndProgram(platform::kExitBadSetting,
                                     metadata.file + ": [trigger] lists seismometer " +
                                         std::to_string(s + 1) + ", but the station records " +
                                         std::to_string(inUse) +
                                         "; list only seismometers of TALO.OPT that are in use");
            }
        }
    }
    if (talo.acquisition.rateSetting.unpaced) {
        platform::EndProgram(platform::kExitBadSetting,
                             metadata.file +
                                 ": [trigger] needs the points' rate for its seconds, and "
                                 "TALO_RATE=max gives none; give TALO_RATE a rate, or "
                                 "type = count");
    }
    const double rate_hz =
        SeismometerPointRate_hz(talo.settings, talo.acquisition.rateSetting.rate_hz);
    try {
        dsp::ButterworthBandPass(trigger.order, trigger.low_hz, trigger.high_hz, rate_hz);
    } catch (const std::invalid_argument& refused) {
        const std::string line =
            trigger.bandLine > 0 ? ", line " + std::to_string(trigger.bandLine) : "";
        platform::EndProgram(platform::kExitBadSetting,
                             metadata.file + line + ": [trigger] at " + Text(rate_hz) +
                                 " points a second of each seismometer: " + refused.what() +
                                 "; give a band below half that rate");
    }
    try {
        return std::make_unique<StaLtaTrigger>(trigger, rate_hz, talo.settings.AdcValueAtZeroVolts);
    } catch (const std::invalid_argument& refused) {
        platform::EndProgram(platform::kExitBadSetting,
                             metadata.file + ": [trigger] at " + Text(rate_hz) +
                                 " points a second of each seismometer: " + refused.what() +
                                 "; give longer windows");
    }
}

}  // namespace talo::acquisition
