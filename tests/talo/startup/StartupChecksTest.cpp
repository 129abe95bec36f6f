/*
 * Tests the start-up check of the settings, the split of a coordinate and the search for a
 * directory. Most cases take records that pass, change one thing and run CheckAndDeriveSettings on
 * them. An empty result means the settings were accepted, otherwise the text of the failure is
 * compared. The check also writes derived values into the records it is given, so each run gets
 * fresh ones. Paths are looked up in a temporary folder that stands in for drive C:.
 */
#include "talo/startup/StartupChecks.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "talo/startup/DirectoryFinder.h"
#include "talo/startup/OptionValues.h"

namespace talo::startup {
namespace {

// A drive C: with a folder QUAKES and a plain file DATA.TXT, and settings that
// pass every check.
class StartupChecksTest : public ::testing::Test {
  protected:
    // The drive map is built from the folder's path, so folder_ must be ready before files_ is.
    // What the printer receives goes to /dev/null.
    StartupChecksTest()
        : files_(platform::DriveMap(folder_.Path()), platform::Printer("/dev/null")) {
        // The passing save path is C:\QUAKES; without this directory the cases that keep that path
        // would fail on SavePath before they reach their own check.
        std::filesystem::create_directory(folder_.Path() / "QUAKES");
        // A name that exists but is no directory, for the case that existence alone is not enough.
        folder_.Write("DATA.TXT", "not a folder");
    }

    // What one check works on, kept together so that a case can change any of it. The check takes
    // settings and slots by reference and writes to them; the keyword table brings in values
    // refused earlier and is empty unless a test fills it.
    struct Records {
        StationSettings settings;
        SeismometerSlots slots;
        KeywordTable keywords;
    };

    // Defaults go in first, so that the values set after them stand. Nothing here sets a
    // seismometer address, and the result counts as one seismometer.
    static Records PassingRecords() {
        Records r;
        SetDefaults(r.settings, r.slots);
        // The save path failure quotes this name in its first line.
        r.settings.OptionsFileName = "TALO.OPT";
        SetSavePath(r.settings, "C:\\QUAKES");
        r.settings.TemporaryBufferSize = 2000;
        r.settings.DisplayLines = 4;
        r.settings.DisplayCompression = 1;
        // Set to true so that a false after the check can only come from the check.
        r.settings.GraphicsEnabled = true;
        return r;
    }

    // The first line of the failure, or "" when every check passes.
    std::string FirstFailureLine(const std::function<void(Records&)>& change) {
        // Built anew for each call, so neither the change nor the derived values of one case reach
        // the next.
        Records r = PassingRecords();
        change(r);
        const auto failure = CheckAndDeriveSettings(r.settings, r.slots, r.keywords, files_);
        // A pass becomes the empty string, which lets one table hold both outcomes.
        if (!failure) return {};
        // Each line stands on one row of the 80-column screen: a longer one
        // breaks in the middle of a word.
        for (const std::string& line : failure->lines) {
            // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in
            // a function that returns a string.
            EXPECT_LE(line.size(), 80U) << line;
        }
        // With at(), a failure that has no lines throws and fails the test, so it cannot be taken
        // for a pass.
        return failure->lines.at(0);
    }

