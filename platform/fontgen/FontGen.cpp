// Builds the station's 8 by 8 font at build time: reads 8-pixel-high console
// fonts (PSF version 1 or 2, gzip'ed, with a Unicode table, as the Linux
// console uses them) and writes a C++ source with one glyph for each of the
// 256 codes of the PC character set, in code order.
//
//   talo_fontgen OUTPUT.cpp FONT.psf.gz [FONT.psf.gz ...]
//
// Each code stands for one Unicode character (platform/CodePage.cpp); its
// glyph is found, in this order:
//   0. a glyph redrawn here (kRedrawnGlyphs below) for the few characters
//      whose glyphs in the console fonts show another sign;
//   1. that character, in the fonts in the order given;
//   2. a stand-in character of the same shape (kStandIns below), in the fonts
//      in the order given (the right-pointing triangle of code 0x10 is U+25BA,
//      which the console fonts file under U+25B6);
//   3. a glyph drawn here (kDrawnGlyphs below), for the few signs the console
//      fonts lack;
//   4. an outlined box, so that a missing sign shows as missing.
// Every code not found by step 1 is named on standard output, so that the
// build says which glyphs are not the font's own.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace {

using Glyph = std::array<std::uint8_t, 8>;

// Characters drawn with the glyph of another, of the same shape.
constexpr std::pair<char32_t, char32_t> kStandIns[] = {
    {U'\u25BA', U'\u25B6'},  // ► black right-pointing pointer: black right-pointing triangle
    {U'\u25C4', U'\u25C0'},  // ◄ black left-pointing pointer: black left-pointing triangle
};

// Glyphs drawn here for signs of the PC character set that the console fonts
// lack; the leftmost pixel of a row is its high bit.
const std::map<char32_t, Glyph> kDrawnGlyphs = {
    {U'\u20A7', {0xF0, 0xD8, 0xDA, 0xF7, 0xC2, 0xC2, 0xC3, 0x00}},  // ₧ peseta sign: "Pt"
    {U'\u2310', {0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0x00, 0x00}},  // ⌐ reversed not sign
    {U'\u221E', {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},  // ∞ infinity
    {U'\u2229', {0x00, 0x38, 0x6C, 0xC6, 0xC6, 0xC6, 0xC6, 0x00}},  // ∩ intersection
    {U'\u2261', {0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0x00}},  // ≡ identical to
};

// The Greek letters of the PC character set, drawn here although the console
// fonts map them: the 8-pixel VGA fonts of console-setup carry wrong bitmaps
// for them (their alpha shows a sharp s, their capital gamma a box line, their
// pi the sign "≡"), the shifted Greek block of the font they were made from.
const std::map<char32_t, Glyph> kRedrawnGlyphs = {
    {U'\u03B1', {0x00, 0x00, 0x76, 0xDC, 0xC8, 0xDC, 0x76, 0x00}},  // α
    {U'\u0393', {0xFE, 0xC6, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x00}},  // Γ
    {U'\u03C0', {0x00, 0xFE, 0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0x00}},  // π
    {U'\u03A3', {0xFE, 0xC6, 0x60, 0x30, 0x60, 0xC6, 0xFE, 0x00}},  // Σ
    {U'\u03C3', {0x00, 0x00, 0x7E, 0xD8, 0xD8, 0xD8, 0x70, 0x00}},  // σ
    {U'\u03C4', {0x00, 0x76, 0xDC, 0x18, 0x18, 0x18, 0x18, 0x00}},  // τ
    {U'\u03A6', {0xFC, 0x30, 0x78, 0xCC, 0xCC, 0x78, 0x30, 0xFC}},  // Φ
    {U'\u0398', {0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0x6C, 0x38, 0x00}},  // Θ
    {U'\u03A9', {0x38, 0x6C, 0xC6, 0xC6, 0x6C, 0x6C, 0xEE, 0x00}},  // Ω
    {U'\u03B4', {0x38, 0x60, 0x30, 0x7C, 0xCC, 0xCC, 0x78, 0x00}},  // δ
    {U'\u03C6', {0x06, 0x0C, 0x7E, 0xDB, 0xDB, 0x7E, 0x60, 0xC0}},  // φ
    {U'\u03B5', {0x3C, 0x60, 0xC0, 0xFC, 0xC0, 0x60, 0x3C, 0x00}},  // ε
};

constexpr Glyph kBox = {0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00};

struct ConsoleFont {
    std::string name;  // the file name, for the build messages
    std::vector<Glyph> glyphs;
    std::map<char32_t, std::size_t> glyphOf;  // Unicode character: glyph index
};

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "talo_fontgen: " << message << '\n';
    std::exit(1);
}

