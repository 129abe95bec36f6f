#pragma once
// Programs the operator runs from the station: a shell command, or an
// interactive shell. A child never inherits the station's open files, ports or
// window connection (only standard input, output and error), and it runs in a
// process group of its own, so that Ctrl+C at its terminal reaches the child
// and not the station.
//
// A child runs either on the station's own terminal, which is handed to it for
// the run and taken back afterwards, or on a pseudo-terminal of 80 by 25 whose
// output the station reads and draws itself.
//
// Threads: run from the station's thread, which waits for the child to end
// (drawing its output meanwhile on the pseudo-terminal); no other thread calls it.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program and its arguments; arguments[0] is the program's path.
struct ChildCommand {
    std::vector<std::string> arguments;
    friend bool operator==(const ChildCommand&, const ChildCommand&) = default;
};

// The command line run by the host's shell: /bin/sh -c LINE.
ChildCommand ShellCommand(std::string_view line);
// The operator's interactive shell: $SHELL (a full path to a program that
// can be run), else /bin/sh.
ChildCommand InteractiveShell();
// The text as one word of a shell command line: in single quotes, each single
// quote in it written as '\''. No character of the text keeps a meaning to the
// shell.
std::string ShellWord(std::string_view text);

// Runs the child on the terminal of standard input (its standard input, output
// and error are the station's), as the terminal's foreground process group
// until it ends, and returns its wait status. While it runs `endRequested` is
// asked every few milliseconds; once it answers true the child's group is sent
// SIGHUP. Raises DosError when the child cannot be started.
int RunOnTerminal(const ChildCommand& command, const std::function<bool()>& endRequested);

// A child on a pseudo-terminal of 25 rows by 80 columns (TERM=xterm), in a
// session of its own with the pseudo-terminal as its controlling terminal.
class PseudoTerminalChild {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    // Starts the child; raises DosError when it cannot be started.
    explicit PseudoTerminalChild(const ChildCommand& command);
    // A child still running is sent SIGHUP and then SIGKILL, and reaped.
    ~PseudoTerminalChild();
    PseudoTerminalChild(const PseudoTerminalChild&) = delete;
    PseudoTerminalChild& operator=(const PseudoTerminalChild&) = delete;

    // Waits up to `timeout_ms` for output, then returns what the child has
    // written (empty when nothing came).
    std::string ReadOutput(int timeout_ms);
    // Sends bytes as typed at the terminal (Ctrl+C is byte 3).
    void Write(std::string_view bytes);
    // The child's wait status once it has ended.
    std::optional<int> Ended();
    // Sends a signal to the child's process group.
    void Signal(int signal);

  private:
    int master_ = -1;
    pid_t child_ = -1;
    std::optional<int> status_;
};

}  // namespace platform
