#pragma once
// The machine a program runs on: its clock, files, screen, keyboard and sound,
// set up from the TALO_* environment and one backend (window, terminal or
// headless). One Machine lives for the run; the program's context holds a
// reference to it.
//
// Thread rule: the program's own thread only, but for WantCheckPoint, which
// another thread may call at any time to ask for a check point, and the
// clock's state it shares (SharedClock), which any thread may read.
//
// Holds: while the machine holds the program (it waits for a key or a typed
// line, pauses, or runs a program for the operator) its waits wake for the
// next conversion of the sampling (SetSampling) and run the sampling and the
// observers; only the handlers wait for the hold to end.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/CharacterDevice.h"
#include "platform/ChildProgram.h"
#include "platform/Clock.h"
#include "platform/ClockState.h"
#include "platform/ClockWatch.h"
#include "platform/DisplayState.h"
#include "platform/Endpoint.h"
#include "platform/Files.h"
#include "platform/Keyboard.h"
#include "platform/PortBus.h"
#include "platform/ScheduleListener.h"

namespace platform {

// kAutomatic: TALO_DISPLAY unset, the backend factory chooses (BackendFactory.h).
// Where the converter boards are: simulated on the machine's own port bus, or
// the machine's real I/O ports.
enum class HardwareKind { kSimulated, kPorts };
// Where the converters' conversions are taken: on the program's thread (the
// simulated boards), or on a thread of the sampler's own, as for the
// machine's own ports (TALO_SAMPLER=thread: for tests, on simulated boards).
enum class SamplerKind { kStation, kThread };

enum class DisplayKind { kWindow, kTerminal, kHeadless, kAutomatic };

// The settings of the machine, read from the environment.
struct MachineSettings {
    DisplayKind display = DisplayKind::kHeadless;  // TALO_DISPLAY
    std::string keyScript;                         // TALO_KEYS
    std::string screenDump;                        // TALO_SCREEN_DUMP
    std::string clock = "real";                    // TALO_CLOCK
    std::string rate = "100";                      // TALO_RATE
    std::string lpt1 = "|lp";                      // TALO_LPT1
    std::string toneLog;                           // TALO_TONE_LOG: tones, one line each
    std::string faults;                            // TALO_FAULTS: injected file errors (tests)
    // TALO_FAULTS' free:BYTES: the free space the archive's disk seems to
    // have, and what the station removed from it (tests).
    std::optional<std::uint64_t> freeSpace_bytes;
    std::string signal = "quakes";  // TALO_SIGNAL: input of the simulated boards
    bool graphics = true;           // TALO_GRAPHICS: false (no) makes the graphics probe answer no
    HardwareKind hardware = HardwareKind::kSimulated;  // TALO_HARDWARE: sim or ports
    SamplerKind sampler = SamplerKind::kStation;       // TALO_SAMPLER: station or thread
    // TALO_SERVICE: yes runs the program as a service, with no screen and no
    // keyboard: headless, a wait for a key passes at once, a typed answer
    // ends the program (WaitForKey).
    bool service = false;
    ClockStateSetting clockState;  // TALO_CLOCK_STATE: the kernel's answer on the clock (tests)

    // Reads the TALO_* variables; raises std::invalid_argument naming a bad value.
    static MachineSettings FromEnvironment();
};

// One tone sounded, as recorded for tests.
struct ToneRecord {
    int frequency_hz = 0;  // 0 for the console beep
    double ticks = 0;
    std::string time;  // "HH:MM:SS" of the clock when it sounded
};

class Machine {
  public:
    Machine(MachineSettings settings, std::unique_ptr<Backend> backend, Clock clock, Files files);
    // The machine of this environment; raises std::invalid_argument for a bad setting.
    static std::unique_ptr<Machine> FromEnvironment();
    // The machine of settings read from the environment (and changed by the program).
    static std::unique_ptr<Machine> FromSettings(MachineSettings settings);
    ~Machine();

    const MachineSettings& Settings() const { return settings_; }
    Clock& GetClock() { return clock_; }
    Files& GetFiles() { return files_; }
    // The I/O ports the drivers and converter routines use: the machine's
    // port bus, on which the simulated boards sit.
    Ports& GetPorts() { return portBus_; }
    PortBus& GetPortBus() { return portBus_; }
    // The DOS character devices (the DACA's DAAC).
    CharacterDevices& GetDevices() { return devices_; }
    DisplayState& Screen() { return screen_; }
    Keyboard& Keys() { return keyboard_; }
    Backend& GetBackend() { return *backend_; }
    // The clock's state as the last look found it (ClockWatch.h): looked at
    // when the machine is made and once a minute of its clock at its check
    // points. SharedClock hands it to other threads.
    ClockState ClockStateNow() const { return clockWatch_.State(); }
    const SharedClockState& SharedClock() const { return clockWatch_.Shared(); }

