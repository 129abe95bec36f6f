// Fuzz target: the output of a program run from the station (F5, F8, F9),
// read by the terminal emulator and drawn into the text grid, with keys typed
// between the pieces.
//
// The input is split at every 0xFF byte into pieces of output; after each
// piece the next input byte types a key. Properties: the grid's cursor stays
// on the screen, every row of the grid reads back as 80 cells, and nothing
// escapes but what the emulator may raise (nothing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/DisplayState.h"
#include "platform/Keyboard.h"
#include "platform/TerminalEmulator.h"

namespace {

constexpr platform::Key kKeys[] = {
    platform::Key::kCharacter, platform::Key::kEnter,    platform::Key::kBackspace,
    platform::Key::kEscape,    platform::Key::kF1,       platform::Key::kF10,
    platform::Key::kUp,        platform::Key::kPageDown, platform::Key::kAltE,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::TerminalEmulator terminal;
    platform::DisplayState screen;
    while (!input.empty()) {
        const std::size_t end = input.find('\xFF');
        terminal.Feed(input.substr(0, end));
        terminal.DrawInto(screen);
        if (screen.CursorRow() < 1 || screen.CursorRow() > platform::DisplayState::kRows ||
            screen.CursorColumn() < 1 || screen.CursorColumn() > platform::DisplayState::kColumns) {
            talo_fuzz::PropertyFailed("the cursor left the screen");
        }
        if (end == std::string_view::npos || end + 1 >= input.size()) break;
        const auto key = static_cast<std::uint8_t>(input[end + 1]);
        terminal.Type({kKeys[key % std::size(kKeys)], static_cast<char>(key)});
        (void)terminal.TakeInput();
        input.remove_prefix(end + 2);
    }
    for (int row = 1; row <= platform::DisplayState::kRows; ++row) {
        if (screen.RowCodes(row).size() != platform::DisplayState::kColumns) {
            talo_fuzz::PropertyFailed("a row of the grid is not 80 cells");
        }
    }
    return 0;
}
