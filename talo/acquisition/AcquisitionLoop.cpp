// The acquisition loop: one data point per seismometer in turn into the
// current half-buffer, the monitored points to detection, and at the end of a
// half-buffer either the swap to the other half or the recording of an event
// into the sample arrays, which then go to SaveEvent. SaveEvent returns here
// and the loop goes on with a new cycle in half A.
//
// The points come from the sampler, in order: taken at their times whatever
// the loop does, they wait in its backlog while a prompt, a command or a
// dialog holds the loop, and the loop works through them afterwards as fast
// as it can. The loop's times (the half-buffers', the event's) are the times
// of its points: it reads them from the sampler's loop clock.
//
// Between two points the loop does only array stores and flag tests (and, with
// graphics, hands the monitored point to the trace plotter); its own screen
// work (buffer indicator, date line, the sampling rate in text mode) happens
// at half-buffer boundaries.

#include <algorithm>
#include <cstdint>

#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Sampler.h"
#include "talo/acquisition/StaLtaTrigger.h"
#include "talo/display/Commands.h"
#include "talo/display/Plotter.h"
#include "talo/display/Screen.h"
#include "talo/eventfiles/EventFile.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/eventfiles/SaveEvent.h"
#include "talo/events/Dispatcher.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/NullZone.h"
#include "talo/services/TimeOfDay.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

constexpr std::int16_t kMinimumResetValue = 32767;
constexpr std::int16_t kMaximumResetValue = 0;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

int SeismometersInUse(const StationSettings& settings) {
    return std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
}

// The seismometer just read has the monitored slot's address and channel.
inline bool MonitorMatch(const Talo& talo) {
    const SeismometerSlot& monitored =
        talo.slots[static_cast<std::size_t>(talo.settings.MonitoredIndex)];
    return monitored.Address == talo.acquisition.CurrentAddress &&
           monitored.Channel == talo.acquisition.CurrentChannel;
}

// The STA/LTA trigger's two ways in, chosen once a half-buffer rather than
// tested at every point: the monitored points' trigger, and the coincidence
// trigger; none of either without it.
struct PointTriggers {
    StaLtaTrigger* monitored = nullptr;
    StaLtaTrigger* coincidence = nullptr;
};

PointTriggers PointTriggersOf(const Talo& talo) {
    StaLtaTrigger* trigger = talo.trigger.get();
    if (!trigger) return {};
    if (trigger->Coincidence()) return {.coincidence = trigger};
    return {.monitored = trigger};
}

// A monitored point goes to detection (and the STA/LTA trigger of the
// monitored seismometer), then, with graphics, to the trace.
inline void HandOverMonitoredPoint(Talo& talo, const PointTriggers& triggers, std::int16_t value) {
    DetectionStep(talo, value);
    if (triggers.monitored && triggers.monitored->TakeMonitored(value)) MakeEventPending(talo);
    if (talo.settings.GraphicsEnabled) display::PlotDataPoint(talo, value);
}

// Seismometer s's point to the coincidence trigger, when it watches s.
inline void HandOverCoincidencePoint(Talo& talo, const PointTriggers& triggers, int s,
                                     std::int16_t value) {
    StaLtaTrigger* trigger = triggers.coincidence;
    if (trigger && trigger->Watches(s) && trigger->TakeSeismometer(s, value)) {
        MakeEventPending(talo);
    }
}

// A quit request ends the filling or the recording: at once to throw the
// points away; to save them, once the loop has reached the point being taken
// when it heard of the request (those taken while F10's question was open
// are recorded first).
// F7's switch, which the sampler follows (type 5 echoes the monitored points).
// The STA/LTA of the newly monitored seismometer starts anew.
void SwitchMonitor(Talo& talo) {
    display::CarryOutMonitorSwitch(talo);
    SamplerOf(talo).SettingsChanged();
    if (talo.trigger && talo.trigger->RestartMonitored()) MakeEventPending(talo);
}

inline bool QuitRequested(Talo& talo) {
    const StationSettings& settings = talo.settings;
    if (!settings.QuitDiscard && !settings.QuitAfterSave) [[likely]] {
        return false;
    }
    if (settings.QuitDiscard) return true;
    acquisition::Sampler& sampler = SamplerOf(talo);
    std::uint64_t& quitAt = talo.acquisition.quitAtPoint;
    if (quitAt == 0) quitAt = sampler.PointsTaken() + 1;
    return sampler.LoopPoint() + 1 >= quitAt;
}

int PointsPerHalf(const StationSettings& settings) {
    return std::max<int>(settings.TemporaryBufferSize, 0);
}