std::string ReadGzip(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file)
        Fail("cannot open the font " + path + " (install console-setup-linux: scripts/setup)");
    std::string data;
    char buffer[16384];
    for (;;) {
        const int read = gzread(file, buffer, sizeof buffer);
        if (read < 0) {
            gzclose(file);
            Fail("the font " + path + " is not a readable gzip file");
        }
        if (read == 0) break;
        data.append(buffer, static_cast<std::size_t>(read));
    }
    gzclose(file);
    return data;
}

std::uint32_t Little(const std::string& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<std::uint8_t>(data[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Decodes one UTF-8 character at `at`, moving past it; nullopt when malformed.
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at++]);
    int more = 0;
    char32_t value = 0;
    if (lead < 0x80) return lead;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        value = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        value = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        value = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    for (int i = 0; i < more; ++i, ++at) {
        if (at >= text.size()) return std::nullopt;
        const auto next = static_cast<std::uint8_t>(text[at]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = value << 6 | (next & 0x3Fu);
    }
    return value;
}

// Reads a PSF font of 8 by 8 glyphs with its Unicode table. Only a table entry
// of one character maps that character; sequences (a character with
// combining marks) are skipped.
ConsoleFont ReadFont(const std::string& path) {
    const std::string data = ReadGzip(path);
    ConsoleFont font;
    font.name = path.substr(path.find_last_of('/') + 1);
    std::size_t glyphCount = 0, glyphBytes = 0, glyphsAt = 0, width = 8, height = 0;
    bool unicode = false, psf2 = false;
    if (data.size() >= 4 && Little(data, 0, 2) == 0x0436) {
        // PSF 1: magic, mode (bit 0: 512 glyphs, bit 1: Unicode table), bytes a glyph.
        const auto mode = static_cast<std::uint8_t>(data[2]);
        glyphCount = (mode & 0x01) ? 512 : 256;
        unicode = (mode & 0x06) != 0;
        glyphBytes = height = static_cast<std::uint8_t>(data[3]);
        glyphsAt = 4;
    } else if (data.size() >= 32 && Little(data, 0, 4) == 0x864AB572) {
        // PSF 2: magic, version, header size, flags (bit 0: Unicode table),
        // glyph count, bytes a glyph, height, width.
        psf2 = true;
        glyphsAt = Little(data, 8, 4);
        unicode = (Little(data, 12, 4) & 1) != 0;
        glyphCount = Little(data, 16, 4);
        glyphBytes = Little(data, 20, 4);
        height = Little(data, 24, 4);
        width = Little(data, 28, 4);
    } else {
        Fail("the font " + path + " is not a PSF console font");
    }
    if (width != 8 || height != 8 || glyphBytes != 8) {
        Fail("the font " + path + " has glyphs of " + std::to_string(width) + " by " +
             std::to_string(height) + " pixels; the station needs 8 by 8 (a VGA8 font)");
    }
    if (!unicode) Fail("the font " + path + " has no Unicode table to find the characters by");
    const std::size_t tableAt = glyphsAt + glyphCount * glyphBytes;
    if (data.size() < tableAt) Fail("the font " + path + " is cut short");
    for (std::size_t g = 0; g < glyphCount; ++g) {
        Glyph glyph{};
        for (std::size_t row = 0; row < 8; ++row) {
            glyph[row] = static_cast<std::uint8_t>(data[glyphsAt + g * glyphBytes + row]);
        }
        font.glyphs.push_back(glyph);
    }
    // The table: for each glyph its characters, then (PSF 1) 0xFFFE or (PSF 2)
    // 0xFE before its sequences, ended by 0xFFFF or 0xFF.
    std::size_t at = tableAt;
    for (std::size_t g = 0; g < glyphCount && at < data.size(); ++g) {
        bool inSequences = false;
        if (psf2) {
            std::string_view text(data);
            while (at < data.size() && static_cast<std::uint8_t>(data[at]) != 0xFF) {
                if (static_cast<std::uint8_t>(data[at]) == 0xFE) {
                    inSequences = true;
                    ++at;
                    continue;
                }
                const auto character = NextUtf8(text, at);
                if (character && !inSequences) font.glyphOf.emplace(*character, g);
            }
            ++at;
        } else {
            while (at + 1 < data.size() && Little(data, at, 2) != 0xFFFF) {
                const std::uint32_t value = Little(data, at, 2);
                at += 2;
                if (value == 0xFFFE) inSequences = true;
                if (!inSequences) font.glyphOf.emplace(static_cast<char32_t>(value), g);
            }
            at += 2;
        }
    }
    return font;
}

std::optional<Glyph> FindInFonts(const std::vector<ConsoleFont>& fonts, char32_t character,
                                 std::string* from) {
    for (const ConsoleFont& font : fonts) {
        const auto found = font.glyphOf.find(character);
        if (found == font.glyphOf.end()) continue;
        if (from) *from = font.name;
        return font.glyphs[found->second];
    }
    return std::nullopt;
}

std::string Hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string CodePoint(char32_t character) {
    char text[12];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) Fail("usage: talo_fontgen OUTPUT.cpp FONT.psf.gz [FONT.psf.gz ...]");
    std::vector<ConsoleFont> fonts;
    for (int i = 2; i < argc; ++i) fonts.push_back(ReadFont(argv[i]));

    std::array<Glyph, 256> glyphs{};
    std::ostringstream notes;
    for (unsigned code = 0; code < 256; ++code) {
        const std::string_view text = platform::CodePageCharacter(static_cast<std::uint8_t>(code));
        std::size_t at = 0;
        const auto character = NextUtf8(text, at);
        if (!character || at != text.size()) Fail("code " + Hex(code) + " is not one character");
        const std::string what =
            Hex(code) + " " + std::string(text) + " (" + CodePoint(*character) + ")";
        if (const auto redrawn = kRedrawnGlyphs.find(*character); redrawn != kRedrawnGlyphs.end()) {
            glyphs[code] = redrawn->second;
            notes << "  " << what << ": wrong in the fonts, drawn by talo_fontgen\n";
            continue;
        }
        std::string from;
        if (auto glyph = FindInFonts(fonts, *character, nullptr)) {
            glyphs[code] = *glyph;
            continue;
        }
        bool found = false;
        for (const auto& [original, standIn] : kStandIns) {
            if (original != *character) continue;
            if (auto glyph = FindInFonts(fonts, standIn, &from)) {
                glyphs[code] = *glyph;
                notes << "  " << what << ": the glyph of " << CodePoint(standIn) << " in " << from
                      << "\n";
                found = true;
                break;
            }
        }
        if (found) continue;
        if (const auto drawn = kDrawnGlyphs.find(*character); drawn != kDrawnGlyphs.end()) {
            glyphs[code] = drawn->second;
            notes << "  " << what << ": not in the fonts, drawn by talo_fontgen\n";
            continue;
        }
        glyphs[code] = kBox;
        notes << "  " << what << ": not in the fonts, shown as a box\n";
    }
    if (!notes.str().empty()) {
        std::cout << "talo_fontgen: glyphs not taken from the fonts as they are:\n" << notes.str();
    }

    std::ostringstream out;
    out << "// Generated by talo_fontgen from";
    for (const ConsoleFont& font : fonts) out << ' ' << font.name;
    out << "; do not edit.\n"
           "#include \"platform/FontData.h\"\n\n"
           "namespace platform {\n\n"
           "const std::array<Glyph, 256> kCodePageGlyphs = {{\n";
    for (unsigned code = 0; code < 256; ++code) {
        out << "    {";
        for (std::size_t row = 0; row < 8; ++row) {
            out << (row ? ", " : "") << Hex(glyphs[code][row]);
        }
        out << "},  // " << Hex(code) << '\n';
    }
    out << "}};\n\n}  // namespace platform\n";

    // Written beside and renamed, so that a broken-off build leaves no half file.
    const std::string output = argv[1];
    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) Fail("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) Fail("cannot write " + output);
    return 0;
}
