#include "platform/Machine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/BackendFactory.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "platform/ScreenDump.h"
#include "platform/TerminalEmulator.h"
#include "platform/signals/SignalSetting.h"

namespace platform {

namespace {

// The signal that asked the program to end; set only by OnEndSignal.
volatile std::sig_atomic_t arrivedEndSignal = 0;

// The handler does no more than note the first signal; a later one while the
// program ends changes nothing.
void OnEndSignal(int signal) {
    if (arrivedEndSignal == 0) arrivedEndSignal = signal;
}

constexpr double kSignalCheck_s = 0.05;  // longest real sleep before a signal is noticed
// On a real clock a wait wakes for the sampling no sooner than this after it
// began (conversions due meanwhile are taken together) and no later than the
// longest wait, so that the observers run a few times a second.
constexpr std::int64_t kShortestWait_ns = 2'000'000;
constexpr std::int64_t kLongestWait_ns = 50'000'000;
constexpr int kChildPoll_ms = 10;  // longest wait for a child program's output
constexpr char kEndOfInput = 4;    // Ctrl+D: the end of a terminal's input

const char* SignalName(int signal) {
    switch (signal) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// The fallback stands in only for an unset variable. One that is set but empty gives an empty
// text, which the callers must deal with themselves.
std::string Environment(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

// The free:BYTES items of TALO_FAULTS: the last one's bytes, nothing
// without one; raises std::invalid_argument for one of another form.
std::optional<std::uint64_t> ParseFreeSpaceFault(const std::string& text) {
    std::optional<std::uint64_t> free;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (!item.starts_with("free:")) continue;
        const std::string_view bytes = std::string_view(item).substr(5);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
        if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size()) {
            throw std::invalid_argument("TALO_FAULTS item \"" + item +
                                        "\" is not free:BYTES (the free space the archive's disk "
                                        "seems to have, a whole number of bytes)");
        }
        free = value;
    }
    return free;
}

// TALO_FAULTS, for tests of the error paths: a comma-separated list of
// OPERATION:ERROR[:COUNT[:NAME]] — the first COUNT (default 1) operations of
// that kind on files whose name matches the wildcard NAME (default "*") fail
// with DOS error ERROR. Operations: open, create, write, append, rename,
// delete, search. The free:BYTES items are the archive's (ParseFreeSpaceFault).
FaultHook ParseFaults(const std::string& text) {
    struct Fault {
        FileOperation operation;
        int error;
        int remaining;
        std::string name;
    };
    static constexpr std::pair<std::string_view, FileOperation> kOperations[] = {
        {"open", FileOperation::kOpenRead}, {"create", FileOperation::kCreate},
        {"write", FileOperation::kWrite},   {"append", FileOperation::kAppend},
        {"rename", FileOperation::kRename}, {"delete", FileOperation::kDelete},
        {"search", FileOperation::kSearch},
    };
    auto faults = std::make_shared<std::vector<Fault>>();
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty() || item.starts_with("free:")) continue;
        std::vector<std::string> fields;
        std::stringstream parts(item);
        std::string field;
        while (std::getline(parts, field, ':')) fields.push_back(field);
        auto bad = [&] {
            return std::invalid_argument("TALO_FAULTS item \"" + item +
                                         "\" is not OPERATION:ERROR[:COUNT[:NAME]] (operations: "
                                         "open, create, write, append, rename, delete, search) "
                                         "nor free:BYTES");
        };
        if (fields.size() < 2 || fields.size() > 4) throw bad();
        Fault fault{FileOperation::kWrite, 0, 1, "*"};
        bool known = false;
        for (const auto& [name, operation] : kOperations) {
            if (fields[0] == name) {
                fault.operation = operation;
                known = true;
            }
        }
        try {
            fault.error = std::stoi(fields[1]);
            if (fields.size() > 2) fault.remaining = std::stoi(fields[2]);
        } catch (const std::exception&) {
            throw bad();
        }
        if (!known || fault.error <= 0) throw bad();
        if (fields.size() > 3) fault.name = fields[3];
        faults->push_back(fault);
    }
    if (faults->empty()) return {};
    return
        [faults](FileOperation operation, const std::filesystem::path& path) -> std::optional<int> {
            for (Fault& fault : *faults) {
                if (fault.operation != operation || fault.remaining <= 0) continue;
                if (!WildcardMatch(fault.name, path.filename().string())) continue;
                --fault.remaining;
                return fault.error;
            }
            return std::nullopt;
        };
}

