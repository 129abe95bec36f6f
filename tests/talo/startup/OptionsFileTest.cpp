/*
 * Checks how lines of the options file are split into keyword, equals sign and value, how entries
 * are placed on the screen listing and which ones it hides, and whether the generated skeleton
 * file can be read back. The skeleton test joins the parts: each generated line goes through
 * SplitEntryLine and then ApplyOption, and the keyword table must end up complete.
 */
#include "talo/startup/OptionsFile.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "talo/startup/OptionValues.h"

namespace talo::startup {
namespace {

struct SplitCase {
    const char* line;
    EntryFields fields;
};

TEST(SplitEntryLineTest, SplitsKeywordEqualsAndValue) {
    const SplitCase cases[] = {
        {"StationName = Demo", {"StationName", "=", "Demo"}},
        {"   StationName   =   Demo", {"StationName", "=", "Demo"}},
        // A single blank inside the value belongs to it; two blanks end it.
        {"StationName = Demo Station", {"StationName", "=", "Demo Station"}},
        {"StationName = Demo  Station", {"StationName", "=", "Demo"}},
        {"SavePath = QUAKES\\  folder for the files", {"SavePath", "=", "QUAKES\\"}},
        {"StationName = Demo ", {"StationName", "=", "Demo "}},  // one final blank kept
        {"StationName =", {"StationName", "=", ""}},
        {"StationName = ", {"StationName", "=", ""}},
        {"OperatingMode=File", {"OperatingMode=File", "", ""}},  // blanks are required
        {"StationName", {"StationName", "", ""}},
        {"  ", {"", "", ""}},
        {"  * remark", {"*", "remark", ""}},     // not a comment
        {"Name\t=\tX", {"Name\t=\tX", "", ""}},  // tabs are ordinary characters
        {"A == B", {"A", "==", "B"}},
    };
    for (const SplitCase& c : cases) {
        // All three fields are compared at once, so a case also fixes which fields stay empty when
        // a line breaks off early.
        EXPECT_EQ(SplitEntryLine(c.line), c.fields) << "\"" << c.line << "\"";
    }
}

TEST(ListingTest, FillsColumnOneThenColumnFortyFromRowOne) {
    ListingPosition position;
    // The start position already belongs to the first entry, so 22 steps lead to the 23rd.
    for (int listed = 1; listed < 23; ++listed) position = NextListingPosition(position);
    EXPECT_EQ(position, (ListingPosition{23, 1}));  // the 23rd entry
    position = NextListingPosition(position);
    EXPECT_EQ(position, (ListingPosition{1, 40}));  // the 24th
    for (int listed = 25; listed <= 46; ++listed) position = NextListingPosition(position);
    EXPECT_EQ(position, (ListingPosition{23, 40}));                      // the 46th
    EXPECT_EQ(NextListingPosition(position), (ListingPosition{1, 40}));  // a 47th comes back
}

TEST(ListingTest, HidesOnlyCopyPathAndDirectoryProgram) {
    EXPECT_TRUE(IsHiddenInListing("CopyPath = A:\\"));
    EXPECT_TRUE(IsHiddenInListing("copypath = A:\\"));
    EXPECT_TRUE(IsHiddenInListing("DirectoryProgram = DIR"));
    EXPECT_TRUE(IsHiddenInListing("DIRECTORYPRO = X"));  // the first 12 characters decide
    // The comparison starts at the first character, so a blank in front is enough to make the
    // entry visible.
    EXPECT_FALSE(IsHiddenInListing(" CopyPath = A:\\"));
    EXPECT_FALSE(IsHiddenInListing("SavePath = QUAKES\\"));
}

TEST(SkeletonTest, ReadBackEveryLineIsAnEntryThatMatchesItsKeyword) {
    std::istringstream skeleton(SkeletonText());
    StationSettings settings;
    SeismometerSlots slots;
    KeywordTable keywords;
    std::string line;
    int lines = 0;
    while (std::getline(skeleton, line)) {
        // The assertion must come before pop_back, which is undefined on an empty string. getline
        // removes only the line feed, so the carriage return is still there to be checked and then
        // taken off before the split.
        ASSERT_TRUE(line.ends_with(" =\r")) << line;  // DOS line ends
        line.pop_back();
        const EntryFields fields = SplitEntryLine(line);
        EXPECT_EQ(fields.equals, "=") << line;
        EXPECT_EQ(fields.value, "") << line;
        ApplyOption(settings, slots, keywords, fields.keyword, fields.value);
        ++lines;
    }
    // Together with the loop below this proves that each keyword occurs exactly once: there are as
    // many lines as keywords, and no keyword is left unfound.
    EXPECT_EQ(lines, kKeywordCount);
    EXPECT_TRUE(keywords.UnrecognizedOptions.empty());
    for (int row = 0; row < kKeywordCount; ++row) {
        EXPECT_TRUE(keywords.Found[static_cast<std::size_t>(row)])
            << KeywordName(static_cast<Keyword>(row));
    }
}

}  // namespace
}  // namespace talo::startup
