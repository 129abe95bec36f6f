#pragma once
// The terminal backend: the 80 by 25 text screen drawn with ncurses, the real
// function keys, cursor keys and Page Up/Down, Alt+E, and the terminal bell for
// tones. Text mode only: it offers no graphics. A child program gets the
// terminal itself (StepAside, StepBack).

#include <cstdint>
#include <string>

#include "platform/Backend.h"

namespace platform {

class TerminalBackend : public Backend {
  public:
    TerminalBackend();
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    void Present(const DisplayState& screen) override;
    using Backend::Pump;
    void Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) override;
    void Tone(int frequency_hz, double ticks) override;
    void Bell() override;
    bool GraphicsAvailable() const override { return false; }
    void Shutdown() override;
    bool HandsOverTerminal() const override { return true; }
    void StepAside() override;
    void StepBack() override;

  private:
    bool ReadOneKey(Keyboard& keyboard, int timeout_ms);
    // While aside: the text printed since the last call, as plain lines.
    void PrintAside(const DisplayState& screen);
    // While aside: one key read raw from the terminal.
    bool ReadKeyAside(Keyboard& keyboard, int timeout_ms);

    bool active_ = false;
    bool aside_ = false;
    int printedRow_ = 1;  // while aside: where the plain lines have got to in the grid
    int printedColumn_ = 1;
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
    std::string lastScreen_;  // printed on the normal screen when the program ends
};

}  // namespace platform
