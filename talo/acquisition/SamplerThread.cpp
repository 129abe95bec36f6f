// The sampler's own thread: on the machine's own ports (or for tests on the
// simulated boards) the converters' points are taken here, never on the
// station's thread. On the real clock the thread sleeps until each point is
// due and takes it; on a virtual clock it does the work the station's
// thread hands it and waits for (so that the run stays deterministic).

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/Machine.h"
#include "platform/Notices.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Sampler.h"

namespace talo::acquisition {

namespace {

// Later than this, the thread's schedule starts anew from now: the points
// it could not take are missing (a gap the archive shows), rather than taken
// in a burst at the wrong time from the real converter.
constexpr std::int64_t kLateLimit_ns = 100'000'000;
constexpr std::int64_t kMillisecond_ns = 1'000'000;
// While the loop waits for the thread's next point, it looks this often.
constexpr std::int64_t kLoopLook_ns = 2'000'000;
// A side of the virtual clock's hand-over spins this often (some 20 us)
// before it sleeps.
constexpr int kHandOverSpins = 4000;
// The own thread's SCHED_FIFO priority on the real clock: above every
// ordinary thread, below the kernel's own real-time threads (50 and up).
constexpr int kRealTimePriority = 20;

}  // namespace

void Sampler::BeginTaking() {
    if (!threaded_ || thread_.joinable()) return;
    stopping_.store(false, std::memory_order_relaxed);
    work_.store(kNoWork, std::memory_order_relaxed);
    // Started after the machine's real ports were opened: the thread has
    // their permissions too.
    thread_ = std::thread([this] {
        if (machineVirtual_) {
            RunLockstep();
        } else {
            RunThread();
        }
    });
}

void Sampler::StopThread() {
    if (!thread_.joinable()) return;
    stopping_.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard hold(wakeLock_);
        wake_.notify_all();
    }
    SetWork(kStopWork);
    thread_.join();
    // From here the station's thread publishes what is staged.
    feed_.PublishFromAnotherThread(false);
}

// ---------------------------------------------------------------- the real clock

void Sampler::RunThread() {
    // The thread's sleeps end on time, not within the usual 50 us of slack,
    // and a loaded machine's ordinary threads wait for it: a real-time
    // priority, where the station may take one.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    sched_param priority{};
    priority.sched_priority = kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) {
        platform::Notice(
            "the sampler's thread runs without a real-time priority (the station may "
            "not take one: give it CAP_SYS_NICE, or a real-time limit of " +
            std::to_string(kRealTimePriority) +
            " or more, LimitRTPRIO= in a service): on a loaded machine its "
            "conversions may be late");
    }
    // The schedule begins with the taking (the feeds took their
    // subscriptions since it started).
    schedule_.StartAnewFromNow();
    driving_ = Driving::kThread;
    Talo& talo = *talo_;
    platform::Clock& clock = converterClock_;
    try {
        while (!stopping_.load(std::memory_order_relaxed)) {
            FollowAskedSettings(talo);
            if (stopped_) {
                SleepUntil(clock.ElapsedNanoseconds() + kLateLimit_ns);
                continue;
            }
            const std::int64_t due_ns = *schedule_.DueNanoseconds(conversionsPerPoint_);
            const std::int64_t now_ns = clock.StationNanoseconds();
            if (due_ns > now_ns) {
                SleepUntil(clock.ElapsedNanoseconds() + (due_ns - now_ns));
                continue;
            }
            if (now_ns - due_ns > kLateLimit_ns) {
                // The thread was kept from its core (the machine suspended, or
                // overloaded): a new run from now.
                platform::Notice("the sampler's thread was " +
                                     std::to_string((now_ns - due_ns) / kMillisecond_ns) +
                                     " ms late: its conversions go on from now, and those missed "
                                     "are a gap in the archive",
                                 platform::Priority::kWarning);
                schedule_.StartAnewFromNow();
                runOpen_ = false;
                feed_.Flush();
                startedAnew_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            NoteLateness(now_ns - due_ns);
            stopped_ = !TakeOne(talo, nullptr);
        }
    } catch (...) {
        // Nothing the loop could report: its next point ends the program.
        threadFailure_ = std::current_exception();
        stopped_ = true;
    }
}

void Sampler::SleepUntil(std::int64_t elapsed_ns) {
    const std::int64_t left_ns = elapsed_ns - converterClock_.ElapsedNanoseconds();
    if (left_ns <= 0) return;
    std::unique_lock lock(wakeLock_);
    wake_.wait_for(lock, std::chrono::nanoseconds(left_ns), [this] {
        return stopping_.load(std::memory_order_relaxed) ||
               settingsAsked_.load(std::memory_order_relaxed) !=
                   settingsFollowed_.load(std::memory_order_relaxed);
    });
}