void KeepCycleDate(Talo& talo) {
    services::ReadSystemDate(talo, talo.samplerView.LoopClock());
    CycleDate& date = talo.acquisition.cycleDate;
    date.text = talo.date.DateText;
    date.year = talo.date.Year;
    date.month = talo.date.Month;
    date.day = talo.date.Day;
}

// The file-name preview: expands the pattern (ending the program on a block it
// does not know) with sequence number 1, and leaves the number at 0.
void PreviewFileName(Talo& talo) {
    talo.settings.SequenceNumber = 1;
    (void)eventfiles::ExpandFileNamePattern(talo, 0, 1);
    talo.settings.SequenceNumber = 0;
}

// Points 0 to T-1 of the current half-buffer; false when a quit request
// stopped it.
bool FillHalfBuffer(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    StationSettings& settings = talo.settings;
    TemporaryBuffers& buffers = acquisition.temporaryBuffers;
    const int half = acquisition.CurrentHalf;
    const int count = SeismometersInUse(settings);
    const int points = PointsPerHalf(settings);
    const PointTriggers triggers = PointTriggersOf(talo);

    // Point 0 is not handed to detection.
    for (int s = 0; s < count; ++s) {
        TakeDataPoint(talo, s);
        buffers.At(half, 0, s) = acquisition.PointValue;
        HandOverCoincidencePoint(talo, triggers, s, acquisition.PointValue);
        talo.machine.CheckPointIfDue();
    }
    for (int i = 1; i < points; ++i) {
        for (int s = 0; s < count; ++s) {
            TakeDataPoint(talo, s);
            buffers.At(half, i, s) = acquisition.PointValue;
            HandOverCoincidencePoint(talo, triggers, s, acquisition.PointValue);
            if (MonitorMatch(talo)) HandOverMonitoredPoint(talo, triggers, acquisition.PointValue);
            talo.machine.CheckPointIfDue();
            if (QuitRequested(talo)) return false;
            if (settings.MonitorSwitchRequest) SwitchMonitor(talo);
        }
    }
    return true;
}

// Records the points after the trigger into the sample arrays, from index
// 2T + 100 up to the last index, or until a quit request; sets RecordedEnd.
void RecordEvent(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    StationSettings& settings = talo.settings;
    acquisition.EventPending = false;
    if (talo.trigger) talo.trigger->SetRecording(true);
    acquisition.BufferIndicator = 'Q';
    display::DrawBufferIndicator(talo);

    const int count = SeismometersInUse(settings);
    std::int16_t* arrays[kSeismometerSlotCount] = {};
    for (int s = 0; s < count; ++s) {
        arrays[s] = acquisition.sampleArrays[static_cast<std::size_t>(s)].data();
    }
    const int first = 2 * PointsPerHalf(settings) + kHeaderWords;
    const PointTriggers triggers = PointTriggersOf(talo);

    // The first recorded point is not handed to detection.
    for (int s = 0; s < count; ++s) {
        TakeDataPoint(talo, s);
        arrays[s][first] = acquisition.PointValue;
        HandOverCoincidencePoint(talo, triggers, s, acquisition.PointValue);
    }
    talo.machine.CheckPointIfDue();
    for (int k = first + 1; k < kSampleArraySize; ++k) {
        for (int s = 0; s < count; ++s) {
            TakeDataPoint(talo, s);
            arrays[s][k] = acquisition.PointValue;
            HandOverCoincidencePoint(talo, triggers, s, acquisition.PointValue);
            if (MonitorMatch(talo))
                HandOverMonitoredPoint(talo, triggers, arrays[settings.MonitoredIndex][k]);
        }
        talo.machine.CheckPointIfDue();
        if (QuitRequested(talo)) {
            // The point at k itself is not saved.
            acquisition.RecordedEnd = k;
            return;
        }
        if (settings.MonitorSwitchRequest) SwitchMonitor(talo);
    }
    acquisition.RecordedEnd = kSampleArraySize;
}

// The end of an event: the program ends on a discard request; otherwise the
// headers and the pre-event points go into the sample arrays and the event is
// saved.
void EndEvent(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    StationSettings& settings = talo.settings;
    if (settings.QuitDiscard) {
        services::LogActivity(talo, "TALO Ended");
        platform::EndProgram(platform::kExitOrdinary);
    }
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.endTime = services::ReadTimeOfDay(talo.samplerView.LoopClock());

    const int count = SeismometersInUse(settings);
    for (int s = 0; s < count; ++s) eventfiles::FillEventHeader(talo, s);

    const int points = PointsPerHalf(settings);
    const int older = 1 - acquisition.CurrentHalf;
    const int newer = acquisition.CurrentHalf;
    TemporaryBuffers& buffers = acquisition.temporaryBuffers;
    for (int s = 0; s < count; ++s) {
        std::int16_t* array = acquisition.sampleArrays[static_cast<std::size_t>(s)].data();
        for (int i = 0; i < points; ++i) {
            array[kHeaderWords + i] = buffers.At(older, i, s);
            array[points + kHeaderWords + i] = buffers.At(newer, i, s);
        }
    }

    settings.SequenceNumber = 1;
    SaveRecordedEvent(talo);
    if (acquisition.eventBudget > 0 && --acquisition.eventBudget == 0) {
        platform::EndProgram(platform::kExitOrdinary);
    }
}

