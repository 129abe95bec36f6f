#pragma once
// The key script of a headless run (TALO_KEYS): one item per line, "#" starts
// a comment.
//   wait SECONDS   the next keys come this many seconds later (as the clock runs);
//                  a number from 0 to 2678400 (31 days)
//   key NAME       one key (F1..F10, Up, Down, Left, Right, PgUp, PgDn, AltE,
//                  Enter, Esc, Backspace, Space, Ctrl+A..Ctrl+Z for the control
//                  characters 1 to 26, or one character)
//   type TEXT      the characters of TEXT, then Enter (TEXT may be empty)
//   screen NAME    the screen as it is then is dumped to the screen dump's
//                  path + "." + NAME (letters, digits, "-" and "_"), a
//                  graphics screen with its picture beside it (+ ".png");
//                  needs TALO_SCREEN_DUMP

#include <string>
#include <string_view>
#include <vector>

#include "platform/Keyboard.h"

namespace platform {

struct KeyScriptItem {
    double waitSeconds = 0;       // a wait item when keys and screenName are empty
    std::vector<KeyPress> keys;   // a key or type item
    std::string screenName = {};  // a screen item
};

// Parses the script text; raises std::invalid_argument naming `origin` and the
// line of a bad item.
std::vector<KeyScriptItem> ParseKeyScript(std::string_view text, std::string_view origin);

}  // namespace platform
