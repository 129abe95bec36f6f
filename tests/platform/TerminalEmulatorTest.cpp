#include "platform/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DisplayState.h"

namespace platform {
namespace {

// The grid a terminal draws into after being fed `output`.
DisplayState Drawn(const std::string& output) {
    TerminalEmulator terminal;
    terminal.Feed(output);
    DisplayState screen;
    terminal.DrawInto(screen);
    return screen;
}

std::string Repeated(std::size_t count, char c) {
    return std::string(count, c);
}

TEST(TerminalEmulator, DrawsWhatTheProgramWroteAndItsCursorIntoTheGrid) {
    struct Case {
        const char* name;
        std::string output;
        std::vector<std::pair<int, std::string>> rows;  // row, its text
        int cursorRow, cursorColumn;
    };
    std::string thirtyLines;
    for (int line = 1; line <= 30; ++line) {
        thirtyLines += (line > 1 ? "\r\n" : "") + ("L" + std::to_string(line));
    }
    const std::vector<Case> cases = {
        {"lines", "one\r\ntwo", {{1, "one"}, {2, "two"}, {3, ""}}, 2, 4},
        {"a line feed alone keeps the column", "ab\ncd", {{1, "ab"}, {2, "  cd"}}, 2, 5},
        {"cleared, then home", "junk\r\nmore\x1b[2J\x1b[Hnew", {{1, "new"}, {2, ""}}, 1, 4},
        {"cursor placed", "\x1b[5;10HX", {{1, ""}, {5, "         X"}}, 5, 11},
        {"backspace and erase to the end of the line", "abcdef\b\b\b\x1b[K", {{1, "abc"}}, 1, 4},
        {"past the last column", Repeated(85, 'x'), {{1, Repeated(80, 'x')}, {2, "xxxxx"}}, 2, 6},
        {"scrolled up by the 26th line", thirtyLines, {{1, "L6"}, {24, "L29"}, {25, "L30"}}, 25, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayState screen = Drawn(c.output);
        for (const auto& [row, text] : c.rows) EXPECT_EQ(screen.RowText(row), text) << row;
        EXPECT_EQ(screen.CursorRow(), c.cursorRow);
        EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
    }
}

TEST(TerminalEmulator, ShowsCharactersAsCodesOfThePcCharacterSet) {
    // Accented letters, box lines and symbols the set has; "?" for others
    // (日 fills the two cells of a wide character).
    const DisplayState screen = Drawn("é│┌─┐►ü日€A");
    const std::vector<std::uint8_t> expected = {0x82, 0xB3, 0xDA, 0xC4, 0xBF, 0x10,
                                                0x81, '?',  '?',  '?',  'A'};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(screen.CodeAt(1, static_cast<int>(i) + 1), expected[i]) << "column " << i + 1;
    }
}

TEST(TerminalEmulator, DrawingReplacesEveryCellOfTheGrid) {
    DisplayState screen;
    for (int row = 1; row <= DisplayState::kRows; ++row) {
        screen.Locate(row, 1);
        screen.Print(Repeated(80, 'Z'));
    }
    TerminalEmulator terminal;
    terminal.Feed("\x1b[3;1Hprogram");
    terminal.DrawInto(screen);
    EXPECT_EQ(screen.Dump(), "\n\nprogram\n" + Repeated(22, '\n'));
}

TEST(TerminalEmulator, GoesOnFromTheScreenItWasShown) {
    // F8's command line stands on the screen; the program's output follows it.
    DisplayState before;
    before.PrintLine("cp 'QUAKES/26086OSZ.ABC' COPY.DAT");
    before.Locate(10, 5);
    for (const int code : {0x10, 0xB3, 0x82, 0x01}) before.PutCode(static_cast<std::uint8_t>(code));
    before.Locate(2, 1);

    TerminalEmulator terminal;
    terminal.Show(before);
    DisplayState shown;
    terminal.DrawInto(shown);
    EXPECT_EQ(shown.Dump(), before.Dump());
    for (int row = 1; row <= DisplayState::kRows; ++row) {
        EXPECT_EQ(shown.RowCodes(row), before.RowCodes(row)) << "row " << row;
    }
    EXPECT_EQ(shown.CursorRow(), 2);
    EXPECT_EQ(shown.CursorColumn(), 1);
    EXPECT_EQ(terminal.TakeInput(), "") << "showing is no input for the program";

    terminal.Feed("cp: done\r\n");
    terminal.DrawInto(shown);
    EXPECT_EQ(shown.RowText(1), "cp 'QUAKES/26086OSZ.ABC' COPY.DAT");
    EXPECT_EQ(shown.RowText(2), "cp: done");
    EXPECT_EQ(shown.CursorRow(), 3);
}

// Output no program should send, but any may: the emulator repeated for ever
// a repeat (CSI b) before any character, and wrote past its table of
// parameters for a sequence with many of them.
TEST(TerminalEmulator, HostileOutputEndsAndLeavesTheScreenUsable) {
    struct Case {
        const char* name;
        std::string output;
        std::string firstRow;
    };
    const std::vector<Case> cases = {
        {"a repeat before any character repeats a blank", "\x1b[b\x1b[5bok", "      ok"},
        {"a repeat repeats the last character", "ab\x1b[3b", "abbbb"},
        // A character that takes no cell shows nothing (the grid holds one a
        // cell): the blank before it is repeated, at most a screenful.
        {"a repeat of a character that takes no cell", "\xcc\xa7\x1b[b\x1b[9999999bok", ""},
        {"a repeat after an escape and a DEL", "\xcc\xa7\x1b\x7f[3bok", "   ok"},
        {"a repeat after an escape and an intermediate", "\xcc\xa7\x1b$[3bok", "   ok"},
        {"a combining mark and a zero-width space show nothing", "e\xcc\x81\xe2\x80\x8bx", "ex"},
        {"a repeat of a wide character with a sub-parameter", "\xeb\x96\xa7\x1b[751:bok", "??ok"},
        // Cancelled before the twelfth: the rest is text.
        {"forty parameters", "\x1b[" + Repeated(40, ';') + "mok", Repeated(29, ';') + "mok"},
        {"forty sub-parameters after a character", "\x1b\xc2\xb7[" + Repeated(40, ':') + "mok", ""},
        {"a C1 control as a character, then an erase", "\xc2\x82\x1b[J\xc2\xb0ok", "°ok"},
        {"a control inside a character, then an erase", "\xc2\x01\x82\x1b[Xok", "??ok"},
        {"broken and overlong characters", "\xc3(\xe0\x80\xaf\xff!",
         "?(?"
         "?!"},
        {"colours as programs send them", "\x1b[1;38;2;10;20;30;48;5;200mok\x1b[0m", "ok"},
    };
    for (const Case& c : cases) {
        const DisplayState screen = Drawn(c.output);
        if (!c.firstRow.empty()) {
            EXPECT_EQ(screen.RowText(1), c.firstRow) << c.name;
        }
        // Usable afterwards: a cursor move and text still work.
        TerminalEmulator terminal;
        terminal.Feed(c.output);
        terminal.Feed("\x1b[3;1Hafter");
        DisplayState after;
        terminal.DrawInto(after);
        EXPECT_EQ(after.RowText(3), "after") << c.name;
    }
}

TEST(TerminalEmulator, TypedKeysBecomeTheBytesOfAnXtermKeyboard) {
    struct Case {
        const char* name;
        KeyPress press;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"Enter", {Key::kEnter, 0}, "\r"},
        {"Backspace", {Key::kBackspace, 0}, "\x7f"},
        {"Esc", {Key::kEscape, 0}, "\x1b"},
        {"Up", {Key::kUp, 0}, "\x1b[A"},
        {"Down", {Key::kDown, 0}, "\x1b[B"},
        {"Right", {Key::kRight, 0}, "\x1b[C"},
        {"Left", {Key::kLeft, 0}, "\x1b[D"},
        {"PgUp", {Key::kPageUp, 0}, "\x1b[5~"},
        {"PgDn", {Key::kPageDown, 0}, "\x1b[6~"},
        {"F1", {Key::kF1, 0}, "\x1bOP"},
        {"F5", {Key::kF5, 0}, "\x1b[15~"},
        {"F10", {Key::kF10, 0}, "\x1b[21~"},
        {"AltE",
         {Key::kAltE, 0},
         "\x1b"
         "e"},
        {"a letter", {Key::kCharacter, 'a'}, "a"},
        {"Ctrl+C", {Key::kCharacter, 3}, "\x03"},
        {"Ctrl+D", {Key::kCharacter, 4}, "\x04"},
        {"a PC code above 127 as UTF-8", {Key::kCharacter, static_cast<char>(0x82)}, "é"},
        {"a box line", {Key::kCharacter, static_cast<char>(0xB3)}, "│"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalEmulator terminal;
        terminal.Type(c.press);
        EXPECT_EQ(terminal.TakeInput(), c.bytes);
        EXPECT_EQ(terminal.TakeInput(), "") << "taken once";
    }
}

TEST(TerminalEmulator, FollowsTheProgramsModesAndAnswersItsQueries) {
    TerminalEmulator terminal;
    // Cursor keys in application mode, as full-screen programs ask for.
    terminal.Feed("\x1b[?1h");
    terminal.Type({Key::kUp, 0});
    EXPECT_EQ(terminal.TakeInput(), "\x1bOA");
    // Where the cursor is: the answer goes to the program with the keys.
    terminal.Feed("\x1b[3;7H\x1b[6n");
    terminal.Type({Key::kCharacter, 'q'});
    EXPECT_EQ(terminal.TakeInput(), "\x1b[3;7Rq");
}

}  // namespace
}  // namespace platform