// One pass of the loop: fills one half-buffer, then swaps halves or records
// and saves an event.
void AcquisitionCycle(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    StationSettings& settings = talo.settings;

    acquisition.BufferIndicator = acquisition.CurrentHalf == 0 ? 'A' : 'B';
    display::DrawBufferIndicator(talo);
    settings.QuitAfterSave = false;
    acquisition.quitAtPoint = 0;
    // A pending event keeps the extremes of the half that triggered it.
    if (!acquisition.EventPending) {
        acquisition.SeismometerMinimum.fill(kMinimumResetValue);
        acquisition.SeismometerMaximum.fill(kMaximumResetValue);
    }

    KeepCycleDate(talo);
    acquisition.cycleTime = services::ReadTimeOfDay(talo.samplerView.LoopClock());
    const TimeOfDay start = services::ReadTimeOfDay(talo.samplerView.LoopClock());
    acquisition.cycleTimeText = start.text;
    acquisition.CycleStartSeconds = static_cast<float>(
        start.hour * kSecondsPerHour + start.minute * kSecondsPerMinute + start.second);
    // The rate restarts with its time base, so the first rate shown after an
    // event counts only the points since this cycle began.
    acquisition.RatePointCount = 0;
    PreviewFileName(talo);
    acquisition.HalfStartTime[static_cast<std::size_t>(acquisition.CurrentHalf)] = start;

    if (!FillHalfBuffer(talo)) {
        EndEvent(talo);
        return;
    }

    if (talo.trigger) {
        // The STA/LTA trigger's queued points end in this half too.
        if (talo.trigger->Flush()) MakeEventPending(talo);
    } else if (EventCondition(talo)) {
        MakeEventPending(talo);
    }
    // RANDOM and FILE record at the end of every half-buffer that may start one.
    if (!acquisition.FirstHalfSinceSave &&
        (acquisition.EventPending || settings.OperatingMode != OperatingModeCode::kNormal)) {
        RecordEvent(talo);
        if (talo.trigger) {
            talo.trigger->Flush();
            talo.trigger->SetRecording(false);
        }
        EndEvent(talo);
        return;
    }

    acquisition.CurrentHalf = 1 - acquisition.CurrentHalf;
    display::DrawDateLine(talo);
    // With graphics the plotter shows the rate at each change of trace line.
    if (!settings.GraphicsEnabled) display::ShowSamplingRate(talo);
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    acquisition.FirstHalfSinceSave = false;
}

}  // namespace

void StartAcquisition(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    talo.trigger = MakeStaLtaTrigger(talo);
    services::ComputeNullZone(talo.settings, talo.acquisition);
    KeepCycleDate(talo);
    acquisition.AboveCount = 0;
    acquisition.BelowCount = 0;
    PreviewFileName(talo);
    display::DrawMonitoringScreen(talo);
    acquisition.EventPending = false;
    SamplerOf(talo).Start(talo);
    // The feeds start now: the first point is timed by the clock just started.
    events::StationEvent started;
    started.kind = events::StationEventKind::kMonitoringStarted;
    events::RaiseStationEvent(talo, std::move(started));
    // A sampler of its own thread takes its first point once the feeds listen.
    SamplerOf(talo).BeginTaking();
    for (;;) AcquisitionCycle(talo);
}

void StopSampler(Talo& talo) {
    SamplerOf(talo).Stop();
}

void FollowStationEvent(Talo& talo, const events::StationEvent& event) {
    if (event.kind == events::StationEventKind::kConversionsChanged) {
        SamplerOf(talo).SettingsChanged();
    }
}

void SaveRecordedEvent(Talo& talo) {
    events::RaiseStationEvent(talo, eventfiles::SaveEvent(talo));
    // An F10 answered "save, then quit" at a check point of the saved
    // event's follow-ups comes after the save's own test of it.
    eventfiles::EndIfAskedToQuitAfterTheSave(talo);
}

}  // namespace talo::acquisition
