#pragma once
// The one way a program ends: throw ProgramEnd; main catches it, closes what is
// open (RAII), writes the screen dump and returns the status.

#include <string>

namespace platform {

inline constexpr int kExitOrdinary = 0;       // F10, help, skeleton, an answer that ends
inline constexpr int kExitError = 1;          // an end on an error the program reports
inline constexpr int kExitNoInput = 3;        // a headless run waited with nothing left to read
inline constexpr int kExitInterrupted = 130;  // Ctrl+C in the terminal

struct ProgramEnd {
    int status = kExitOrdinary;
    std::string hostMessage;  // written to standard error when not empty
};

[[noreturn]] inline void EndProgram(int status, std::string hostMessage = {}) {
    throw ProgramEnd{status, std::move(hostMessage)};
}

}  // namespace platform