    // Must stay above files_: members are built in the order of their declaration, and files_
    // reads this folder's path.
    talo_test::TemporaryFolder folder_;
    platform::Files files_;
};

// One change to the settings and the line it should lead to. Changes that need slots or keywords
// do not fit this table and have tests of their own.
struct CheckCase {
    const char* name;
    std::function<void(StationSettings&)> change;
    const char* firstLine;  // "" when the checks pass
};

TEST_F(StartupChecksTest, RefusesOrPassesEachSetting) {
    // The table keeps pointers into this string, so it has to live as long as the table does.
    const std::string pathFailure = "An error was found in options file TALO.OPT.";
    // Limits are tried on both sides, such as 8000 and 8001 or 77 and 78. For the pattern the dot
    // counts as a character: YYMMDDHH.III is 8 + 1 + 3 = 12 and passes, while the 10 letters of
    // YYMMDDHHTT have no dot and fail. (YY)-(MM)/DD+HH is 15 characters long but only its 8
    // letters count.
    const CheckCase cases[] = {
        {"the passing settings", [](StationSettings&) {}, ""},
        {"a bare drive passes without a search, even one that does not exist",
         [](StationSettings& s) { SetSavePath(s, "Q:"); }, ""},
        {"a drive root passes without a search", [](StationSettings& s) { SetSavePath(s, "Q:\\"); },
         ""},
        {"an existing directory with a final backslash passes",
         [](StationSettings& s) { SetSavePath(s, "C:\\QUAKES\\"); }, ""},
        {"letter case does not matter for the directory",
         [](StationSettings& s) { SetSavePath(s, "c:\\quakes"); }, ""},
        {"a plain file is not a directory",
         [](StationSettings& s) { SetSavePath(s, "C:\\DATA.TXT"); }, pathFailure.c_str()},
        {"a missing directory fails", [](StationSettings& s) { SetSavePath(s, "C:\\NOPE"); },
         pathFailure.c_str()},
        {"an empty save path fails", [](StationSettings& s) { SetSavePath(s, ""); },
         pathFailure.c_str()},
        {"TemporaryBufferSize 8000 passes",
         [](StationSettings& s) { s.TemporaryBufferSize = 8000; }, ""},
        {"TemporaryBufferSize 8001 fails", [](StationSettings& s) { s.TemporaryBufferSize = 8001; },
         "Temporary buffer size cannot be greater than 8000"},
        {"TemporaryBufferSize 0 fails", [](StationSettings& s) { s.TemporaryBufferSize = 0; },
         "Temporary buffer size cannot be less than 1"},
        {"DisplayTimeCompression 0 fails", [](StationSettings& s) { s.DisplayTimeCompression = 0; },
         "Display time compression cannot be less than 1"},
        {"77 display lines pass", [](StationSettings& s) { s.DisplayLines = 77; }, ""},
        {"78 display lines fail", [](StationSettings& s) { s.DisplayLines = 78; },
         "Display lines cannot be greater than 77"},
        {"negative display lines fail", [](StationSettings& s) { s.DisplayLines = -1; },
         "Display lines cannot be less than 0"},
        {"12 counted characters with the dot pass",
         [](StationSettings& s) { SetFileNamePattern(s, "YYMMDDHH.III"); }, ""},
        {"10 counted characters without a dot fail",
         [](StationSettings& s) { SetFileNamePattern(s, "YYMMDDHHTT"); },
         "File name pattern \"YYMMDDHHTT\" has too many building block characters"},
        {"separators and brackets are not counted",
         [](StationSettings& s) { SetFileNamePattern(s, "(YY)-(MM)/DD+HH"); }, ""},
        {"two seismometers need the O block",
         [](StationSettings& s) {
             // The count is set directly and no second address is given, so the check has to go by
             // the 2 itself. The next case shows the same pattern passing with one seismometer.
             s.SeismometerCount = 2;
             SetFileNamePattern(s, "YYJJJHT.III");
         },
         "File name pattern \"YYJJJHT.III\" does not contain \"O\" building block."},
        {"one seismometer does not",
         [](StationSettings& s) { SetFileNamePattern(s, "YYJJJHT.III"); }, ""},
        {"an empty pattern gives no name", [](StationSettings& s) { SetFileNamePattern(s, ""); },
         "File name pattern \"\" does not give a file name."},
        {"empty brackets give no name", [](StationSettings& s) { SetFileNamePattern(s, "()-()"); },
         "File name pattern \"()-()\" does not give a file name."},
        {"the station ID block of an empty StationID gives no name",
         [](StationSettings& s) {
             // The pattern is not empty here, but its only block takes its text from the ID, so
             // nothing is left after expansion.
             s.StationID = "";
             SetFileNamePattern(s, "II");
         },
         "File name pattern \"II\" does not give a file name."},
        {"a station ID gives a name",
         [](StationSettings& s) {
             s.StationID = "ABC";
             SetFileNamePattern(s, "III");
         },
         ""},
        {"a dot alone is left to the fallback name",
         [](StationSettings& s) { SetFileNamePattern(s, "."); }, ""},
        {"an unknown block is left to the first expansion",
         [](StationSettings& s) { SetFileNamePattern(s, "M"); }, ""},
        {"the monitored seismometer must be one that is read",
         [](StationSettings& s) {
             // The index counts from 0, so 2 is the third seismometer. The message takes the
             // quoted name from this text and the word "third" from the index.
             s.SeismometerToMonitor = "Z";
             s.MonitoredIndex = 2;
         },
         "SeismometerToMonitor \"Z\" names the third seismometer, which is not in use."},
        {"a third seismometer in use may be monitored",
         [](StationSettings& s) {
             // A non-zero address puts the third seismometer in use, and the same index 2 is then
             // accepted.
             s.ThirdSeismometerAddress = 0x300;
             s.MonitoredIndex = 2;
         },
         ""},
    };
    for (const CheckCase& c : cases) {
        // The small lambda hands only the settings to the case. EXPECT lets the remaining cases
        // run after a mismatch, and the name tells which one it was.
        EXPECT_EQ(FirstFailureLine([&](Records& r) { c.change(r.settings); }), c.firstLine)
            << c.name;
    }
}

TEST_F(StartupChecksTest, EveryMonitoredSeismometerNeedsANameOfItsOwn) {
    // The orientation block alone: the second seismometer's empty orientation
    // would give it no name.
    auto secondWithout = [](const char* orientation) {
        // The orientation is captured by value because the inner lambda is called after
        // secondWithout has returned.
        return [orientation](Records& r) {
            SetFileNamePattern(r.settings, "O");
            // The address brings the second seismometer into use; otherwise its orientation would
            // not matter.
            r.settings.SecondSeismometerAddress = 0x300;
            // The first seismometer has a name of its own, so a failure must come from the second.
            r.slots[0].Orientation = "Z";
            r.slots[1].Orientation = orientation;
        };
    };
    EXPECT_EQ(FirstFailureLine(secondWithout("")),
              "File name pattern \"O\" does not give a file name.");
    EXPECT_EQ(FirstFailureLine(secondWithout("N")), "");
}

TEST_F(StartupChecksTest, SavePathFailureBeepsAndQuotesThePathAsGiven) {
    Records r = PassingRecords();
    // Lower case goes in and upper case is expected in the message, with the final backslash kept.
    SetSavePath(r.settings, "c:\\missing\\");
    const auto failure = CheckAndDeriveSettings(r.settings, r.slots, r.keywords, files_);
    // The lines below read through the result, so the test must stop here if there is none.
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->beep);
    // The whole list is compared, which fixes the number of lines and their order. Neighbouring
    // literals join, so the last two pieces are one line.
    EXPECT_EQ(failure->lines,
              (std::vector<std::string>{
                  "An error was found in options file TALO.OPT.",
                  "The error was found in the entry for SavePath.",
                  "The value you specified, \"C:\\MISSING\\\", is not a valid path or directory.",
                  "Please create the directory (MD cmd), or change to a valid path or "
                  "directory."}));
}

TEST_F(StartupChecksTest, RefusedIntegersNameKeywordAndValue) {
    Records r = PassingRecords();
    // The refused value is put straight into the table, without reading an options file. It is
    // kept as text, since 40000 does not fit the range up to 32767 that the message names.
    r.keywords.RefusedValues.push_back({*FindKeyword("FirstSeismometerAddress"), "40000"});
    const auto failure = CheckAndDeriveSettings(r.settings, r.slots, r.keywords, files_);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->lines,
              (std::vector<std::string>{
                  "The value 40000 of FirstSeismometerAddress is outside the range -32768 to "
                  "32767.",
                  "Please fix the options file and try again."}));
}

