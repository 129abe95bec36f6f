/*
 * Compares what a run wrote with a stored fixture, or rewrites the fixture from it when the
 * environment asks for that. The whole strings are compared first; only when they differ is the
 * first differing byte found and turned into a line or a word number for the report. Nothing is
 * kept between calls: the environment and the fixture are read again each time.
 */
#include "Golden.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "EventFileWords.h"
#include "TemporaryFolder.h"

namespace e2e {

namespace {

const std::filesystem::path kGoldenFolder = TALO_GOLDEN_DIR;

// Only the exact value "1" turns rewriting on; unset, empty or "true" still compares.
bool Updating() {
    const char* update = std::getenv("TALO_UPDATE_GOLDEN");
    return update != nullptr && std::string_view(update) == "1";
}

// The line (from 1) holding byte `at`, and the text of that line.
std::pair<int, std::string> LineAt(const std::string& text, std::size_t at) {
    const std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const auto line = static_cast<int>(std::count(text.begin(), text.begin() + start, '\n')) + 1;
    // `at` equals the size when this text ended first; its line is then reported as empty.
    return {line, at < text.size() ? text.substr(start, end - start) : std::string()};
}

}  // namespace

std::string ReadGolden(const std::string& name) {
    return test_support::ReadFile(kGoldenFolder / name);
}

::testing::AssertionResult MatchesGolden(const std::string& name, const std::string& actual,
                                         GoldenKind kind) {
    const std::filesystem::path file = kGoldenFolder / name;
    if (Updating()) {
        std::filesystem::create_directories(file.parent_path());
        test_support::WriteFile(file, actual);
        std::cout << "rewrote the golden file " << file.string() << "\n";
        return ::testing::AssertionSuccess();
    }
    // Checked after the rewriting branch, so that a new fixture can be made at all.
    if (!std::filesystem::exists(file)) {
        return ::testing::AssertionFailure()
               << "the golden file " << file.string()
               << " is missing; run the test with TALO_UPDATE_GOLDEN=1 to make it";
    }
    const std::string expected = test_support::ReadFile(file);
    if (actual == expected) return ::testing::AssertionSuccess();
    // The four-iterator form stops at the shorter string's end, so `at` is never past either size.
    const auto mismatch =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
    std::ostringstream where;
    if (kind == GoldenKind::kText) {
        const auto [expectedLine, expectedText] = LineAt(expected, at);
        const auto [actualLine, actualText] = LineAt(actual, at);
        where << "line " << expectedLine << "\n  golden:   \"" << expectedText
              << "\"\n  this run: \"" << actualText << "\"";
    } else if (at < test_support::kEventFilePrefixBytes) {
        where << "the 7-byte prefix";
    } else {
        // Two bytes make a word: bytes 31 and 32 both give word 12.
        const std::size_t word = (at - test_support::kEventFilePrefixBytes) / 2;
        const std::vector<std::int16_t> expectedWords = test_support::EventFileWords(expected);
        const std::vector<std::int16_t> actualWords = test_support::EventFileWords(actual);
        where << "word " << word << ": golden "
              << (word < expectedWords.size() ? std::to_string(expectedWords[word]) : "none")
              << ", this run "
              << (word < actualWords.size() ? std::to_string(actualWords[word]) : "none");
    }
    return ::testing::AssertionFailure()
           << name << " differs from its golden file " << file.string() << " at byte " << at << " ("
           << expected.size() << " bytes expected, " << actual.size() << " written), in "
           << where.str()
           << "\nIf the change is meant, rerun with TALO_UPDATE_GOLDEN=1 and check the "
              "new fixture before committing it.";
}

}  // namespace e2e
