#include "platform/TerminalEmulator.h"

#include <vterm.h>
#include <wchar.h>

#include <locale.h>
#include <clocale>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/CodePage.h"
#include "platform/DisplayState.h"

namespace platform {

namespace {

constexpr std::uint8_t kUnknownCharacter = '?';
// The emulator keeps 16 parameters of a control sequence; real ones have a few.
constexpr int kMostSeparators = 12;
constexpr char kCancel = 0x18;      // CAN: cancels a control sequence under way
constexpr char kSubstitute = 0x1A;  // SUB: so does this one
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// UTF-8 of one Unicode character.
std::string Utf8(std::uint32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// The code of the PC character set shown for a cell's character.
std::uint8_t CodeOfCell(std::uint32_t c) {
    if (c == 0) return ' ';
    if (c >= 32 && c < 127) return static_cast<std::uint8_t>(c);
    return CodeOfCharacter(Utf8(c)).value_or(kUnknownCharacter);
}

// The terminal's key for a key of the station's keyboard; VTERM_KEY_NONE
// for a character.
VTermKey TerminalKey(Key key) {
    switch (key) {
        case Key::kEnter:
            return VTERM_KEY_ENTER;
        case Key::kBackspace:
            return VTERM_KEY_BACKSPACE;
        case Key::kEscape:
            return VTERM_KEY_ESCAPE;
        case Key::kUp:
            return VTERM_KEY_UP;
        case Key::kDown:
            return VTERM_KEY_DOWN;
        case Key::kLeft:
            return VTERM_KEY_LEFT;
        case Key::kRight:
            return VTERM_KEY_RIGHT;
        case Key::kPageUp:
            return VTERM_KEY_PAGEUP;
        case Key::kPageDown:
            return VTERM_KEY_PAGEDOWN;
        case Key::kF1:
        case Key::kF2:
        case Key::kF3:
        case Key::kF4:
        case Key::kF5:
        case Key::kF6:
        case Key::kF7:
        case Key::kF8:
        case Key::kF9:
        case Key::kF10:
            return static_cast<VTermKey>(
                VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(Key::kF1)));
        case Key::kCharacter:
        case Key::kAltE:
            break;
    }
    return VTERM_KEY_NONE;
}

// Whether a character takes no cell of its own (a combining mark, a
// zero-width space or joiner): the grid shows one character a cell, so such
// a character shows nothing, and the emulator repeats one that stands alone
// for ever. Asked of the C library in the UTF-8 locale every Linux has.
bool TakesNoCell(std::uint32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) return false;
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    return width == 0;
}

}  // namespace

TerminalEmulator::TerminalEmulator() : terminal_(vterm_new(kRows, kColumns)) {
    if (terminal_ == nullptr) throw std::runtime_error("cannot make a terminal emulator");
    vterm_set_utf8(terminal_, 1);
    vterm_output_set_callback(terminal_, &TerminalEmulator::OnOutput, this);
    VTermScreen* screen = vterm_obtain_screen(terminal_);
    vterm_screen_enable_altscreen(screen, 1);
    // Should a repeat reach the emulator after all: before any character was
    // printed it would repeat for ever, so one blank is printed first.
    vterm_screen_reset(screen, 1);
    vterm_input_write(terminal_, " ", 1);
    vterm_screen_reset(screen, 1);
}

TerminalEmulator::~TerminalEmulator() {
    vterm_free(terminal_);
}

void TerminalEmulator::OnOutput(const char* bytes, std::size_t length, void* self) {
    static_cast<TerminalEmulator*>(self)->input_.append(bytes, length);
}

void TerminalEmulator::Show(const DisplayState& screen) {
    // Each row written from its first column, its codes as their characters
    // (no control character among them), then the cursor put in place.
    std::string text = "\x1b[2J";
    for (int row = 1; row <= kRows; ++row) {
        text += "\x1b[" + std::to_string(row) + ";1H";
        for (const char code : screen.RowCodes(row)) {
            text += CodePageCharacter(static_cast<std::uint8_t>(code));
        }
    }
    text += "\x1b[" + std::to_string(screen.CursorRow()) + ";" +
            std::to_string(screen.CursorColumn()) + "H";
    Feed(text);
}

void TerminalEmulator::Feed(std::string_view output) {
    // The emulator fails on some output no program should send, so what it
    // is given is made sound first. UTF-8 is decoded here and passed on only
    // as whole, valid characters (a broken or overlong one becomes U+FFFD),
    // never with a control inside a character; the C1 controls written as
    // characters (U+0080 to U+009F, which no program of today sends) are
    // dropped. The control sequences are then followed (PassUnit).
    std::string passed;
    passed.reserve(output.size() + 4);
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        if (!character_.empty()) {
            if ((byte & 0xC0) == 0x80) {
                character_ += c;
                if (character_.size() == characterLength_) PassCharacter(passed);
                continue;
            }
            PassUnit(kReplacement, passed);  // cut short
            character_.clear();
        }
        if (byte < 0x80) {
            PassUnit(std::string_view(&c, 1), passed);
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            character_.assign(1, c);
            characterLength_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        } else {
            PassUnit(kReplacement, passed);  // no first byte of a character
        }
    }
    if (!passed.empty()) vterm_input_write(terminal_, passed.data(), passed.size());
}