void Sampler::FollowAskedSettings(Talo& talo) {
    const std::uint64_t asked = settingsAsked_.load(std::memory_order_acquire);
    if (asked == settingsFollowed_.load(std::memory_order_relaxed)) return;
    SamplingState& sampling = talo.sampling;
    sampling.MonitoredIndex = askedMonitored_.load(std::memory_order_relaxed);
    sampling.SamplesPerDataPoint = askedSamples_.load(std::memory_order_relaxed);
    // The settings that stay for the run (the mode, the converter type) are
    // read here; the station's thread never writes them.
    const int conversions = ConversionsPerPoint(talo.settings, sampling.SamplesPerDataPoint);
    if (conversions != conversionsPerPoint_) {
        SetConversionsPerPoint(conversions);
        runOpen_ = false;
        feed_.Flush();
    }
    const std::lock_guard hold(wakeLock_);
    settingsFollowed_.store(asked, std::memory_order_release);
    wake_.notify_all();
}

void Sampler::NoteLateness(std::int64_t late_ns) {
    latePoints_.fetch_add(1, std::memory_order_relaxed);
    if (late_ns > kMillisecond_ns) overMillisecond_.fetch_add(1, std::memory_order_relaxed);
    if (late_ns > mostLate_ns_.load(std::memory_order_relaxed)) {
        mostLate_ns_.store(late_ns, std::memory_order_relaxed);
    }
}

Sampler::Lateness Sampler::TakenLate() const {
    return {latePoints_.load(std::memory_order_relaxed),
            mostLate_ns_.load(std::memory_order_relaxed),
            overMillisecond_.load(std::memory_order_relaxed),
            startedAnew_.load(std::memory_order_relaxed)};
}

void Sampler::WaitForThread() {
    platform::Clock& clock = machine_.GetClock();
    while (backlog_->Written() <= loopPoint_ && !stopped_) {
        clock.WaitUntilNanoseconds(clock.ElapsedNanoseconds() + kLoopLook_ns);
        // Commands run meanwhile, while the thread takes its points.
        machine_.Poll();
        machine_.CheckPoint();
    }
    if (threadFailure_) std::rethrow_exception(threadFailure_);
}

// ---------------------------------------------------------------- the virtual clock

void Sampler::SetWork(int work) {
    {
        const std::lock_guard hold(handLock_);
        work_.store(work, std::memory_order_release);
    }
    handWake_.notify_all();
}

template <typename Wanted>
int Sampler::WaitForWork(Wanted wanted) {
    // The other side answers within microseconds when it has a core: spin
    // that long before sleeping on the condition.
    for (int spin = 0; spin < kHandOverSpins; ++spin) {
        const int work = work_.load(std::memory_order_acquire);
        if (wanted(work)) return work;
        __builtin_ia32_pause();
    }
    std::unique_lock lock(handLock_);
    handWake_.wait(lock, [&] { return wanted(work_.load(std::memory_order_acquire)); });
    return work_.load(std::memory_order_acquire);
}

void Sampler::RunLockstep() {
    Talo& talo = *talo_;
    for (;;) {
        const int work = WaitForWork([](int state) {
            return state == kTakeForLoop || state == kTakeDue || state == kStopWork;
        });
        if (work == kStopWork) return;
        lockstepWork_ = work;
        SetWork(kWorking);
        driving_ = Driving::kThread;
        try {
            if (work == kTakeForLoop) {
                stopped_ = !TakeOne(talo, nullptr);
            } else {
                while (!stopped_ && NextDue(0)) stopped_ = !TakeOne(talo, nullptr);
            }
        } catch (...) {
            threadFailure_ = std::current_exception();
            stopped_ = true;
        }
        driving_ = Driving::kLoop;
        SetWork(kWorkDone);
    }
}

void Sampler::HandToThread(Work work) {
    handing_ = true;
    SetWork(work);
    for (;;) {
        const int state = WaitForWork(
            [](int now) { return now == kWorkDone || now == kPollWanted || now == kWaitWanted; });
        if (state == kWorkDone) break;
        // What the machine does on its own thread, while the thread waits.
        try {
            if (state == kPollWanted) {
                machine_.Poll();
            } else {
                ConversionWaitGoesOn();
            }
        } catch (...) {
            if (!threadFailure_) threadFailure_ = std::current_exception();
        }
        SetWork(kResume);
    }
    SetWork(kNoWork);
    handing_ = false;
    if (threadFailure_) std::rethrow_exception(threadFailure_);
}

void Sampler::PollAtService() {
    if (!schedule_.ServicedBy(conversionsPerPoint_)) return;
    const std::optional<std::int64_t> due_ns = schedule_.DueNanoseconds(conversionsPerPoint_);
    platform::Clock& clock = machine_.GetClock();
    const std::int64_t now_ns = clock.StationNanoseconds();
    if (due_ns && *due_ns > now_ns) {
        clock.Advance(std::chrono::nanoseconds(*due_ns - now_ns));
        schedule_.Held(*due_ns - now_ns);
    }
    machine_.Poll();
}

void Sampler::HandBack(Work want) {
    SetWork(want);
    WaitForWork([](int state) { return state == kResume; });
    SetWork(kWorking);
}

}  // namespace talo::acquisition