    // The program's check point: the one way the program's handlers run. The
    // program installs its tasks once; the machine runs them while it waits or
    // pauses, and the program's loop steps run them when one is due. The
    // sampling takes what fell due first; observers (which only read the
    // program's state, such as publishing it to another thread) run next, and
    // the handlers (the trapped keys and the timer) last, so that a handler
    // that takes long never holds the sampling or an observer back. Each task
    // makes its own cheap test of whether it has anything to do. The watch
    // (the service's watchdog) runs after the observers: it sees whether the
    // program got on since it last looked.
    enum class CheckPointStage { kObserver, kHandler, kWatch };
    void SetCheckPointTask(CheckPointStage stage, std::function<void()> task) {
        checkPointTasks_[static_cast<std::size_t>(stage)] = std::move(task);
    }
    // The conversions taken while the machine holds the program; null for
    // none. It must outlive its setting.
    void SetSampling(HeldSampling* sampling) { sampling_ = sampling; }
    // Runs the installed tasks: the sampling and the observers, then the handlers.
    void CheckPoint() {
        RunObservers();
        const std::function<void()>& handler =
            checkPointTasks_[static_cast<std::size_t>(CheckPointStage::kHandler)];
        if (handler) handler();
    }
    // The sampling and the observers alone: what runs also where a handler
    // may not (while a line is typed, while a program runs). The clock's
    // minute look comes after the sampling, before the observers.
    void RunObservers() {
        checkPointWanted_.store(false, std::memory_order_relaxed);
        if (sampling_ != nullptr) sampling_->TakeDue();
        if (clockWatch_.Due(clock_)) [[unlikely]] {
            clockWatch_.Look(clock_);
        }
        const std::function<void()>& observer =
            checkPointTasks_[static_cast<std::size_t>(CheckPointStage::kObserver)];
        if (observer) observer();
        const std::function<void()>& watch =
            checkPointTasks_[static_cast<std::size_t>(CheckPointStage::kWatch)];
        if (watch) watch();
    }
    // Whether a task may have something to do: a key or the timer pending, an
    // end signal noticed, or a check point asked for. Cheap enough for every
    // step of a loop.
    bool CheckPointDue() const {
        return keyboard_.AnyPending() || timerExpired_ || endSignal_ != 0 ||
               checkPointWanted_.load(std::memory_order_relaxed);
    }
    // The check point of a loop step: the tasks, when one is due.
    void CheckPointIfDue() {
        if (CheckPointDue()) [[unlikely]] {
            CheckPoint();
        }
    }
    // Asks for a check point at the program's next loop step (or wait). Safe
    // from any thread: an observer on another thread asks for the state this way.
    void WantCheckPoint() { checkPointWanted_.store(true, std::memory_order_relaxed); }
    // Lets the backend deliver keys and redraw, without waiting. Cheap enough to
    // call often; the backend decides how often it really polls.
    void Poll();

    // Waits for a key that reaches the buffer and takes it; the sampling and
    // the observers run meanwhile, and so do the handlers of trapped keys and
    // the timer, except while a line is typed (`typingLine`): an answer is
    // one statement, and its commands wait for it. A service (TALO_SERVICE)
    // has no keyboard: the wait passes at once as if Enter were pressed, and
    // what the screen asked is a notice; a typed answer ends the program
    // with status 1, saying what was asked.
    KeyPress WaitForKey(bool typingLine = false);

    // What holds the program: the outermost of the holds under way, and the
    // station clock's time (ns) it began. A typed line is one hold however
    // many keys it waits for.
    enum class HoldKind : std::uint8_t { kKey, kLine, kProgram, kPause };
    struct Hold {
        HoldKind kind = HoldKind::kKey;
        std::int64_t since_ns = 0;
    };
    std::optional<Hold> CurrentHold() const {
        if (holdDepth_ == 0) return std::nullopt;
        return outerHold_;
    }
    // Marks a hold for its life; one within another leaves the outer one standing.
    class HoldMark {
      public:
        HoldMark(Machine& machine, HoldKind kind) : machine_(machine) {
            if (machine_.holdDepth_++ == 0) {
                machine_.outerHold_ = {kind, machine_.clock_.StationNanoseconds()};
            }
        }
        ~HoldMark() { --machine_.holdDepth_; }
        HoldMark(const HoldMark&) = delete;
        HoldMark& operator=(const HoldMark&) = delete;

      private:
        Machine& machine_;
    };

    // The periodic timer (off at power-on). An expiry is noticed when the
    // machine polls, waits or pauses; expiries that pile up before the
    // program takes one count as one.
    void StartTimer(double period_s);
    void StopTimer() { timerOn_ = false; }
    bool TimerOn() const { return timerOn_; }
    bool TimerExpired() const { return timerExpired_; }
    bool TakeTimerExpiry() {
        const bool expired = timerExpired_;
        timerExpired_ = false;
        return expired;
    }
    // Pauses whole seconds (keys typed meanwhile stay in the buffer).
    void PauseSeconds(int seconds);

