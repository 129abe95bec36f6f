/*
 * Translates between one-byte screen codes and UTF-8 text through a single table indexed by code.
 * One direction is a direct lookup; the other answers printable ASCII by its byte value and
 * searches the table for the rest. Codes 0 and 255 both show as a space, so they do not survive a
 * round trip: each comes back as 32.
 */
#include "platform/CodePage.h"

namespace platform {

namespace {

// The PC character set (code page 437) in UTF-8, so that a dump or a terminal
// shows what the PC screen showed.
constexpr std::string_view kCodePage[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  "►",  "◄", "↕",
    "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼", " ", "!", "\"", "#",  "$", "%",
    "&", "'", "(", ")", "*", "+", ",", "-", ".", "/", "0", "1", "2", "3", "4", "5",  "6",  "7", "8",
    "9", ":", ";", "<", "=", ">", "?", "@", "A", "B", "C", "D", "E", "F", "G", "H",  "I",  "J", "K",
    "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[",  "\\", "]", "^",
    "_", "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n",  "o",  "p", "q",
    "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂", "Ç", "ü",  "é",  "â", "ä",
    "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ", "ô", "ö",  "ò",  "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  "¿",  "⌐", "¬",
    "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║",  "╗",  "╝", "╜",
    "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═",  "╬",  "╧", "╨",
    "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀", "α",  "ß",  "Γ", "π",
    "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±", "≥", "≤",  "⌠",  "⌡", "÷",
    "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

}  // namespace

std::string_view CodePageCharacter(std::uint8_t code) {
    return kCodePage[code];
}

// An empty string matches no entry and gives nothing. The one-byte case needs no search, as the
// table's characters beyond ASCII take two or more bytes in UTF-8.
std::optional<std::uint8_t> CodeOfCharacter(std::string_view character) {
    if (character.size() == 1) {
        const auto c = static_cast<unsigned char>(character[0]);
        // Bytes 10 and 127 give nothing here although both codes have a symbol: only the symbol's
        // own text finds them, as "◙" gives 10.
        if (c >= 32 && c < 127) return c;
        return std::nullopt;
    }
    // The counter is an int, since a std::uint8_t never reaches 256 and the loop would not end.
    for (int code = 128; code < 256; ++code) {
        if (kCodePage[code] == character) return static_cast<std::uint8_t>(code);
    }
    for (int code = 1; code < 32; ++code) {
        if (kCodePage[code] == character) return static_cast<std::uint8_t>(code);
    }
    if (kCodePage[127] == character) return std::uint8_t{127};
    return std::nullopt;
}

}  // namespace platform
