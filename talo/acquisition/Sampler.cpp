#include "talo/acquisition/Sampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/Machine.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Converters.h"
#include "talo/acquisition/DriverCalls.h"
#include "talo/acquisition/DriverReports.h"
#include "talo/events/PointFeed.h"
#include "talo/state/Talo.h"

namespace talo::acquisition {

namespace {

// The backlog holds an hour of points at the schedule's rate, one conversion
// a point (the most a station takes), and no more than 2^28 points (512 MiB
// of words, which an hour reaches only beyond 74 565 conversions a second).
constexpr double kBacklogHold_s = 3600;
constexpr std::size_t kLeastBacklog = std::size_t{1} << 16;
constexpr std::size_t kMostBacklog = std::size_t{1} << 28;
// On a real clock the loop wakes this often while it waits for a point (to
// poll the keys, or to take together what fell due meanwhile): the points
// keep their scheduled times however late they are taken, and a station of
// 100 or 1000 conversions a second wakes 50 times a second, not at each.
constexpr std::int64_t kWakePeriod_ns = 20'000'000;
constexpr double kPollPeriod_s = 0.005;  // a conversion's wait polls the machine this often
constexpr double kLossNoticePeriod_s = 60;
// The station clock was set when its time moved from its elapsed time by more.
constexpr std::int64_t kClockSetLimit_ns = 100'000'000;

// A clock's station time less its elapsed time: what setting the station
// clock changes.
std::int64_t StationOffset_ns(const platform::Clock& clock) {
    return clock.StationNanoseconds() - clock.ElapsedNanoseconds();
}

std::size_t BacklogPoints(const platform::RateSetting& rate) {
    if (rate.unpaced) return kLeastBacklog;
    const double points = std::ceil(kBacklogHold_s * rate.rate_hz);
    if (!(points < static_cast<double>(kMostBacklog))) return kMostBacklog;
    return std::max(kLeastBacklog, static_cast<std::size_t>(points));
}

// The report of a failure that stopped the sampling; it ends the program.
[[noreturn]] void ReportSamplingStop(Talo& talo, const SamplingStop& stop) {
    switch (stop.kind) {
        case SamplingStop::Kind::kDacaError:
            ReportDacaError(talo, stop.code);
        case SamplingStop::Kind::kDas16Error:
            ReportDas16Error(talo, stop.code, stop.mode);
        case SamplingStop::Kind::kInvalidConverterType:
            break;
    }
    ReportInvalidConverterType(talo);
}

}  // namespace

std::int64_t Sampler::Run::TimeOf(std::uint64_t point) const {
    const double n =
        point >= first ? static_cast<double>(point - first) : -static_cast<double>(first - point);
    return time_ns + std::llround(n * interval_ns);
}

Sampler::Sampler(platform::Machine& machine, events::PointFeed& feed)
    : machine_(machine),
      feed_(feed),
      wantsThread_(machine.Settings().sampler == platform::SamplerKind::kThread ||
                   machine.Settings().hardware == platform::HardwareKind::kPorts),
      machineVirtual_(machine.GetClock().IsVirtual()),
      // A real clock read on the own thread is a copy of its own (the
      // station clock's reading keeps a cache); a virtual machine clock is
      // the converters', which the own thread moves only while the
      // station's thread waits for it.
      ownClock_(wantsThread_ ? machine.GetClock() : platform::Clock::Following(machine.GetClock())),
      converterClock_(machineVirtual_ ? machine.GetClock() : ownClock_),
      schedule_(converterClock_),
      backlog_(std::make_unique<Backlog>(kLeastBacklog, 1)) {
    // The simulated boards' idle loops count on the converters' clock.
    machine.GetPortBus().SetClock(&converterClock_);
}

Sampler::~Sampler() {
    Stop();
}

void Sampler::Start(Talo& talo) {
    const StationSettings& settings = talo.settings;
    talo_ = &talo;
    seismometers_ = std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
    const platform::RateSetting& rate = talo.acquisition.rateSetting;
    backlog_ = std::make_unique<Backlog>(BacklogPoints(rate), seismometers_);
    produced_ = 0;
    loopPoint_ = 0;
    nextSeismometer_ = 0;
    runOpen_ = false;
    notesWritten_ = 0;
    notesHandled_ = 0;
    nextNotePoint_ = UINT64_MAX;
    at_ = end_ = 0;
    stopped_ = false;
    talo.sampling.SamplesPerDataPoint = settings.SamplesPerDataPoint;
    talo.sampling.MonitoredIndex = settings.MonitoredIndex;
    SetConversionsPerPoint(ConversionsPerPoint(settings));
    // The own thread takes the converters' points; RANDOM and FILE stay on
    // the station's thread.
    threaded_ = wantsThread_ && settings.OperatingMode == OperatingModeCode::kNormal;
    if (threaded_) feed_.PublishFromAnotherThread(true);
    schedule_.SetListener(this);
    // The converters' own virtual clock starts at the present.
    if (!machineVirtual_ && !wantsThread_) {
        ownClock_ = platform::Clock::Following(machine_.GetClock());
    }
    schedule_.Start(rate);
    direct_ = !threaded_ && (!schedule_.Paced() || machineVirtual_);
    fast_ = false;
    lastPoll_s_ = converterClock_.ElapsedSeconds();
    machine_.SetSampling(this);
    started_ = true;
}

void Sampler::Stop() {
    StopThread();
    if (!started_) return;
    // How the own thread kept the real clock's times, for whoever runs the
    // machine's ports (and the benchmark of its timing).
    if (threaded_ && !machineVirtual_) {
        const Lateness late = TakenLate();
        char text[240];
        std::snprintf(text, sizeof text,
                      "the sampler's thread took %llu points on the real clock, the latest %.3f ms "
                      "after its time; %llu more than 1 ms late; its schedule started anew %llu "
                      "times",
                      static_cast<unsigned long long>(late.points),
                      static_cast<double>(late.most_ns) / 1e6,
                      static_cast<unsigned long long>(late.overMillisecond),
                      static_cast<unsigned long long>(late.startedAnew));
        platform::Notice(text);
    }
    LeaveFast();
    started_ = false;
    machine_.SetSampling(nullptr);
    schedule_.SetListener(nullptr);
    feed_.Flush();
}

// ---------------------------------------------------------------- taking

void Sampler::FollowSettings(Talo& talo) {
    const StationSettings& settings = talo.settings;
    SamplingState& sampling = talo.sampling;
    sampling.MonitoredIndex = settings.MonitoredIndex;
    // A station read without the loop's start (a test, a fuzz target) takes
    // the seismometers it has now.
    if (!started_) seismometers_ = std::clamp(settings.SeismometerCount, 1, kSeismometerSlotCount);
    if (settings.SamplesPerDataPoint == sampling.SamplesPerDataPoint) [[likely]] {
        return;
    }
    // F3: the points from now on take the new number of conversions, and
    // begin a run at their new interval.
    sampling.SamplesPerDataPoint = settings.SamplesPerDataPoint;
    const int conversions = ConversionsPerPoint(settings);
    if (conversions == conversionsPerPoint_) return;
    SetConversionsPerPoint(conversions);
    runOpen_ = false;
    feed_.Flush();
}

void Sampler::SetConversionsPerPoint(int conversions) {
    conversionsPerPoint_ = conversions;
    pointConversions_.store(conversions, std::memory_order_relaxed);
}

void Sampler::SettingsChanged() {
    if (!threaded_ || !thread_.joinable()) {
        LeaveFast();
        return;
    }
    // On a virtual clock the thread waits for its work: the settings are
    // followed here.
    if (machineVirtual_) {
        FollowSettings(*talo_);
        return;
    }
    const StationSettings& settings = talo_->settings;
    askedSamples_.store(settings.SamplesPerDataPoint, std::memory_order_relaxed);
    askedMonitored_.store(settings.MonitoredIndex, std::memory_order_relaxed);
    const std::uint64_t asked = settingsAsked_.fetch_add(1, std::memory_order_release) + 1;
    std::unique_lock lock(wakeLock_);
    wake_.notify_all();
    // A converter that never signals holds the thread: the change waits
    // for it, the station does not.
    wake_.wait_for(lock, std::chrono::seconds(1), [&] {
        return settingsFollowed_.load(std::memory_order_acquire) >= asked || stopped_;
    });
}

void Sampler::AddNote(const BacklogNote& note) {
    backlog_->AddNote(note);
    ++notesWritten_;
}

void Sampler::BeginRun() {
    runOpen_ = true;
    run_.first = produced_;
    run_.time_ns = schedule_.NowNanoseconds();
    run_.conversionsPerPoint = conversionsPerPoint_;
    run_.interval_ns = static_cast<double>(conversionsPerPoint_) * schedule_.PeriodNanoseconds();
    BacklogNote note;
    note.kind = BacklogNote::Kind::kRun;
    note.point = produced_;
    note.time_ns = run_.time_ns;
    note.interval_ns = run_.interval_ns;
    note.conversionsPerPoint = static_cast<std::int16_t>(conversionsPerPoint_);
    AddNote(note);
}

bool Sampler::TakeOne(Talo& talo, std::int16_t* direct) {
    // The own thread follows what the station's thread hands it.
    if (!threaded_) FollowSettings(talo);
    const int seismometer = nextSeismometer_;
    SamplingState& sampling = AimAt(talo, seismometer);
    // The source is chosen once; a station read without the input set-up
    // (a test, a fuzz target) chooses it at its first point.
    if (sampling.pointSource == nullptr) sampling.pointSource = ChoosePointSource(talo.settings);
    std::int16_t value = 0;
    try {
        value = sampling.pointSource(talo);
    } catch (const SamplingStopped&) {
        return false;
    }
    if (direct != nullptr) {
        *direct = value;
    } else {
        SyncBacklog();
    }
    Publish(value, seismometer, direct == nullptr);
    return true;
}

void Sampler::Publish(std::int16_t value, int seismometer, bool intoBacklog) {
    if (!runOpen_) [[unlikely]] {
        BeginRun();
    }
    if (feed_.TakesPoints()) {
        if (!feed_.RunOpen()) [[unlikely]] {
            feed_.BeginRun(run_.TimeOf(produced_), run_.interval_ns, seismometer, seismometers_);
        }
        feed_.Put(value);
    }
    if (intoBacklog) backlog_->Put(value);
    ++produced_;
    if (++nextSeismometer_ == seismometers_) nextSeismometer_ = 0;
}

std::int16_t Sampler::TakeForLoop(Talo& talo) {
    std::int16_t value = 0;
    const bool taken = TakeOne(talo, &value);
    // The point's own notes (the run it begins) come with it.
    if (!taken || notesWritten_ != notesHandled_) [[unlikely]] {
        HandleNotes(talo);
    }
    ++loopPoint_;
    fast_ = started_ && direct_ && runOpen_ && !stopped_ && loopPoint_ == produced_ &&
            talo.sampling.pointSource != nullptr;
    return value;
}

std::int16_t Sampler::HandOverTaken(Talo& talo, std::int16_t value, int seismometer) {
    // Left the short way as the point was taken: the counts stand at it.
    Publish(value, seismometer, false);
    if (notesWritten_ != notesHandled_) HandleNotes(talo);
    ++loopPoint_;
    return value;
}

std::optional<std::int64_t> Sampler::DueElapsed() const {
    const std::optional<std::int64_t> due_ns = schedule_.DueNanoseconds(conversionsPerPoint_);
    if (!due_ns) return std::nullopt;
    // The converters' clock runs on the machine's elapsed time (a copy of
    // it, or a virtual clock that follows it).
    return *due_ns - StationOffset_ns(converterClock_);
}

void Sampler::FollowStationClock() {
    if (&converterClock_ != &ownClock_ || !ownClock_.IsVirtual()) return;
    const std::int64_t set_ns = StationOffset_ns(machine_.GetClock()) - StationOffset_ns(ownClock_);
    if (std::llabs(set_ns) <= kClockSetLimit_ns) return;
    ownClock_.SetStationTimeOn(set_ns);
    schedule_.StationTimeSet(set_ns);
}

bool Sampler::NextDue(std::int64_t ahead_ns) const {
    const std::optional<std::int64_t> due_ns = DueElapsed();
    return due_ns && *due_ns <= machine_.GetClock().ElapsedNanoseconds() + ahead_ns;
}

std::optional<std::int64_t> Sampler::NextDue_ns() const {
    // The own thread on the real clock takes its points itself.
    if (!started_ || stopped_ || (threaded_ && !machineVirtual_) || driving_ != Driving::kLoop) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> due_ns = DueElapsed();
    if (!due_ns) return std::nullopt;
    return *due_ns + StationOffset_ns(machine_.GetClock());
}

void Sampler::TakeDue() {
    if (straight_) return;
    if (!started_ || threaded_) {
        // On a virtual clock the own thread takes what fell due (not while
        // it is at work already: a conversion's wait runs the observers).
        if (started_ && machineVirtual_ && !handing_ && !stopped_ && NextDue(0)) {
            HandToThread(kTakeDue);
        }
        if (started_) TellLosses(false);
        return;
    }
    if (stopped_ || driving_ != Driving::kLoop || !schedule_.Paced()) return;
    FollowStationClock();
    if (!NextDue(0)) return;
    LeaveFast();
    {
        const DrivingMark mark(*this, Driving::kHold);
        while (!stopped_ && NextDue(0)) stopped_ = !TakeOne(*talo_, nullptr);
    }
    TellLosses(false);
}

void Sampler::Held(std::int64_t held_ns) {
    // The schedule of the own thread on the real clock is the thread's.
    if (threaded_ && !machineVirtual_) return;
    schedule_.Held(held_ns);
}

void Sampler::WaitForDuePoint(Talo& talo) {
    platform::Clock& clock = machine_.GetClock();
    while (loopPoint_ == produced_ && !stopped_) {
        FollowStationClock();
        const std::optional<std::int64_t> due_ns = DueElapsed();
        const std::int64_t now_ns = clock.ElapsedNanoseconds();
        const std::int64_t gathered_ns = lastTaken_ns_ + kWakePeriod_ns;
        if (!due_ns || (*due_ns <= now_ns && gathered_ns <= now_ns)) {
            // What fell due is taken together, then the keys polled.
            do {
                stopped_ = !TakeOne(talo, nullptr);
            } while (!stopped_ && NextDue(0));
            lastTaken_ns_ = now_ns;
            machine_.Poll();
            return;
        }
        const std::int64_t wake_ns = std::max(*due_ns, gathered_ns);
        const std::int64_t sleep_ns = std::min(wake_ns - now_ns, kWakePeriod_ns);
        clock.WaitUntilNanoseconds(now_ns + sleep_ns);
        // A long wait: commands run meanwhile, and the points their holds
        // take are the loop's next. (The loop's own check point follows its
        // point.)
        if (sleep_ns == kWakePeriod_ns) {
            machine_.Poll();
            machine_.CheckPoint();
        }
    }
}

// ---------------------------------------------------------------- the loop's side

void Sampler::RefreshNotes() {
    const std::optional<BacklogNote> first = backlog_->FirstNote();
    nextNotePoint_ = first ? first->point : UINT64_MAX;
}

void Sampler::HandleNotes(Talo& talo) {
    for (std::optional<BacklogNote> note = backlog_->FirstNote(); note && note->point <= loopPoint_;
         note = backlog_->FirstNote()) {
        backlog_->DropFirstNote();
        ++notesHandled_;
        switch (note->kind) {
            case BacklogNote::Kind::kRun:
                loopRun_ = {note->point, note->time_ns, note->interval_ns,
                            note->conversionsPerPoint};
                break;
            case BacklogNote::Kind::kCollectFailed:
                // A report on a point the bound dropped is dropped with it.
                if (note->point == loopPoint_) ShowCollectFailure(talo, note->collectCode);
                break;
            case BacklogNote::Kind::kStopped:
                ReportSamplingStop(talo, note->stop);
        }
    }
    RefreshNotes();
}

std::int16_t Sampler::NextPointSlowly(Talo& talo) {
    for (;;) {
        if (loopPoint_ >= nextNotePoint_) {
            HandleNotes(talo);
            if (loopPoint_ >= nextNotePoint_) continue;
        }
        if (at_ < end_) {
            ++loopPoint_;
            return batch_[at_++];
        }
        std::uint64_t from = loopPoint_;
        const std::uint64_t lostBefore = lost_;
        at_ = 0;
        end_ = backlog_->Take(from, batch_.data(), kBatch, lost_);
        loopPoint_ = from - end_;
        if (lost_ != lostBefore) TellLosses(false);
        RefreshNotes();
        if (end_ > 0) continue;
        // The loop is at the present.
        if (stopped_) {
            HandleNotes(talo);  // the point that could not be taken: its report ends the run
            if (loopPoint_ >= Taken()) {
                platform::EndProgram(platform::kExitError, "the sampling stopped without a report");
            }
            continue;
        }
        if (direct_) return TakeForLoop(talo);
        if (!threaded_) {
            WaitForDuePoint(talo);
        } else if (machineVirtual_) {
            PollAtService();
            HandToThread(kTakeForLoop);
        } else {
            WaitForThread();
        }
    }
}

std::uint64_t Sampler::Dropped() const {
    // Those the loop went past, and those dropped before its next point.
    const std::uint64_t oldest = backlog_->Oldest();
    const std::uint64_t loopPoint = LoopIndex();
    return lost_ + (oldest > loopPoint ? oldest - loopPoint : 0);
}

void Sampler::TellLosses(bool now) {
    const std::uint64_t dropped = Dropped();
    if (dropped == lostTold_) return;
    const double now_s = machine_.GetClock().ElapsedSeconds();
    if (!now && now_s - lostToldAt_s_ < kLossNoticePeriod_s) return;
    platform::Notice("the loop was held longer than its backlog holds (" +
                         std::to_string(backlog_->Capacity()) +
                         " points): " + std::to_string(dropped - lostTold_) +
                         " of the oldest points were dropped (" + std::to_string(dropped) +
                         " in all); detection goes on from the points kept, and the archive and "
                         "SeedLink have them all",
                     platform::Priority::kWarning);
    lostTold_ = dropped;
    lostToldAt_s_ = now_s;
}

// ---------------------------------------------------------------- the point sources

void Sampler::ReportCollectFailure(Talo& talo, int returnCode) {
    if (driving_ == Driving::kLoop) {
        ShowCollectFailure(talo, returnCode);
        return;
    }
    BacklogNote note;
    note.kind = BacklogNote::Kind::kCollectFailed;
    note.point = produced_;
    note.collectCode = returnCode;
    AddNote(note);
}

void Sampler::StopSampling(Talo& talo, const SamplingStop& stop) {
    // Nothing more is taken, also while the report waits for its key.
    stopped_ = true;
    if (driving_ == Driving::kLoop) ReportSamplingStop(talo, stop);
    BacklogNote note;
    note.kind = BacklogNote::Kind::kStopped;
    note.point = produced_;
    note.stop = stop;
    AddNote(note);
    throw SamplingStopped{};
}

void Sampler::WaitGoesOn() {
    // The own thread touches no part of the machine: on a virtual clock the
    // station's thread polls the keys for the wait of a point the loop
    // waits for, as it would its own; at the end of the program a
    // conversion that never ends is given up.
    if (driving_ == Driving::kThread) {
        if (stopping_.load(std::memory_order_relaxed)) throw SamplingStopped{};
        if (lockstepWork_ == kTakeForLoop && PollDue()) HandBack(kPollWanted);
        return;
    }
    // In a hold of the machine, the hold polls and runs the observers itself.
    if (driving_ != Driving::kLoop) return;
    ConversionWaitGoesOn();
}

bool Sampler::PollDue() {
    const double now_s = converterClock_.ElapsedSeconds();
    if (now_s - lastPoll_s_ < kPollPeriod_s && now_s >= lastPoll_s_) return false;
    lastPoll_s_ = now_s;
    return true;
}

void Sampler::ConversionWaitGoesOn() {
    if (PollDue()) machine_.Poll();
    const DrivingMark mark(*this, Driving::kConverting);
    machine_.RunObservers();
}

// ---------------------------------------------------------------- the schedule

void Sampler::ScheduleServiced(std::int64_t taken_ns) noexcept {
    // A schedule that did not go on as the run foretold ends the run.
    if (runOpen_ &&
        std::llabs(taken_ns - run_.TimeOf(produced_)) > events::PointFeed::kScheduleSlack_ns) {
        runOpen_ = false;
        LeaveFast();
    }
    feed_.ScheduleServiced(taken_ns);
}

void Sampler::SchedulePoll() {
    // The own thread's work on a virtual clock: the station's thread polled
    // at the service before it handed the point over (PollAtService).
    if (driving_ == Driving::kLoop) machine_.Poll();
}

// ---------------------------------------------------------------- the view

const platform::Clock& Sampler::LoopClock() const {
    const std::uint64_t loopPoint = LoopIndex();
    if (loopPoint == 0 || loopPoint >= Taken()) return machine_.GetClock();
    loopClock_ = platform::Clock::At(loopRun_.TimeOf(loopPoint - 1));
    return loopClock_;
}

SamplingFacts Sampler::Facts() const {
    SamplingFacts facts;
    if (schedule_.Paced()) facts.conversionRate_hz = schedule_.Rate_hz();
    facts.conversionsPerPoint = pointConversions_.load(std::memory_order_relaxed);
    facts.seismometers = seismometers_;
    // The loop's next point kept: past those dropped before it.
    const std::uint64_t loopPoint = std::max(LoopIndex(), backlog_->Oldest());
    const std::uint64_t taken = Taken();
    facts.backlogPoints = taken > loopPoint ? taken - loopPoint : 0;
    facts.backlogCapacity = backlog_->Capacity();
    facts.droppedPoints = Dropped();
    facts.pointsTaken = taken;
    if (facts.backlogPoints > 0 && loopPoint > 0) {
        facts.loopBehind_ns =
            machine_.GetClock().StationNanoseconds() - loopRun_.TimeOf(loopPoint - 1);
    }
    return facts;
}

}  // namespace talo::acquisition
