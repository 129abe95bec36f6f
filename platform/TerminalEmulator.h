#pragma once
// The screen of a terminal that a child program writes to: a terminal
// emulator (libvterm, xterm's control sequences) of 25 rows by 80 columns
// whose cells are drawn into the station's text grid, and the bytes each key
// of the station's keyboard sends to the program.

#include <string>
#include <string_view>

#include "platform/Keyboard.h"

struct VTerm;

namespace platform {

class DisplayState;

class TerminalEmulator {
  public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    TerminalEmulator();
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Shows what the grid shows, its cursor where the grid's is: a program
    // goes on from the screen the station wrote before it (F8's command line).
    void Show(const DisplayState& screen);
    // What the program wrote (UTF-8 text and control sequences).
    void Feed(std::string_view output);
    // A key typed at the terminal: its bytes join the input for the program
    // (Enter is a carriage return, cursor and function keys their xterm
    // sequences, a control character itself, so Ctrl+C is byte 3).
    void Type(const KeyPress& press);
    // The bytes for the program since the last call: typed keys, and the
    // terminal's answers to the program's queries.
    std::string TakeInput();

    // Copies the terminal's screen into the grid, each cell as the code of
    // the PC character set for its character ("?" where the set has none),
    // and puts the grid's cursor where the terminal's is.
    void DrawInto(DisplayState& screen) const;

  private:
    static void OnOutput(const char* bytes, std::size_t length, void* self);

    VTerm* terminal_ = nullptr;
    std::string input_;
    // Output made sound for the emulator (Feed): a whole character, then
    // one unit (a byte below 0x80 or a whole character) at a time.
    void PassCharacter(std::string& passed);
    void PassUnit(std::string_view unit, std::string& passed);

    enum class SequenceState : unsigned char { kText, kEscape, kControl };
    SequenceState sequence_ = SequenceState::kText;
    int separators_ = 0;      // of the control sequence under way
    int repeatCount_ = 0;     // its first number, as far as it has come (at most a screenful)
    bool onlyDigits_ = true;  // it has no other parameter bytes
    std::string lastCharacter_ = " ";  // the last character written as text
    std::string character_;            // the bytes of a UTF-8 character not yet whole
    std::size_t characterLength_ = 0;  // how many bytes it has
};

}  // namespace platform