void TerminalEmulator::PassCharacter(std::string& passed) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character_[i]); };
    std::uint32_t c = byte(0) & (0x7F >> characterLength_);
    for (std::size_t i = 1; i < character_.size(); ++i) c = (c << 6) | (byte(i) & 0x3F);
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid =
        c >= kShortest[characterLength_] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    const std::string character = std::move(character_);
    character_.clear();
    if (!valid) {
        PassUnit(kReplacement, passed);
    } else if (!(c >= 0x80 && c <= 0x9F) && !TakesNoCell(c)) {
        PassUnit(character, passed);
    }
}

void TerminalEmulator::PassUnit(std::string_view unit, std::string& passed) {
    // A control sequence (ESC "[", parameters, one final byte) is followed as
    // the emulator follows it, for two of its faults:
    // - it keeps a fixed table of parameters and would write past it: before
    //   a sequence has more separators (";", ":") than a real one, a CAN is
    //   slipped in, which cancels the sequence (and is nothing in text);
    // - it repeats (CSI n b) the last character for ever when that character
    //   takes no cell, and past the row with a wide one and sub-parameters:
    //   the repeat is done here instead, at most a screenful, and the
    //   emulator never sees a sequence that ends in "b".
    const auto byte = static_cast<unsigned char>(unit.front());
    const bool single = unit.size() == 1;
    // The separators are counted from the last byte that ends or cancels any
    // sequence, whatever this tracking makes of the bytes between.
    if (single && (byte == ';' || byte == ':')) {
        if (++separators_ >= kMostSeparators) {
            passed += kCancel;
            separators_ = 0;
            sequence_ = SequenceState::kText;  // the separator is text now
            passed += unit;
            return;
        }
    } else if (single && ((byte >= 0x40 && byte <= 0x7E) || byte == 0x1B || byte == kCancel ||
                          byte == kSubstitute)) {
        separators_ = 0;
    }
    switch (sequence_) {
        case SequenceState::kText:
            if (single && byte == 0x1B) {
                sequence_ = SequenceState::kEscape;
            } else if (!single || (byte >= 0x20 && byte < 0x7F)) {
                lastCharacter_ = unit;
            }
            break;
        case SequenceState::kEscape:
            // The emulator goes on with the escape over intermediates
            // (0x20 to 0x2F), a character, a control or a DEL between, and
            // takes a "[" after them as the start of a control sequence.
            if (single && byte == '[') {
                sequence_ = SequenceState::kControl;
                repeatCount_ = 0;
                onlyDigits_ = true;
            } else if (single &&
                       ((byte >= 0x30 && byte < 0x7F) || byte == kCancel || byte == kSubstitute)) {
                sequence_ = SequenceState::kText;
            }
            break;
        case SequenceState::kControl:
            if (!single) break;
            if (byte == 0x1B) {
                sequence_ = SequenceState::kEscape;
            } else if (byte == kCancel || byte == kSubstitute) {
                sequence_ = SequenceState::kText;
            } else if (byte == ';' || byte == ':') {
                onlyDigits_ = false;
            } else if (byte >= '0' && byte <= '9') {
                repeatCount_ = std::min(repeatCount_ * 10 + (byte - '0'), kRows * kColumns);
            } else if (byte >= 0x20 && byte <= 0x3F) {
                onlyDigits_ = false;
            } else if (byte >= 0x40 && byte <= 0x7E) {
                sequence_ = SequenceState::kText;
                if (byte == 'b') {
                    // The repeat: the sequence so far is cancelled, the
                    // character written again; any other sequence ending in
                    // "b" (sub-parameters, private marks) is dropped.
                    passed += kCancel;
                    if (!onlyDigits_) return;
                    for (int i = 0; i < std::max(repeatCount_, 1); ++i) passed += lastCharacter_;
                    return;
                }
            }
            break;
    }
    passed += unit;
}

void TerminalEmulator::Type(const KeyPress& press) {
    if (press.key == Key::kAltE) {
        vterm_keyboard_unichar(terminal_, 'e', VTERM_MOD_ALT);
        return;
    }
    if (press.key != Key::kCharacter) {
        vterm_keyboard_key(terminal_, TerminalKey(press.key), VTERM_MOD_NONE);
        return;
    }
    const auto code = static_cast<std::uint8_t>(press.character);
    if (code < 32 || code == 127) {
        input_ += press.character;  // a control character goes as it is
        return;
    }
    input_ += code < 128 ? std::string(1, press.character) : std::string(CodePageCharacter(code));
}

std::string TerminalEmulator::TakeInput() {
    std::string input;
    input.swap(input_);
    return input;
}

void TerminalEmulator::DrawInto(DisplayState& screen) const {
    VTermScreen* terminalScreen = vterm_obtain_screen(terminal_);
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(terminalScreen, VTermPos{row, column}, &cell);
            screen.SetCell(row + 1, column + 1, CodeOfCell(cell.chars[0]));
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_), &cursor);
    screen.Locate(cursor.row + 1, cursor.col + 1);
}

}  // namespace platform
