#pragma once
// A console of plain lines: the screen goes to standard output, answers come
// from standard input. A program run in a terminal, or with its answers piped
// in by a script, uses it; when the input is not a terminal each answer is
// echoed after its prompt, so that the output reads like the screen.

#include <cstdio>
#include <string>

#include "platform/LineInput.h"

namespace platform {

class StreamConsole : public Console {
  public:
    StreamConsole(std::FILE* in, std::FILE* out, std::string programName);
    void Print(std::string_view text) override;
    void NewLine() override;
    // Ends the program with status 3 and a message when the input has ended.
    std::string ReadLine() override;

  private:
    std::FILE* in_;
    std::FILE* out_;
    std::string programName_;
    bool echo_;
};

}  // namespace platform
