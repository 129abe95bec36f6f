#pragma once
// The sampler: it owns the schedule of the conversions (TALO_RATE) and takes
// the points of the seismometers in turn at their scheduled times, whatever
// the loop does. Each point goes at once, with its time, to the point feed
// (the archive, SeedLink, the web monitor's trace), and into the backlog,
// which the loop works through in order (NextPoint).
//
// On the station's thread (simulated boards, RANDOM and FILE mode) a point
// is worked out when it is due: when the loop asks for the next one, or at a
// check point of the machine, whose waits and pauses wake for the next
// conversion (platform::HeldSampling), so that a held prompt, command or
// dialog still takes its points, on a virtual clock exactly at their times.
// The loop then works through the backlog as fast as it can. The
// converters' reports on a point (type 3's failing COLLECT call, a failure
// that stops the sampling) are notes in the backlog, shown by the loop when
// it reaches that point.
//
// On the machine's own ports (TALO_HARDWARE=ports), or for tests on the
// simulated boards (TALO_SAMPLER=thread), the converters' points are taken
// on a thread of the sampler's own: on the real clock it sleeps until each
// point is due and takes it then; on a virtual clock it takes the points the
// station's thread hands it the moment of (so that such a run stays
// deterministic, and takes the same points as the station's thread would).
// The loop waits for the thread's points in the backlog.
//
// Thread rule: made, started (Start, BeginTaking) and stopped on the
// station's thread, where the loop's side and the machine's holds run. The
// point sources use the context's sampling record (talo.sampling), the
// drivers and the converter hardware, which are the sampler's once
// acquisition starts: on its own thread, when it has one, which never waits
// for the loop. The station's thread hands it a change of settings
// (SettingsChanged) and waits until it follows it; on a virtual clock it
// hands it every take and waits for it. The backlog and the point feed are
// what the two share.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Clock.h"
#include "platform/ConversionClock.h"
#include "platform/ScheduleListener.h"
#include "talo/acquisition/Backlog.h"
#include "talo/events/PointFeed.h"
#include "talo/state/SamplerView.h"
#include "talo/state/Talo.h"

namespace platform {
class Machine;
}