// TALO_CLOCK_STATE; a file it names must hold a state now.
ClockStateSetting ClockStateSettingFromEnvironment() {
    const std::string text = Environment("TALO_CLOCK_STATE");
    const std::optional<ClockStateSetting> setting = ParseClockStateSetting(text);
    if (!setting) {
        throw std::invalid_argument("TALO_CLOCK_STATE is \"" + text +
                                    "\"; use kernel, synced:MICROSECONDS, unsynced or file:PATH "
                                    "(a file that holds one of the two), for tests.");
    }
    if (setting->source == ClockStateSetting::Source::kFile) {
        const ClockReading reading = ReadClockState(*setting, false);
        if (!reading.failure.empty()) {
            throw std::invalid_argument("TALO_CLOCK_STATE is \"" + text + "\": " + reading.failure +
                                        "; write synced:MICROSECONDS or unsynced in it.");
        }
    }
    return *setting;
}

}  // namespace

MachineSettings MachineSettings::FromEnvironment() {
    MachineSettings settings;
    std::string display = Environment("TALO_DISPLAY");
    if (display.empty()) {
        settings.display = DisplayKind::kAutomatic;
    } else if (display == "terminal") {
        settings.display = DisplayKind::kTerminal;
    } else if (display == "headless") {
        settings.display = DisplayKind::kHeadless;
    } else if (display == "window") {
        settings.display = DisplayKind::kWindow;
    } else {
        throw std::invalid_argument("TALO_DISPLAY is \"" + display +
                                    "\"; use window, terminal or headless.");
    }
    settings.keyScript = Environment("TALO_KEYS");
    settings.screenDump = Environment("TALO_SCREEN_DUMP");
    settings.clock = Environment("TALO_CLOCK", "real");
    settings.rate = Environment("TALO_RATE", "100");
    settings.lpt1 = Environment("TALO_LPT1", "|lp");
    if (!Printer::IsUsableTarget(settings.lpt1)) {
        throw std::invalid_argument("TALO_LPT1 is \"" + settings.lpt1 +
                                    "\": a \"|\" must be followed by the printer command, "
                                    "as in TALO_LPT1=\"|lp\"; or name a file.");
    }
    settings.toneLog = Environment("TALO_TONE_LOG");
    settings.faults = Environment("TALO_FAULTS");
    settings.freeSpace_bytes = ParseFreeSpaceFault(settings.faults);
    settings.signal = Environment("TALO_SIGNAL");
    if (settings.signal.empty()) settings.signal = "quakes";
    // Made once here so that a bad kind, number or file stops the program at once.
    MakeSignalSource(settings.signal);
    const std::string graphics = Environment("TALO_GRAPHICS");
    if (graphics == "no") {
        settings.graphics = false;
    } else if (!graphics.empty() && graphics != "yes") {
        throw std::invalid_argument("TALO_GRAPHICS is \"" + graphics +
                                    "\"; use no (text mode, as without a graphics adapter) or "
                                    "yes (graphics when the display can show them).");
    }
    const std::string sampler = Environment("TALO_SAMPLER", "station");
    if (sampler == "thread") {
        settings.sampler = SamplerKind::kThread;
    } else if (sampler != "station") {
        throw std::invalid_argument("TALO_SAMPLER is \"" + sampler +
                                    "\"; use station (the converters sampled on the station's "
                                    "thread) or thread (on a thread of their own, as for real "
                                    "ports; for tests).");
    }
    const std::string service = Environment("TALO_SERVICE", "no");
    if (service == "yes") {
        settings.service = true;
    } else if (!service.empty() && service != "no") {
        throw std::invalid_argument("TALO_SERVICE is \"" + service +
                                    "\"; use yes (a service: no screen, no keyboard) or no.");
    }
    if (settings.service) {
        if (settings.display != DisplayKind::kAutomatic &&
            settings.display != DisplayKind::kHeadless) {
            throw std::invalid_argument("TALO_DISPLAY is \"" + display +
                                        "\" with TALO_SERVICE=yes: a service has no screen; "
                                        "leave TALO_DISPLAY unset or headless.");
        }
        if (!settings.keyScript.empty()) {
            throw std::invalid_argument(
                "TALO_KEYS is set with TALO_SERVICE=yes: a service has no keyboard; leave "
                "TALO_KEYS unset.");
        }
        settings.display = DisplayKind::kHeadless;
    }
    settings.clockState = ClockStateSettingFromEnvironment();
    const std::string hardware = Environment("TALO_HARDWARE", "sim");
    if (hardware == "ports") {
        settings.hardware = HardwareKind::kPorts;
    } else if (hardware != "sim") {
        throw std::invalid_argument("TALO_HARDWARE is \"" + hardware +
                                    "\"; use sim (simulated converter boards) or ports (the "
                                    "machine's own I/O ports, for real boards).");
    }
    return settings;
}

