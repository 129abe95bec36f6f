#include "platform/Files.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool matches;
};

TEST(WildcardMatch, FollowsTheDosRulesForBaseNameAndExtension) {
    const WildcardCase cases[] = {
        // "*" and "*.*" take every name, with or without an extension.
        {"*", "93086AZ.ABC", true},
        {"*", "README", true},
        {"*.*", "93086AZ.ABC", true},
        {"*.*", "README", true},
        {"*.*", "archive.tar.gz", true},
        // Exact names, letter case ignored.
        {"93086AZ.ABC", "93086az.abc", true},
        {"93086AZ.ABC", "93086AZ.ABD", false},
        {"ARCLEN.DAT", "ARCLEN.DATA", false},
        {"ARCLEN", "ARCLEN.DAT", false},
        // Base name and extension are matched separately.
        {"*.ABC", "93086AZ.ABC", true},
        {"*.ABC", "93086AZ.ABCD", false},
        {"*.ABC", "ABC", false},
        {"93086A*.ABC", "93086AZ.ABC", true},
        {"93086A*.ABC", "93086A.ABC", true},
        {"93086A*.ABC", "93086BZ.ABC", false},
        {"A*.B?C", "ALPHA.BXC", true},
        {"A*.B?C", "ALPHA.BC", false},
        {"A*.B?C", "BETA.BXC", false},
        // Characters after a "*" still count: one event's files, not every event's.
        {"*93086A.ABC", "Z93086A.ABC", true},
        {"*93086A.ABC", "Z93087B.ABC", false},
        {"9308*Z.ABC", "93086AZ.ABC", true},
        {"9308*Z.ABC", "93086AN.ABC", false},
        // "?" takes one character, or none at the end of its part.
        {"A?C.TXT", "ABC.TXT", true},
        {"A?C.TXT", "AC.TXT", false},
        {"AB??.T??", "AB.T", true},
        {"AB??.T??", "ABCDE.T", false},
        {"?", "A", true},
        // A pattern ending in "." takes names without an extension only.
        {"*.", "README", true},
        {"*.", "README.TXT", false},
        // A pattern without "." is matched against the whole name.
        {"A*", "ABC.TXT", true},
        {"QDATA??", "QDATA01", true},
        // Nothing matches an empty pattern, and no pattern an empty name.
        {"", "A", false},
        {"*", "", false},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches)
            << "pattern \"" << c.pattern << "\" against name \"" << c.name << "\"";
    }
}

}  // namespace
}  // namespace platform
