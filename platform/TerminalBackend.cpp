#include "platform/TerminalBackend.h"

#include <curses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/DisplayState.h"
#include "platform/Keyboard.h"
#include "platform/ProgramEnd.h"

namespace platform {

namespace {
constexpr int kControlC = 3;
}  // namespace

TerminalBackend::TerminalBackend() {
    std::setlocale(LC_ALL, "");
    if (initscr() == nullptr) return;
    active_ = true;
    raw();
    noecho();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    curs_set(1);
}

TerminalBackend::~TerminalBackend() {
    Shutdown();
}

void TerminalBackend::Present(const DisplayState& screen) {
    if (!active_ || screen.Version() == shownVersion_) return;
    shownVersion_ = screen.Version();
    // A terminal smaller than 80 by 25 shows what fits, without wrapping.
    const int rows = std::min(DisplayState::kRows, LINES);
    const int columns = std::min(DisplayState::kColumns, COLS);
    for (int row = 1; row <= rows; ++row) {
        move(row - 1, 0);
        clrtoeol();
        std::string text;
        for (int column = 1; column <= columns; ++column) {
            text += CodePageCharacter(screen.CodeAt(row, column));
        }
        text.erase(text.find_last_not_of(' ') + 1);
        addstr(text.c_str());
    }
    move(std::min(screen.CursorRow(), rows) - 1, std::min(screen.CursorColumn(), columns) - 1);
    refresh();
    lastScreen_ = screen.Dump();
}

bool TerminalBackend::ReadOneKey(Keyboard& keyboard, int timeout_ms) {
    timeout(timeout_ms);
    int c = getch();
    if (c == ERR) return false;
    auto press = [&](Key key, char ch = 0) { keyboard.Press({key, ch}); };
    if (c >= KEY_F(1) && c <= KEY_F(10)) {
        press(static_cast<Key>(static_cast<int>(Key::kF1) + (c - KEY_F(1))));
        return true;
    }
    switch (c) {
        case KEY_UP:
            press(Key::kUp);
            break;
        case KEY_DOWN:
            press(Key::kDown);
            break;
        case KEY_LEFT:
            press(Key::kLeft);
            break;
        case KEY_RIGHT:
            press(Key::kRight);
            break;
        case KEY_PPAGE:
            press(Key::kPageUp);
            break;
        case KEY_NPAGE:
            press(Key::kPageDown);
            break;
        case KEY_ENTER:
        case '\n':
        case '\r':
            press(Key::kEnter);
            break;
        case KEY_BACKSPACE:
        case 127:
        case 8:
            press(Key::kBackspace);
            break;
        case kControlC:
            // The terminal is in raw mode, so Ctrl+C arrives as a key: it still
            // interrupts the program, through the one way of ending it.
            EndProgram(kExitInterrupted, "Interrupted by Ctrl+C.");
        case 27: {
            // Alt+letter arrives as Escape followed by the letter.
            timeout(0);
            int next = getch();
            if (next == 'e' || next == 'E') {
                press(Key::kAltE);
            } else {
                press(Key::kEscape);
                if (next != ERR) ungetch(next);
            }
            break;
        }
        default:
            if (c >= 32 && c < 256) press(Key::kCharacter, static_cast<char>(c));
            break;
    }
    return true;
}

void TerminalBackend::Pump(Keyboard& keyboard, Clock&, bool wait) {
    if (!active_) return;
    bool delivered = false;
    while (ReadOneKey(keyboard, 0)) delivered = true;
    if (delivered || !wait) return;
    // Block until a key arrives, or a signal asks the program to end.
    while (!ReadOneKey(keyboard, 100)) {
        if (ArrivedEndSignal() != 0) return;
    }
}

void TerminalBackend::Tone(int, double) {
    Bell();
}

void TerminalBackend::Bell() {
    if (active_) beep();
}

void TerminalBackend::Shutdown() {
    if (!active_) return;
    active_ = false;
    endwin();
    // Leave the last screen on the terminal, as the PC left it after the program.
    std::size_t end = lastScreen_.find_last_not_of('\n');
    if (end != std::string::npos) std::fwrite(lastScreen_.data(), 1, end + 1, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace platform