Machine::Machine(MachineSettings settings, std::unique_ptr<Backend> backend, Clock clock,
                 Files files)
    : settings_(std::move(settings)),
      backend_(std::move(backend)),
      clock_(std::move(clock)),
      clockWatch_(settings_.clockState, clock_),
      files_(std::move(files)) {
    // The simulated boards convert on the machine's clock.
    portBus_.SetClock(&clock_);
}

std::unique_ptr<Machine> Machine::FromEnvironment() {
    return FromSettings(MachineSettings::FromEnvironment());
}

std::unique_ptr<Machine> Machine::FromSettings(MachineSettings settings) {
    auto clock = Clock::FromSetting(settings.clock);
    if (!clock) {
        throw std::invalid_argument("TALO_CLOCK is \"" + settings.clock +
                                    "\"; use real or a start time such as 2026-03-27T14:37:00.");
    }
    std::unique_ptr<Backend> backend = MakeBackend(settings);
    Files files(DriveMap::FromEnvironment(), Printer(settings.lpt1));
    files.SetFaultHook(ParseFaults(settings.faults));
    return std::make_unique<Machine>(std::move(settings), std::move(backend), std::move(*clock),
                                     std::move(files));
}

// Covers the ways out that did not call Finish; after an explicit call it does nothing.
Machine::~Machine() {
    Finish();
}

void Machine::StartTimer(double period_s) {
    timerOn_ = true;
    // An expiry left over from an earlier timer must not count for the new one.
    timerExpired_ = false;
    timerPeriod_s_ = period_s;
    nextExpiry_s_ = clock_.ElapsedSeconds() + period_s;
}

void Machine::NoticeTimer() {
    if (!timerOn_) return;
    const double now = clock_.ElapsedSeconds();
    if (now < nextExpiry_s_) return;
    timerExpired_ = true;
    // The next expiry is counted from the last one due and not from now, so late checks do not
    // make the timer drift. With a period of 10 s and an expiry due at 10, a check at 12 sets the
    // next to 20. A check at 35 finds 20 already past and sets 45, so the missed expiries count as
    // one.
    nextExpiry_s_ += timerPeriod_s_;
    if (nextExpiry_s_ <= now) nextExpiry_s_ = now + timerPeriod_s_;
}

// The signal as the handler left it, which may be ahead of what the machine has noticed. Code that
// sleeps in short steps asks this to stop early.
int ArrivedEndSignal() {
    return arrivedEndSignal;
}

std::string EndSignalMessage(int signal) {
    return std::string("ended by signal ") + SignalName(signal);
}

