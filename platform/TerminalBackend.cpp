#include "platform/TerminalBackend.h"

#include <curses.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>

#include "platform/Clock.h"
#include "platform/DisplayState.h"
#include "platform/Keyboard.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"

namespace platform {

namespace {
constexpr int kControlC = 3;
constexpr int kAsideWait_ms = 100;  // longest wait for a key while aside
constexpr int kKeyWait_ms = 100;    // longest wait for a key before a signal is noticed
}  // namespace

TerminalBackend::TerminalBackend() {
    std::setlocale(LC_ALL, "");
    if (initscr() == nullptr) return;
    active_ = true;
    HoldNotices();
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
    if (aside_) {
        PrintAside(screen);
        return;
    }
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

void TerminalBackend::Pump(Keyboard& keyboard, Clock& clock, bool wait, std::int64_t wakeAt_ns) {
    if (!active_) return;
    // The longest wait for a key from now, in slices of at most `slice_ms`;
    // false once the machine's wake-up time has come.
    const auto sliceTo = [&](int slice_ms, int& timeout_ms) {
        if (wakeAt_ns == kNoWake) {
            timeout_ms = slice_ms;
            return true;
        }
        const std::int64_t left_ns = wakeAt_ns - clock.ElapsedNanoseconds();
        if (left_ns <= 0) return false;
        timeout_ms =
            static_cast<int>(std::min<std::int64_t>(slice_ms, (left_ns + 999'999) / 1'000'000));
        return true;
    };
    int timeout_ms = 0;
    if (aside_) {
        while (wait && sliceTo(kAsideWait_ms, timeout_ms)) {
            if (ReadKeyAside(keyboard, timeout_ms) || ArrivedEndSignal() != 0) return;
        }
        if (!wait) ReadKeyAside(keyboard, 0);
        return;
    }
    bool delivered = false;
    // While the station waits for a key, what was typed ahead (a pasted line)
    // goes in no faster than the buffer takes it: the rest stays in the
    // terminal until the station asks again. Keys typed while it is busy go
    // in at once, and those beyond a full buffer are lost, as on the PC.
    while ((!wait || !keyboard.BufferFull()) && ReadOneKey(keyboard, 0)) delivered = true;
    if (delivered || !wait) return;
    // Block until a key arrives, a signal asks the program to end, or the
    // machine's wake-up time comes.
    while (sliceTo(kKeyWait_ms, timeout_ms) && !ReadOneKey(keyboard, timeout_ms)) {
        if (ArrivedEndSignal() != 0) return;
    }
}

void TerminalBackend::Tone(int, double) {
    Bell();
}

void TerminalBackend::Bell() {
    if (active_) beep();
}

void TerminalBackend::StepAside() {
    if (!active_ || aside_) return;
    aside_ = true;
    endwin();
    // The station cleared its screen for the program, and so is the terminal:
    // nothing of an earlier program's run stays on it.
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
    std::fflush(stdout);
    // What the program printed since it cleared the screen comes first.
    printedRow_ = 1;
    printedColumn_ = 1;
    shownVersion_ = ~std::uint64_t{0};
}

void TerminalBackend::StepBack() {
    if (!active_ || !aside_) return;
    aside_ = false;
    reset_prog_mode();
    clearok(curscr, TRUE);
    shownVersion_ = ~std::uint64_t{0};
}

void TerminalBackend::PrintAside(const DisplayState& screen) {
    shownVersion_ = screen.Version();
    const int row = screen.CursorRow();
    const int column = screen.CursorColumn();
    if (row < printedRow_ || (row == printedRow_ && column < printedColumn_)) {
        // The grid was cleared or scrolled: go on from its cursor.
        printedRow_ = row;
        printedColumn_ = column;
        return;
    }
    auto cells = [&](int r, int from, int to) {
        std::string text;
        for (int c = from; c <= to; ++c) text += CodePageCharacter(screen.CodeAt(r, c));
        return text;
    };
    std::string lines;
    for (; printedRow_ < row; ++printedRow_, printedColumn_ = 1) {
        std::string text = cells(printedRow_, printedColumn_, DisplayState::kColumns);
        text.erase(text.find_last_not_of(' ') + 1);
        lines += text + "\n";
    }
    lines += cells(row, printedColumn_, column - 1);
    printedColumn_ = column;
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    std::fflush(stdout);
}

bool TerminalBackend::ReadKeyAside(Keyboard& keyboard, int timeout_ms) {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    unsigned char bytes[64];
    ssize_t got = 0;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) > 0) got = read(STDIN_FILENO, bytes, sizeof bytes);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (got <= 0) return false;
    // One key: the rest of a key's sequence (a function key's) goes with it.
    switch (bytes[0]) {
        case kControlC:
            EndProgram(kExitInterrupted, "Interrupted by Ctrl+C.");
        case '\r':
        case '\n':
            keyboard.Press({Key::kEnter, 0});
            break;
        case 27:
            keyboard.Press({Key::kEscape, 0});
            break;
        case 127:
        case 8:
            keyboard.Press({Key::kBackspace, 0});
            break;
        default:
            keyboard.Press({Key::kCharacter, static_cast<char>(bytes[0])});
            break;
    }
    return true;
}

void TerminalBackend::Shutdown() {
    if (!active_) return;
    active_ = false;
    if (aside_) {
        // The terminal is the shell's already, with the program's last lines on it.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ReleaseNotices();
        return;
    }
    endwin();
    // Leave the last screen on the terminal, as the PC left it after the program.
    std::size_t end = lastScreen_.find_last_not_of('\n');
    if (end != std::string::npos) std::fwrite(lastScreen_.data(), 1, end + 1, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ReleaseNotices();
}

}  // namespace platform
