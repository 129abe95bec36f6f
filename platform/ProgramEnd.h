#pragma once
// The one way a program ends: throw ProgramEnd; main catches it, closes what is
// open (RAII), writes the screen dump and returns the status.

#include <string>

namespace platform {

inline constexpr int kExitOrdinary = 0;       // F10, help, skeleton, an answer that ends
inline constexpr int kExitError = 1;          // an end on an error the program reports
inline constexpr int kExitBadSetting = 2;     // a TALO_* setting the program cannot run with
inline constexpr int kExitNoInput = 3;        // a headless run waited with nothing left to read
inline constexpr int kExitInterrupted = 130;  // Ctrl+C in the terminal
inline constexpr int kExitSignalBase = 128;   // plus the number of the signal that ended it

struct ProgramEnd {
    int status = kExitOrdinary;
    std::string hostMessage;  // written to standard error when not empty
};

// A wait that a signal broke off (see Machine::CatchEndSignals): the command
// that waited is abandoned. Uncaught, it ends the program as any ProgramEnd.
struct WaitBroken : ProgramEnd {};

// The signal (SIGTERM, SIGINT, SIGHUP) that has asked the program to end, as
// the handlers of Machine::CatchEndSignals caught it; 0 while none came.
int ArrivedEndSignal();
// The line that tells how a signal ended the program: "ended by signal SIGTERM".
std::string EndSignalMessage(int signal);

[[noreturn]] inline void EndProgram(int status, std::string hostMessage = {}) {
    throw ProgramEnd{status, std::move(hostMessage)};
}

}  // namespace platform
