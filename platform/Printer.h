#pragma once
// The printer (LPT1:): where TALO_LPT1 sends the printer output.
//
// A file target receives each line as the parallel printer would (CR LF),
// appended. A "|command" target is a command that is started once, at the
// first line, and gets every line (LF) on its standard input for the rest of
// the run, as a printer on its port would. The station never waits on the
// printer for longer than the deadline: a line the command does not take in
// that time is a device timeout, as a printer that is off line is. The
// command's standard output goes to /dev/null so that what it says ("request
// id is ...") cannot write over the station's screen; its standard error is
// left alone, so its complaints stay visible.
//
// Threads: the station's thread only (the print commands); a line blocks it
// for at most the deadline, and the end of the run for the closing time.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class Printer {
  public:
    // How long a line may wait for the printer command to take it.
    static constexpr std::chrono::milliseconds kDeadline{5000};
    // How long the command may take to finish once its input has ended.
    static constexpr std::chrono::milliseconds kClosingTime{2000};

    explicit Printer(std::string target, std::chrono::milliseconds deadline = kDeadline,
                     std::chrono::milliseconds closingTime = kClosingTime);
    // Ends the command's input and gives it the closing time to finish; a
    // command still running then is stopped.
    ~Printer();
    Printer(Printer&&) noexcept;
    Printer& operator=(Printer&&) noexcept;
    Printer(const Printer&) = delete;
    Printer& operator=(const Printer&) = delete;

    // Raises DosError 68 (device unavailable: no printer, or the file cannot be
    // opened), 24 (device timeout: the command did not take the line within
    // the deadline) or 25 (device fault: the command cannot be started, or
    // failed).
    void PrintLine(std::string_view line) const;
    // From now on a line the command does not take at once is a device
    // timeout: the program is ending on a signal and waits for no printer.
    void StopWaiting() { deadline_ = std::chrono::milliseconds{0}; }
    // The process of the printer command, 0 while none runs (for tests).
    int CommandProcess() const;

    // Whether a TALO_LPT1 value can stand for a printer: "|" must be followed
    // by a command.
    static bool IsUsableTarget(std::string_view target);

  private:
    class Command;

    std::string target_;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds closingTime_;
    mutable std::unique_ptr<Command> command_;  // started at the first line
};

}  // namespace platform