void Machine::CatchEndSignals() {
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // While the handler runs for one of these signals the other two are held back, so its test and
    // its assignment cannot be split by another end signal.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, signal);
    // System calls that can be restarted go on after the handler instead of failing with EINTR. A
    // sleep or a wait therefore has to look at the noted signal itself.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        // With no new action given, sigaction only reads the present one.
        sigaction(signal, nullptr, &previous);
        // A signal the caller ignores (nohup, a background job) stays ignored.
        if (previous.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

void Machine::NoticeEndSignal() {
    // Acts once for a run: when endSignal_ is set, later calls return here.
    if (endSignal_ != 0 || arrivedEndSignal == 0) return;
    endSignal_ = arrivedEndSignal;
    // The end on a signal never waits on the printer: a line it does not
    // take at once is a device timeout.
    files_.StopWaitingForPrinter();
    // When the end is left to the program, nothing more happens here. endSignal_ stays set, and
    // the next wait for a key is broken by EndWaitOnSignal.
    if (!endLeftToProgram_) EndProgram(kExitSignalBase + endSignal_);
}

// Leaves a wait by an exception that carries the exit status and an empty message. It looks at
// endSignal_, so NoticeEndSignal must have been called before it to see a new signal.
void Machine::EndWaitOnSignal() {
    if (endSignal_ == 0) return;
    throw WaitBroken{{kExitSignalBase + endSignal_, {}}};
}

void Machine::Poll() {
    Holding([&] { backend_->Pump(keyboard_, clock_, false); });
    NoticeTimer();
    // The clock's minute look runs at the next check point.
    if (clockWatch_.Due(clock_)) WantCheckPoint();
    NoticeEndSignal();
    backend_->Present(screen_);
}

std::int64_t Machine::WakeForSampling() const {
    const std::optional<std::int64_t> due_ns =
        sampling_ != nullptr ? sampling_->NextDue_ns() : std::nullopt;
    const std::int64_t now_ns = clock_.ElapsedNanoseconds();
    if (clock_.IsVirtual()) {
        if (!due_ns) return Backend::kNoWake;
        // A virtual clock's station time and elapsed time differ by its start.
        return std::max(now_ns, *due_ns - clock_.StationNanoseconds() + now_ns);
    }
    if (!due_ns) return sampling_ != nullptr ? now_ns + kLongestWait_ns : Backend::kNoWake;
    const std::int64_t due = *due_ns - clock_.StationNanoseconds() + now_ns;
    return std::clamp(due, now_ns + kShortestWait_ns, now_ns + kLongestWait_ns);
}

void Machine::MoveVirtualClockTo(std::int64_t elapsed_ns) {
    while (sampling_ != nullptr) {
        const std::optional<std::int64_t> due_ns = sampling_->NextDue_ns();
        const std::int64_t now_ns = clock_.StationNanoseconds();
        const std::int64_t target_ns = elapsed_ns - clock_.ElapsedNanoseconds() + now_ns;
        if (!due_ns || *due_ns > target_ns) break;
        if (*due_ns > now_ns) {
            clock_.Advance(std::chrono::nanoseconds(*due_ns - now_ns));
            TellHeld(*due_ns - now_ns);
        }
        sampling_->TakeDue();
        // A sampling that took nothing would be asked again for ever.
        if (sampling_->NextDue_ns() == due_ns) break;
    }
    const std::int64_t left_ns = elapsed_ns - clock_.ElapsedNanoseconds();
    if (left_ns > 0) {
        clock_.Advance(std::chrono::nanoseconds(left_ns));
        TellHeld(left_ns);
    }
}

namespace {

// What the screen asks: the cursor's row and the rows right above it up to a
// blank one (four at most), joined by a blank, each run of blanks one.
std::string AskedOnScreen(const DisplayState& screen) {
    std::string asked;
    const int last = screen.CursorRow();
    for (int row = last; row >= 1 && row > last - 4; --row) {
        std::string text = screen.RowText(row);
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos) {
            if (row == last) continue;
            break;
        }
        // Blanks that line text up on the screen read as one.
        std::string words;
        for (std::size_t i = first; i < text.size(); ++i) {
            if (text[i] != ' ' || words.back() != ' ') words += text[i];
        }
        asked = asked.empty() ? words : words + " " + asked;
    }
    return asked;
}

}  // namespace

KeyPress Machine::WaitForKey(bool typingLine) {
    if (settings_.service) [[unlikely]] {
        const std::string asked = AskedOnScreen(screen_);
        if (typingLine) {
            EndProgram(kExitError, "a service has no keyboard to answer \"" + asked +
                                       "\"; run talo in a terminal to answer it, or mend what "
                                       "it asks about");
        }
        Notice("no keyboard in the service: \"" + asked + "\" passes at once", Priority::kNotice);
        return KeyPress{Key::kEnter, 0};
    }
    const HoldMark hold(*this, typingLine ? HoldKind::kLine : HoldKind::kKey);
    for (;;) {
        NoticeTimer();
        NoticeEndSignal();
        if (typingLine) {
            RunObservers();
        } else {
            CheckPoint();
        }
        EndWaitOnSignal();
        if (auto press = keyboard_.TakeKey()) return *press;
        backend_->Present(screen_);
        const std::int64_t wakeAt_ns = WakeForSampling();
        Holding([&] { backend_->Pump(keyboard_, clock_, true, wakeAt_ns); });
    }
}

void Machine::PauseSeconds(int seconds) {
    backend_->Present(screen_);
    const HoldMark hold(*this, HoldKind::kPause);
    if (clock_.IsVirtual()) {
        if (seconds > 0) {
            MoveVirtualClockTo(clock_.ElapsedNanoseconds() + std::int64_t{seconds} * 1'000'000'000);
        }
    } else {
        // A real pause ends early when a signal asks the program to end; the
        // sampling and the observers run as it goes.
        const std::int64_t end_ns =
            clock_.ElapsedNanoseconds() + std::int64_t{seconds} * 1'000'000'000;
        for (std::int64_t now_ns = clock_.ElapsedNanoseconds();
             now_ns < end_ns && arrivedEndSignal == 0; now_ns = clock_.ElapsedNanoseconds()) {
            const std::int64_t wake_ns =
                std::min({end_ns, now_ns + static_cast<std::int64_t>(kSignalCheck_s * 1e9),
                          sampling_ != nullptr ? WakeForSampling() : end_ns});
            clock_.WaitUntilNanoseconds(wake_ns);
            RunObservers();
        }
    }
    Holding([&] { backend_->Pump(keyboard_, clock_, false); });
    NoticeTimer();
    NoticeEndSignal();
    CheckPoint();
}

void Machine::RecordTone(int frequency_hz, double ticks) {
    // Keeps the latest tones only: with the list full, the oldest goes before the new one is
    // added.
    if (tones_.size() == kRecordedTones) tones_.pop_front();
    tones_.push_back({frequency_hz, ticks, clock_.TimeText()});
}

void Machine::Tone(int frequency_hz, double ticks) {
    // Recorded first, because the log line takes its time from the record and so both show the
    // same one.
    RecordTone(frequency_hz, ticks);
    if (!settings_.toneLog.empty()) {
        // Opened to append and closed at the end of the block, so each line is handed over before
        // the tone sounds, and earlier lines are kept.
        std::ofstream log(settings_.toneLog, std::ios::app);
        log << tones_.back().time << ' ' << frequency_hz << " Hz " << ticks << " ticks\n";
    }
    backend_->Tone(frequency_hz, ticks);
}

void Machine::Bell() {
    // A bell stands in the record as a tone of 0 Hz and 0 ticks.
    RecordTone(0, 0);
    if (!settings_.toneLog.empty()) {
        std::ofstream log(settings_.toneLog, std::ios::app);
        log << tones_.back().time << " bell\n";
    }
    backend_->Bell();
}

int Machine::RunChild(const ChildCommand& command) {
    NoticeEndSignal();
    const HoldMark hold(*this, HoldKind::kProgram);
    if (backend_->HandsOverTerminal()) {
        backend_->StepAside();
        screenAside_ = true;
        // What the station printed before the program (F8's command line) comes first.
        backend_->Present(screen_);
        return RunOnTerminal(command, [this] {
            RunObservers();
            return arrivedEndSignal != 0;
        });
    }
    PseudoTerminalChild child(command);
    TerminalEmulator terminal;
    terminal.Show(screen_);
    Keyboard typed;  // no traps: every key is the program's
    backend_->StepAside();
    screenAside_ = true;
    bool endPassedOn = false;
    bool inputEnded = false;
    auto last = std::chrono::steady_clock::now();
    for (;;) {
        const std::optional<int> status = child.Ended();
        // What the program wrote before it ended is shown all the same.
        const std::string output = child.ReadOutput(status ? 0 : kChildPoll_ms);
        terminal.Feed(output);
        if (!output.empty() || status) terminal.DrawInto(screen_);
        if (status && output.empty()) {
            backend_->Present(screen_);
            return *status;
        }
        Holding([&] { backend_->Pump(typed, clock_, false); });
        while (const auto press = typed.TakeKey()) terminal.Type(*press);
        if (!inputEnded && !backend_->KeysLeft()) {
            // A key script that has nothing left ends the program's input.
            terminal.Type({Key::kCharacter, kEndOfInput});
            inputEnded = true;
        }
        child.Write(terminal.TakeInput());
        if (!endPassedOn && arrivedEndSignal != 0) {
            child.Signal(SIGHUP);  // as when its terminal goes away
            endPassedOn = true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (clock_.IsVirtual()) {
            MoveVirtualClockTo(
                clock_.ElapsedNanoseconds() +
                std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count());
        }
        last = now;
        // The sampling and the observers go on while the program runs; the
        // handlers wait for it.
        RunObservers();
        backend_->Present(screen_);
    }
}

void Machine::GiveScreenBack() {
    // Does nothing unless a child had the screen, so it can be called without knowing whether one
    // ran.
    if (!screenAside_) return;
    screenAside_ = false;
    backend_->StepBack();
}

void Machine::Finish() {
    if (finished_) return;
    // Set before the work is done, so that the destructor does not repeat it, even when something
    // below throws.
    finished_ = true;
    // The last state of the screen is shown while the backend still works.
    backend_->Present(screen_);
    backend_->Shutdown();
    if (settings_.screenDump.empty()) return;
    // Finish also runs in the destructor, where an exception that got out would end the process on
    // the spot, so a failed dump goes no further than a message.
    try {
        WriteScreenDump(screen_, settings_.screenDump, backend_->GraphicsAvailable());
    } catch (const std::exception& error) {
        // The program's own end stands; the dump's failure is told beside it.
        std::cerr << error.what() << '\n';
    }
}

}  // namespace platform