namespace talo::acquisition {

class Sampler final : public platform::HeldSampling,
                      public platform::ScheduleListener,
                      public SamplerView {
  public:
    Sampler(platform::Machine& machine, events::PointFeed& feed);
    ~Sampler() override;
    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    // --- set-up, on the station's thread
    // The clock the converters convert on (the simulated boards, the port
    // bus's idle loop).
    platform::Clock& ConverterClock() { return converterClock_; }
    // The schedule: its conversions are counted (Take) by the point sources.
    platform::ConversionClock& Schedule() { return schedule_; }
    // Starts the schedule at the clock's present moment (TALO_RATE from the
    // input set-up) and the taking of its points; a sampler of its own
    // thread starts it at BeginTaking, once the feeds took their
    // subscriptions.
    void Start(Talo& talo);
    void BeginTaking();
    // Whether the points are taken on the sampler's own thread.
    bool OnOwnThread() const { return threaded_; }
    // How late the own thread took its points on the real clock: for the
    // benchmark of its timing.
    struct Lateness {
        std::uint64_t points = 0;
        std::int64_t most_ns = 0;
        std::uint64_t overMillisecond = 0;  // points taken more than 1 ms late
        std::uint64_t startedAnew = 0;      // the schedule started anew (late by 100 ms)
    };
    Lateness TakenLate() const;
    // Stops the taking: what the point feed has staged goes to its
    // subscribers. At every end of the program; safe when not started.
    void Stop();

    // --- the loop
    // The loop's next point, in order: the oldest the backlog holds, else
    // one taken now (when due). The sampler's notes on it come first: a
    // failing COLLECT call is shown; a failure that stopped the sampling is
    // reported, which ends the program.
    // `seismometer` is the seismometer of that point, as the loop counts them.
    std::int16_t NextPoint(Talo& talo, int seismometer);
    // A setting the points read changed (F3's conversions a point, F7's
    // monitored slot): the sampler follows it from its next point; its own
    // thread has followed it when this returns.
    void SettingsChanged();
    // The loop takes each point straight from its source, as it did before
    // a sampler owned the schedule: no backlog, nothing taken in a hold. For
    // the benchmark's reference only; set before Start.
    void TakeStraight(bool straight) { straight_ = straight; }
    // The number of the loop's next point, and of the points taken so far.
    std::uint64_t LoopPoint() const { return LoopIndex(); }
    std::uint64_t PointsTaken() const { return produced_; }
    // The conversions of the loop's last point (a replay advances by them).
    int LoopConversionsPerPoint() const { return loopRun_.conversionsPerPoint; }

    // --- the point sources, while a point is taken
    // A failing COLLECT call on the point being taken: shown at once when the
    // loop waits for the point, else when the loop reaches it.
    void ReportCollectFailure(Talo& talo, int returnCode);
    // The point cannot be taken: reported at once when the loop waits for
    // it; else the sampling stops, and the loop reports why when it gets
    // there. Does not return.
    [[noreturn]] void StopSampling(Talo& talo, const SamplingStop& stop);
    // Between two status reads of a conversion: the machine polls its keys
    // now and then and runs its observers (never its handlers: a command
    // would hold the conversion).
    void WaitGoesOn();

    // --- the machine's holds (HeldSampling)
    std::optional<std::int64_t> NextDue_ns() const override;
    void TakeDue() override;
    void Held(std::int64_t held_ns) override;

    // --- the schedule's services (ScheduleListener)
    void ScheduleServiced(std::int64_t taken_ns) noexcept override;
    void SchedulePoll() override;

    // --- the rest of the station (SamplerView)
    const platform::Clock& LoopClock() const override;
    SamplingFacts Facts() const override;

  private:
    // Who takes the points: the loop (when it waits for its next point, or
    // nobody), a hold of the machine (what fell due meanwhile), the loop
    // while a conversion's wait runs the observers (who must not take any),
    // or the sampler's own thread.
    enum class Driving : std::uint8_t { kLoop, kHold, kConverting, kThread };
    // Marks who takes the points while it lives.
    class DrivingMark {
      public:
        DrivingMark(Sampler& sampler, Driving who) : sampler_(sampler), was_(sampler.driving_) {
            sampler_.driving_ = who;
        }
        ~DrivingMark() { sampler_.driving_ = was_; }
        DrivingMark(const DrivingMark&) = delete;
        DrivingMark& operator=(const DrivingMark&) = delete;

      private:
        Sampler& sampler_;
        Driving was_;
    };
    struct Run {
        std::uint64_t first = 0;
        std::int64_t time_ns = 0;
        double interval_ns = 0;
        int conversionsPerPoint = 1;
        std::int64_t TimeOf(std::uint64_t point) const;
    };
    static constexpr std::size_t kBatch = 256;
    // What a point source throws when the sampling stops (StopSampling).
    struct SamplingStopped {};

    // Takes the next point of the schedule, handed back through `direct`
    // (the loop takes it at once) or put into the backlog; false when the
    // sampling stopped.
    bool TakeOne(Talo& talo, std::int16_t* direct);
    // A point taken: to the point feed, its run begun when none is open, and
    // into the backlog unless the loop took it at once.
    void Publish(std::int16_t value, int seismometer, bool intoBacklog);
    void BeginRun();
    void AddNote(const BacklogNote& note);
    // Says how many points the backlog's bound dropped, once a minute at most.
    void TellLosses(bool now);
    std::uint64_t Dropped() const;
    // The points taken so far, as the station's thread knows them.
    std::uint64_t Taken() const { return threaded_ ? backlog_->Written() : produced_; }
    void SetConversionsPerPoint(int conversions);

    // --- the sampler's own thread (SamplerThread.cpp)
    // The hand-over of a virtual clock's work: asked for, taken, done; in
    // between the thread hands back what the machine must do on its own
    // thread (a poll of the keys, a conversion's wait) and waits for it.
    enum Work : int {
        kNoWork,
        kTakeForLoop,
        kTakeDue,
        kWorking,
        kPollWanted,
        kWaitWanted,
        kResume,
        kWorkDone,
        kStopWork
    };
    // Real clock: sleeps until each point is due and takes it.
    void RunThread();
    // Virtual clock: does the work the station's thread hands it.
    void RunLockstep();
    // The station's thread: `work` done on the sampler's thread, waited for.
    void HandToThread(Work work);
    // The thread hands `want` back to the station's thread and waits.
    void HandBack(Work want);
    // A conversion's wait as the station's thread lets it go on.
    void ConversionWaitGoesOn();
    // Whether a conversion's wait is due to poll the keys (every few ms).
    bool PollDue();
    // Before the thread takes the loop's point on a virtual clock: the clock
    // moved on to the point's service (a hold the service leaves where it
    // is) and the keys polled there, as the service would on this thread.
    void PollAtService();
    // The loop waits for the thread's next point (real clock).
    void WaitForThread();
    // The thread follows the settings the station's thread asked it to.
    void FollowAskedSettings(Talo& talo);
    // The thread sleeps until its clock's elapsed time, or a request.
    void SleepUntil(std::int64_t elapsed_ns);
    void NoteLateness(std::int64_t late_ns);
    void StopThread();
    // The loop at the present: the point taken now, handed straight over.
    std::int16_t TakeForLoop(Talo& talo);
    // A point taken for the loop whose run ended while it was taken, or that
    // has notes: its run and notes, then the point.
    std::int16_t HandOverTaken(Talo& talo, std::int16_t value, int seismometer);
    void LeaveFast() {
        if (!fast_) return;
        fast_ = false;
        loopPoint_ = produced_;
        nextSeismometer_ = static_cast<int>(produced_ % static_cast<std::uint64_t>(seismometers_));
    }
    std::uint64_t LoopIndex() const { return fast_ ? produced_ : loopPoint_; }
    // The points the loop took at once are counted in the backlog before
    // others are put into it.
    void SyncBacklog() {
        if (backlog_->Written() != produced_) backlog_->SkipTo(produced_);
    }
    std::int16_t NextPointSlowly(Talo& talo);
    // The loop waits until the next point is due (real clock) and a wake
    // period has passed since it last took, then takes what is due.
    void WaitForDuePoint(Talo& talo);
    // The elapsed time of the machine's clock (ns) at which the next point
    // is due; nothing unpaced or before the start.
    std::optional<std::int64_t> DueElapsed() const;
    // The schedule on the converters' own virtual clock goes on from the
    // station clock's time when someone set it (by more than the limit), as
    // a schedule on the real clock would.
    void FollowStationClock();
    // The notes on the loop's point: shown, or taken as its run.
    void HandleNotes(Talo& talo);
    void RefreshNotes();
    // The settings the sampler follows on the station's thread.
    void FollowSettings(Talo& talo);
    // Whether the next point is due by the machine's clock now (and `ahead_ns`).
    bool NextDue(std::int64_t ahead_ns) const;

    platform::Machine& machine_;
    events::PointFeed& feed_;
    // Whether the converters' points go to a thread of their own (the
    // machine's ports, TALO_SAMPLER=thread), and whether the machine's clock
    // is virtual.
    bool wantsThread_ = false;
    bool machineVirtual_ = false;
    // The converters' own clock, when it is not the machine's: on the own
    // thread a copy of the real clock (a real converter's time); on the
    // station's thread of a real clock a virtual one that the schedule
    // moves to each conversion's time, so that the simulated boards sample
    // at their scheduled times however late the points are taken, and spend
    // no real time converting.
    platform::Clock ownClock_;
    platform::Clock& converterClock_;
    platform::ConversionClock schedule_;
    std::unique_ptr<Backlog> backlog_;
    Talo* talo_ = nullptr;  // from Start on
    bool started_ = false;
    std::atomic<bool> stopped_{false};  // a failure stopped the sampling
    bool threaded_ = false;             // from Start on: the points are taken on the own thread
    // The loop takes each point at once when it is at the present: the
    // schedule moves a virtual clock, or has none (unpaced, not started).
    bool direct_ = true;
    // The short way of NextPoint: started, direct, the loop at the present,
    // a run open, the source chosen and the settings followed. Meanwhile the
    // loop's point and the next seismometer are counted by produced_ alone.
    bool fast_ = false;
    bool straight_ = false;  // TakeStraight
    Driving driving_ = Driving::kLoop;
    double lastPoll_s_ = 0;                      // when a conversion's wait last polled the machine
    std::int64_t lastTaken_ns_ = INT64_MIN / 2;  // when the waiting loop last took (elapsed)
    int seismometers_ = 1;

    // The sampler's side.
    std::uint64_t produced_ = 0;  // points taken
    int nextSeismometer_ = 0;
    int conversionsPerPoint_ = 1;
    std::atomic<int> pointConversions_{1};  // the same, for the station's thread
    bool runOpen_ = false;
    Run run_;                         // the run of the points taken
    std::uint64_t notesWritten_ = 0;  // notes added to the backlog

    // The loop's side.
    std::uint64_t loopPoint_ = 0;  // the next point the loop takes
    Run loopRun_;                  // the run of the loop's last point
    std::uint64_t nextNotePoint_ = UINT64_MAX;
    std::uint64_t notesHandled_ = 0;
    std::uint64_t lost_ = 0;  // points dropped for the backlog's bound
    std::uint64_t lostTold_ = 0;
    double lostToldAt_s_ = -1e9;
    std::array<std::int16_t, kBatch> batch_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    mutable platform::Clock loopClock_ = platform::Clock::At(0);

    // The own thread.
    std::thread thread_;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    // The virtual clock's hand-over: the state is written under its lock;
    // a side that waits for it spins a moment before it sleeps.
    std::mutex handLock_;
    std::condition_variable handWake_;
    std::atomic<int> work_{kNoWork};
    void SetWork(int work);
    template <typename Wanted>
    int WaitForWork(Wanted wanted);
    int lockstepWork_ = kNoWork;  // the thread's work under way
    bool handing_ = false;        // the station's thread waits for the thread's work
    std::exception_ptr threadFailure_;
    std::atomic<std::uint64_t> settingsAsked_{0};
    std::atomic<std::uint64_t> settingsFollowed_{0};
    std::atomic<std::int16_t> askedSamples_{1};
    std::atomic<int> askedMonitored_{0};
    std::atomic<std::uint64_t> latePoints_{0};
    std::atomic<std::int64_t> mostLate_ns_{0};
    std::atomic<std::uint64_t> overMillisecond_{0};
    std::atomic<std::uint64_t> startedAnew_{0};
};

// The sampling record pointed at the seismometer's slot, as its point
// source reads it.
inline SamplingState& AimAt(Talo& talo, int seismometer) {
    SamplingState& sampling = talo.sampling;
    const SeismometerSlot& slot = talo.slots[static_cast<std::size_t>(seismometer)];
    sampling.CurrentAddress = slot.Address;
    sampling.CurrentChannel = slot.Channel;
    sampling.CurrentSlotIndex = seismometer;
    return sampling;
}

// The sampler of the context.
inline Sampler& SamplerOf(Talo& talo) {
    return talo.sampler;
}

// The loop's every point comes here: it is kept short. At the present, on a
// schedule that lets the loop take its point at once, the point is taken and
// handed over directly (the backlog's ring is not written), and only a
// change of settings, a new run or a note takes the longer way.
inline std::int16_t Sampler::NextPoint(Talo& talo, int seismometer) {
    if (straight_) [[unlikely]] {
        SamplingState& sampling = AimAt(talo, seismometer);
        const std::int16_t value = sampling.pointSource(talo);
        if (feed_.TakesPoints()) {
            if (!feed_.RunOpen()) [[unlikely]] {
                feed_.BeginRun(schedule_.NowNanoseconds(), schedule_.PeriodNanoseconds(),
                               seismometer, seismometers_);
            }
            feed_.Put(value);
        }
        return value;
    }
    if (fast_) [[likely]] {
        SamplingState& sampling = AimAt(talo, seismometer);
        // Taken for the loop, a point's reports are shown at once: it makes no
        // notes. Its run may end as it is taken (the schedule broke).
        const std::int16_t value = sampling.pointSource(talo);
        if (!fast_) [[unlikely]] {
            return HandOverTaken(talo, value, seismometer);
        }
        if (feed_.TakesPoints()) {
            if (!feed_.RunOpen()) [[unlikely]] {
                feed_.BeginRun(run_.TimeOf(produced_), run_.interval_ns, seismometer,
                               seismometers_);
            }
            feed_.Put(value);
        }
        ++produced_;
        return value;
    }
    if (at_ < end_ && loopPoint_ != nextNotePoint_) {
        ++loopPoint_;
        return batch_[at_++];
    }
    return NextPointSlowly(talo);
}

}  // namespace talo::acquisition