TEST_F(StartupChecksTest, DerivesDisplayValues) {
    Records r = PassingRecords();
    // Zero is the lowest value accepted. It turns graphics off and is then raised to 1.
    r.settings.DisplayLines = 0;
    // Unlike DisplayTimeCompression, where 0 is refused, a value below 1 is accepted here and
    // becomes 1.
    r.settings.DisplayCompression = -5;
    ASSERT_FALSE(CheckAndDeriveSettings(r.settings, r.slots, r.keywords, files_));
    EXPECT_FALSE(r.settings.GraphicsEnabled);
    EXPECT_EQ(r.settings.DisplayLines, 1);
    EXPECT_EQ(r.settings.DisplayCompression, 1);
}

TEST_F(StartupChecksTest, SetsUpTheMonitoredSlots) {
    // Takes the whole Records, because one case marks a slot active and leaves the settings alone.
    struct SlotCase {
        const char* name;
        std::function<void(Records&)> change;
        int count;
    };
    // A second seismometer counts through its address or through its slot's active flag, so one at
    // address 0 is still found. Where neither says more, the count already in the settings stays.
    const SlotCase cases[] = {
        {"one seismometer", [](Records&) {}, 1},
        {"an active second seismometer at address 0", [](Records& r) { r.slots[1].Active = true; },
         2},
        {"a second address", [](Records& r) { r.settings.SecondSeismometerAddress = 0x310; }, 2},
        {"three addresses",
         [](Records& r) {
             r.settings.SecondSeismometerAddress = 0x310;
             r.settings.ThirdSeismometerAddress = 0x320;
         },
         3},
        {"the provisional count stands otherwise",
         [](Records& r) { r.settings.SeismometerCount = 2; }, 2},
    };
    for (const SlotCase& c : cases) {
        Records r = PassingRecords();
        // Addresses and channels are given in the settings only; the check has to carry them over
        // to the slots.
        r.settings.FirstSeismometerAddress = 0x300;
        r.settings.FirstSeismometerChannel = 1;
        r.settings.SecondSeismometerChannel = 2;
        r.settings.ThirdSeismometerChannel = 3;
        c.change(r);
        ASSERT_FALSE(CheckAndDeriveSettings(r.settings, r.slots, r.keywords, files_)) << c.name;
        EXPECT_EQ(r.settings.SeismometerCount, c.count) << c.name;
        EXPECT_EQ(r.slots[0].Address, 0x300) << c.name;
        EXPECT_EQ(r.slots[0].Channel, 1) << c.name;
        // Only this case gives both further addresses, so only here are the later slots compared.
        if (c.count == 3) {
            EXPECT_EQ(r.slots[1].Address, 0x310);
            EXPECT_EQ(r.slots[2].Address, 0x320);
            EXPECT_EQ(r.slots[2].Channel, 3);
        }
    }
}

