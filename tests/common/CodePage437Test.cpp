// The station's texts in UTF-8: the PC's letters, lines and symbols where
// code page 437 has them, ASCII below 0x80.

#include "common/codepage/CodePage437.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CodePage437Test, TextsBecomeTheLettersThePcShowed) {
    struct Case {
        const char* what;
        std::string text;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII as it is", "Demo Station 1", "Demo Station 1"},
        {"letters", "J\x84rvi M\x94nchengladbach \x8e\x99\x9a \xe1",
         "J\u00e4rvi M\u00f6nchengladbach \u00c4\u00d6\u00dc \u00df"},
        {"the first and the last codes", "\x80\xff", "\u00c7\u00a0"},
        {"lines, blocks and Greek", "\xb3\xc4\xc9\xdb\xe3\xea",
         "\u2502\u2500\u2554\u2588\u03c0\u03a9"},
        {"control codes stay control codes", std::string("\x00\x01\x1f\x7f", 4),
         std::string("\x00\x01\x1f\x7f", 4)},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::Utf8FromCodePage437(c.text), c.utf8) << c.what;
    }
}

// Each code from 0x80 is one character that is no ASCII, none twice, so that
// no two texts read alike.
TEST(CodePage437Test, EachUpperCodeIsACharacterOfItsOwn) {
    std::set<std::string> seen;
    for (int code = 0x80; code <= 0xFF; ++code) {
        const std::string character =
            common::Utf8FromCodePage437(std::string(1, static_cast<char>(code)));
        ASSERT_GE(character.size(), 2u) << code;
        ASSERT_LE(character.size(), 3u) << code;
        EXPECT_TRUE(seen.insert(character).second) << code << " repeats " << character;
    }
}

}  // namespace