    // The warning tone and the alarm tones; the last kRecordedTones are
    // recorded for tests (a station sounds its alarm at every large event for
    // months: the record must not grow with the run; TALO_TONE_LOG has all).
    static constexpr std::size_t kRecordedTones = 256;
    void Tone(int frequency_hz, double ticks);
    void Bell();
    const std::deque<ToneRecord>& Tones() const { return tones_; }

    // Makes SIGTERM, SIGINT and SIGHUP ask the program to end instead of
    // killing it: the handlers only note the signal, and the machine notices
    // it when it polls, pauses or waits. Until the program takes the signals
    // over, a signal noticed ends it there and then (ProgramEnd, status 128
    // plus the signal). Called once, before a machine is made: the terminal
    // library leaves signals that are caught alone.
    static void CatchEndSignals();
    // The signal noticed that asks the program to end; 0 while none did.
    int EndSignal() const { return endSignal_; }
    // From now on the program's check point ends the program on a signal
    // (its own way, EndSignal tells it to); a wait broken off by the signal
    // raises WaitBroken, which the program may catch to abandon what waited.
    void LeaveEndSignalsToProgram() { endLeftToProgram_ = true; }

    // Runs a program for the operator (ChildProgram.h) and returns its wait
    // status when it has ended: on the terminal itself when the backend hands
    // it over, else on a pseudo-terminal drawn in the text grid (the program
    // going on from what the grid shows), the keys going to the program. The
    // machine does nothing else meanwhile; a virtual clock follows the real
    // time, as the program runs in it. A signal asking the station to end is
    // passed on to the program as SIGHUP, as when its terminal goes away. The
    // screen stays the program's, the grid's cursor after its output, until
    // GiveScreenBack. Raises DosError when it cannot be started.
    int RunChild(const ChildCommand& command);
    // The backend takes the screen and keyboard back from a program.
    void GiveScreenBack();

    // Writes the screen dump (TALO_SCREEN_DUMP) and shuts the backend down.
    // Called once at every end of the program. The dump is the text grid and,
    // when graphics are on (the backend answers the graphics probe yes), the
    // screen's picture as PNG at the dump's path + ".png", in whichever mode
    // the screen is; with graphics off an older picture there is removed.
    void Finish();

  private:
    MachineSettings settings_;
    std::unique_ptr<Backend> backend_;
    Clock clock_;
    ClockWatch clockWatch_;
    Files files_;
    PortBus portBus_;
    CharacterDevices devices_;
    DisplayState screen_;
    Keyboard keyboard_;
    std::array<std::function<void()>, 3> checkPointTasks_;  // by CheckPointStage
    HeldSampling* sampling_ = nullptr;
    int holdDepth_ = 0;
    Hold outerHold_;
    std::atomic<bool> checkPointWanted_{false};
    std::deque<ToneRecord> tones_;  // the last kRecordedTones
    void RecordTone(int frequency_hz, double ticks);
    bool finished_ = false;
    bool screenAside_ = false;  // a child program has the screen (RunChild)
    bool timerOn_ = false;
    bool timerExpired_ = false;
    double timerPeriod_s_ = 0;
    double nextExpiry_s_ = 0;

    int endSignal_ = 0;
    bool endLeftToProgram_ = false;

    void NoticeTimer();
    // Runs `hold` (a pause, a wait, a program run), and tells the sampling
    // how far it moved a virtual clock meanwhile.
    template <typename HoldWork>
    void Holding(HoldWork&& hold) {
        if (!clock_.IsVirtual()) {
            hold();  // a real clock's schedule sees for itself at its next service
            return;
        }
        const std::int64_t before_ns = clock_.StationNanoseconds();
        hold();
        TellHeld(clock_.StationNanoseconds() - before_ns);
    }
    void TellHeld(std::int64_t held_ns) {
        if (held_ns > 0 && sampling_ != nullptr) sampling_->Held(held_ns);
    }
    // When a wait should wake for the sampling (the clock's elapsed time, ns):
    // at its next conversion, on a real clock at least a moment from now and
    // at most kLongestWait_ns (so that the observers run); none without it.
    std::int64_t WakeForSampling() const;
    // Moves a virtual clock on to `elapsed_ns` (a hold), through the sampling's
    // conversions that fall due on the way, each taken at its time.
    void MoveVirtualClockTo(std::int64_t elapsed_ns);
    // Takes a signal that has arrived; ends the program at once while the
    // program has not taken signals over.
    void NoticeEndSignal();
    // A wait cannot go on once a signal asks the program to end.
    void EndWaitOnSignal();
};

}  // namespace platform
