/*
 * Checks the text helpers for replacing, splitting, upper-casing and joining, mostly with tables
 * of inputs and expected results. The cases concentrate on the edges: inserted text that contains
 * the search text, runs of delimiters, more words than slots, and blank lines.
 */
#include "talo/services/TextHelpers.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talo::startup {
namespace {

struct ReplaceCase {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
};

TEST(ReplaceAllTest, ReplacesEveryOccurrenceWithoutSearchingTheInsertedText) {
    // The scan goes on after the inserted text. In "....", each of the two pairs becomes one dot,
    // giving ".."; searching the result again would shrink it to a single dot.
    const ReplaceCase cases[] = {
        {"YY-JJJ.III", ".", ".*.", "YY-JJJ.*.III"},
        {"A.B.C", ".", ".*.", "A.*.B.*.C"},  // two dots, no loop on the inserted ones
        {"aaa", "a", "aa", "aaaaaa"},        // replacement containing the search text
        {"(YY)-JJJ", "(", "*", "*YY)-JJJ"},
        {"abcabc", "bc", "", "aa"},  // removal
        {"no match", "x", "y", "no match"},
        {"", ".", "*", ""},
        {"....", "..", ".", ".."},  // adjacent occurrences, left to right
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(services::ReplaceAll(c.text, c.search, c.replacement), c.expected)
            << "ReplaceAll(\"" << c.text << "\", \"" << c.search << "\", \"" << c.replacement
            << "\")";
    }
}

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
    // The index of the last word stored, one less than their number, and so -1 when there are
    // none.
    int lastIndex;
};

TEST(SplitWordsTest, SplitsAtAnyDelimiterAndReturnsTheLastIndex) {
    const SplitCase cases[] = {
        // The default pattern after its dot became ".*.", at the building-block delimiters.
        {"YY-JJJ-H-M-O.*.III", {"YY", "JJJ", "H", "M", "O", "*", "III"}, 6},
        {"YYMMDDHH.*.III", {"YYMMDDHH", "*", "III"}, 2},
        {"--YY//JJJ++", {"YY", "JJJ"}, 1},  // runs of delimiters count as one
        {"", {}, -1},
        {"---", {}, -1},
        {"A", {"A"}, 0},
    };
    for (const SplitCase& c : cases) {
        std::array<std::string, 21> words;
        // Old content shows whether SplitWords also empties the slots it does not use.
        words.fill("stale");
        const int last = services::SplitWords(c.text, "/-+.", words);
        EXPECT_EQ(last, c.lastIndex) << c.text;
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string expected = i < c.words.size() ? c.words[i] : "";
            EXPECT_EQ(words[i], expected) << c.text << " slot " << i;
        }
    }
}

TEST(SplitWordsTest, DropsWordsBeyondTheLastSlot) {
    std::array<std::string, 3> words;
    // The result is the last slot filled, not the last word found: five words in three slots give
    // 2, and D and E are lost.
    EXPECT_EQ(services::SplitWords("A-B-C-D-E", "-", words), 2);
    EXPECT_EQ(words[0], "A");
    EXPECT_EQ(words[2], "C");
}

TEST(UpperCaseTest, TurnsOnlyTheLettersAToZ) {
    // The byte E9 lies outside a to z and stays as it is, while the z after it is converted.
    EXPECT_EQ(services::UpperCase("random Mode 1\xe9z"), "RANDOM MODE 1\xe9Z");
}

TEST(OneLineTest, JoinsTheScreenLinesAsSentences) {
    const struct {
        std::vector<std::string> lines;
        const char* expected;
    } cases[] = {
        {{"Temporary buffer size cannot be less than 1"},
         "Temporary buffer size cannot be less than 1"},
        {{"File name pattern \"YYMMDDHHTT\" has too many building block characters",
          "Filename must be <= 8 characters, extension <= 3."},
         "File name pattern \"YYMMDDHHTT\" has too many building block characters. Filename "
         "must be <= 8 characters, extension <= 3."},
        {{"", "  indented:  ", "", "next  "}, "indented: next"},  // blanks trimmed, stops kept
        {{"Done!", "Why?", "end"}, "Done! Why? end"},
        {{"", "   "}, ""},
    };
    // A stop is added only between lines and only where a line has no closing mark of its own.
    // "Done!" and "Why?" therefore stay as they are, and the last line gets nothing.
    for (const auto& c : cases) EXPECT_EQ(services::OneLine(c.lines), c.expected);
}

}  // namespace
}  // namespace talo::startup