TEST(SplitCoordinateTest, SplitsDegreesAndThousandthsWithTheSign) {
    struct Case {
        float value;
        int degrees;
        int thousandths;
        const char* hemisphere;
        float absolute;
    };
    // The fraction is rounded and does not carry: 35.9996 leaves 0.9996, which becomes 1000
    // thousandths with the degrees still 35. The sign goes to both parts, so -35.25 gives -35 and
    // -250. For -0.5 the degrees are 0 and only the thousandths and the hemisphere show the sign.
    const Case cases[] = {
        {-35.25F, -35, -250, "S", 35.25F},   {0.0F, 0, 0, "N", 0.0F},
        {35.9996F, 35, 1000, "N", 35.9996F}, {47.3769F, 47, 377, "N", 47.3769F},
        {-0.5F, 0, -500, "S", 0.5F},
    };
    for (const Case& c : cases) {
        const CoordinateSplit split = SplitCoordinate(c.value, "N", "S");
        EXPECT_EQ(split.degrees, c.degrees) << c.value;
        EXPECT_EQ(split.thousandths, c.thousandths) << c.value;
        EXPECT_EQ(split.hemisphere, c.hemisphere) << c.value;
        // An exact comparison of floats works because removing the sign changes no other bit.
        EXPECT_EQ(split.absolute, c.absolute) << c.value;
    }
}

TEST(FindDirectoryTest, FindsDirectoriesButNotPlainFiles) {
    talo_test::TemporaryFolder folder;
    std::filesystem::create_directory(folder.Path() / "QUAKES");
    // Matches QUAKE* as well, so that search has two directories to choose from and must give the
    // first.
    std::filesystem::create_directory(folder.Path() / "QUAKES2");
    folder.Write("QUAKE.TXT", "");
    const platform::Files files(platform::DriveMap(folder.Path()), platform::Printer("/dev/null"));

    // The result is the bare name as it stands on the disk, without drive or path, and it is empty
    // when no directory matches.
    EXPECT_EQ(FindDirectory(files, "C:\\QUAKES"), "QUAKES");
    EXPECT_EQ(FindDirectory(files, "C:\\quakes"), "QUAKES");
    EXPECT_EQ(FindDirectory(files, "C:\\QUAKE.TXT"), "");
    // The plain file comes first in the search; the directory after it is found.
    EXPECT_EQ(FindDirectory(files, "C:\\QUAKE*"), "QUAKES");
    EXPECT_EQ(FindDirectory(files, "C:\\NOTHING"), "");
    // A path of the host system, with no drive letter, is searched as well.
    EXPECT_EQ(FindDirectory(files, (folder.Path() / "QUAKES2").string()), "QUAKES2");
}

}  // namespace
}  // namespace talo::startup
