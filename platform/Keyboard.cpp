/*
 * Translates keys between their script names, their codes and their trap numbers, and sorts each
 * press into one of two places. A press whose trap is on only sets a bit in the pending set; any
 * other press joins the end of the buffer, from which TakeKey serves the oldest first.
 */
#include "platform/Keyboard.h"

#include <array>
#include <utility>

namespace platform {

namespace {

struct NamedKey {
    std::string_view name;
    Key key;
};

// Names match exactly, upper and lower case included. Space is listed because the script parser
// trims blanks, so a blank could not be written as itself.
constexpr std::array kNamedKeys = {
    NamedKey{"F1", Key::kF1},           NamedKey{"F2", Key::kF2},
    NamedKey{"F3", Key::kF3},           NamedKey{"F4", Key::kF4},
    NamedKey{"F5", Key::kF5},           NamedKey{"F6", Key::kF6},
    NamedKey{"F7", Key::kF7},           NamedKey{"F8", Key::kF8},
    NamedKey{"F9", Key::kF9},           NamedKey{"F10", Key::kF10},
    NamedKey{"Up", Key::kUp},           NamedKey{"Down", Key::kDown},
    NamedKey{"Left", Key::kLeft},       NamedKey{"Right", Key::kRight},
    NamedKey{"PgUp", Key::kPageUp},     NamedKey{"PgDn", Key::kPageDown},
    NamedKey{"AltE", Key::kAltE},       NamedKey{"Enter", Key::kEnter},
    NamedKey{"Esc", Key::kEscape},      NamedKey{"Backspace", Key::kBackspace},
    NamedKey{"Space", Key::kCharacter},
};

}  // namespace

std::optional<KeyPress> KeyFromName(std::string_view name) {
    for (const auto& named : kNamedKeys) {
        if (named.name == name)
            return KeyPress{named.key, named.key == Key::kCharacter ? ' ' : '\0'};
    }
    // The size counts bytes, so a character written as several bytes is not accepted here.
    if (name.size() == 1) return KeyPress{Key::kCharacter, name[0]};
    // The letter's place in the alphabet is the code: "Ctrl+C" and "Ctrl+c" both give 3.
    if (name.size() == 6 && name.starts_with("Ctrl+")) {
        const char letter = name[5];
        if (letter >= 'A' && letter <= 'Z')
            return KeyPress{Key::kCharacter, char(letter - 'A' + 1)};
        if (letter >= 'a' && letter <= 'z')
            return KeyPress{Key::kCharacter, char(letter - 'a' + 1)};
    }
    return std::nullopt;
}

// The two enums number their keys differently, so each pair is spelled out and a cast would not
// do. Left and Right have no trap and fall to the default, as do characters, Enter, Backspace and
// Esc.
std::optional<TrapKey> TrapKeyOf(Key key) {
    switch (key) {
        case Key::kF1:
            return TrapKey::kF1;
        case Key::kF2:
            return TrapKey::kF2;
        case Key::kF3:
            return TrapKey::kF3;
        case Key::kF4:
            return TrapKey::kF4;
        case Key::kF5:
            return TrapKey::kF5;
        case Key::kF6:
            return TrapKey::kF6;
        case Key::kF7:
            return TrapKey::kF7;
        case Key::kF8:
            return TrapKey::kF8;
        case Key::kF9:
            return TrapKey::kF9;
        case Key::kF10:
            return TrapKey::kF10;
        case Key::kUp:
            return TrapKey::kUp;
        case Key::kDown:
            return TrapKey::kDown;
        case Key::kPageUp:
            return TrapKey::kPageUp;
        case Key::kPageDown:
            return TrapKey::kPageDown;
        case Key::kAltE:
            return TrapKey::kAltE;
        default:
            return std::nullopt;
    }
}

void Keyboard::Press(KeyPress press) {
    if (auto trap = TrapKeyOf(press.key); trap && TrapOn(*trap)) {
        // The trap is looked at when the key is pressed: a key already in the buffer stays there
        // if its trap is switched on later. Pending events need no room, so a full buffer does not
        // lose them.
        pending_.set(Index(*trap));
        return;
    }
    // A full type-ahead buffer drops the key, as the PC did (with a beep we leave out).
    if (buffer_.size() < kBufferSize) buffer_.push_back(press);
}

std::optional<KeyPress> Keyboard::TakeKey() {
    if (buffer_.empty()) return std::nullopt;
    KeyPress press = buffer_.front();
    buffer_.pop_front();
    return press;
}

}  // namespace platform
