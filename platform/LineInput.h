#pragma once
// Line input with the answer rules of the console input routine:
// - the answer ends with Enter and is echoed after the prompt;
// - leading and trailing blanks are dropped;
// - a comma ends the first item; more items than asked for are refused with
//   "Redo from start" and the prompt is shown again (text in double quotes is
//   one item, commas included);
// - for a number, text that is not a number is refused the same way, and so is
//   a number too large to be held (one that would read as infinity);
// - an empty answer gives an empty text or the number 0.
// "? " is appended to the prompt only when the caller asks for it.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Deciding: the rules as pure functions. Nothing means "Redo from start".
std::optional<std::string> ParseTextAnswer(std::string_view line);
std::optional<double> ParseNumberAnswer(std::string_view line);
// A whole number in the signed 16-bit range (a number rounded half to even).
std::optional<int> ParseIntegerAnswer(std::string_view line);

inline constexpr std::string_view kRedoFromStart = "Redo from start";

// Where a prompt is shown and an answer typed: the text screen of the station,
// or plain lines on standard input and output.
class Console {
  public:
    virtual ~Console() = default;
    virtual void Print(std::string_view text) = 0;  // at the cursor, no line end
    virtual void NewLine() = 0;
    // Reads one line as typed (echoed), without its end. Ends the program when
    // the input has nothing left.
    virtual std::string ReadLine() = 0;
};

// Doing: prompt, read, refuse with "Redo from start" until the answer fits.
std::string ReadWholeLine(Console& console, std::string_view prompt);  // no rules but the line
std::string InputText(Console& console, std::string_view prompt, bool questionMark);
// `fits`, when given, refuses further numbers that the caller cannot hold.
double InputNumber(Console& console, std::string_view prompt, bool questionMark,
                   bool (*fits)(double) = nullptr);
int InputInteger(Console& console, std::string_view prompt, bool questionMark);

class Machine;
// The console of the station: the text screen and the keyboard of the machine.
class ScreenConsole : public Console {
  public:
    explicit ScreenConsole(Machine& machine) : machine_(machine) {}
    void Print(std::string_view text) override;
    void NewLine() override;
    std::string ReadLine() override;

  private:
    Machine& machine_;
};

}  // namespace platform
