/*
 * Reads answers a byte at a time from one C stream and writes prompts to another, flushing at line
 * ends and before each read.
 */
#include "platform/StreamConsole.h"

#include <unistd.h>

#include "platform/ProgramEnd.h"

namespace platform {

StreamConsole::StreamConsole(std::FILE* in, std::FILE* out, std::string programName)
    : in_(in), out_(out), programName_(std::move(programName)), echo_(!isatty(fileno(in))) {}

void StreamConsole::Print(std::string_view text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out_);
}

void StreamConsole::NewLine() {
    std::fputc('\n', out_);
    std::fflush(out_);
}

std::string StreamConsole::ReadLine() {
    // A prompt without a line break may still sit in the buffer.
    std::fflush(out_);
    std::string line;
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // A last answer "5" without its line break still counts, and a bare line break is an empty
    // answer.
    if (!any) {
        NewLine();
        EndProgram(kExitNoInput, programName_ +
                                     ": the input ended before all answers were given. Give "
                                     "every answer on a line of its own.");
    }
    // Input with CRLF line ends: "12\r" becomes "12".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (echo_) Print(line);
    NewLine();
    return line;
}

}  // namespace platform
