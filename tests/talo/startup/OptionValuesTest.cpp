/*
 * Feeds keyword and value pairs to ApplyOption and checks what ends up in the settings, the
 * seismometer slots and the keyword table. A case starts from the defaults, applies its entries in
 * order and then passes the records to its own check, so it can show where order, repetition or an
 * earlier value matters. The cases cover words, numbers, refused integers, texts and paths, and
 * entries that depend on one another. The last test calls SetDefaults directly on records that
 * already hold values.
 */
#include "talo/startup/OptionValues.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace talo::startup {
namespace {

// The records as start-up has them before the options file is read.
struct Records {
    StationSettings settings;
    SeismometerSlots slots;
    // Collects what the settings cannot show: which keywords were found, which were unknown and
    // which values were refused.
    KeywordTable keywords;

    // The defaults must be in place before the first entry, because several rules build on them:
    // slot 0 starts active, the count starts at 1 and the channel limits start at 1023 and 0.
    Records() { SetDefaults(settings, slots); }
    void Apply(std::string_view keyword, std::string_view value) {
        // The value goes in as written, without the splitting that an options file line gets, so a
        // case can pass a remark along with its number.
        ApplyOption(settings, slots, keywords, keyword, value);
    }
};

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ApplyCase {
    const char* name;
    // Applied from first to last. A keyword may appear twice, which is how a case sets up an
    // earlier value that a later entry must replace or keep.
    Entries entries;
    // Gets the records as const, after the last entry has been applied, so a check cannot alter
    // what it examines.
    std::function<void(const Records&)> check;
};

void RunCases(const std::vector<ApplyCase>& cases) {
    for (const ApplyCase& c : cases) {
        // Adds the case name to each failure message inside this pass, including those raised in
        // the check function.
        SCOPED_TRACE(c.name);
        // New records for each case, so nothing stored, counted or refused in one case reaches the
        // next.
        Records records;
        for (const auto& [keyword, value] : c.entries) records.Apply(keyword, value);
        c.check(records);
    }
}

TEST(ApplyOptionTest, WordTests) {
    RunCases({
        {"random in lower case selects artificial data",
         {{"OperatingMode", "random"}},
         [](const Records& r) { EXPECT_EQ(r.settings.OperatingMode, OperatingModeCode::kRandom); }},
        {"an unknown mode word keeps the mode",
         {{"OperatingMode", "File"}, {"OperatingMode", "Sometimes"}},
         [](const Records& r) { EXPECT_EQ(r.settings.OperatingMode, OperatingModeCode::kFile); }},
        {"FileFormat Old gives code 2 and counts as seen",
         {{"FileFormat", "Old"}},
         [](const Records& r) {
             // The code and the seen flag are checked together because the default code is already
             // valid: only the flag tells an entry in the file from no entry at all.
             EXPECT_EQ(r.settings.FileFormatCode, kFileFormatOld);
             EXPECT_TRUE(r.settings.FileFormatSeen);
         }},
        {"FileFormat of any other word is old too",
         {{"FileFormat", ""}},
         [](const Records& r) {
             // An empty value is enough to switch from the default new format to the old one, so a
             // bare "FileFormat =" line is not the same as leaving the line out.
             EXPECT_EQ(r.settings.FileFormatCode, kFileFormatOld);
             EXPECT_TRUE(r.settings.FileFormatSeen);
         }},
        {"FileFormat new",
         {{"FileFormat", "new"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.FileFormatCode, kFileFormatNew);
             EXPECT_TRUE(r.settings.FileFormatSeen);
         }},
        {"no FileFormat entry: new, not seen",
         {},
         [](const Records& r) {
             EXPECT_EQ(r.settings.FileFormatCode, kFileFormatNew);
             EXPECT_FALSE(r.settings.FileFormatSeen);
             // Stays empty without an entry. Once there is an entry it becomes L or S, so empty
             // means that nothing was chosen.
             EXPECT_EQ(r.settings.FileNameDisplay, "");
         }},
        {"FileNameDisplay long gives L",
         {{"FileNameDisplay", "long"}},
         [](const Records& r) { EXPECT_EQ(r.settings.FileNameDisplay, "L"); }},
        {"FileNameDisplay of any other value gives S",
         {{"FileNameDisplay", "Longer"}},
         [](const Records& r) { EXPECT_EQ(r.settings.FileNameDisplay, "S"); }},
        {"ActivityLog and its file are upper-cased",
         {{"ActivityLog", "yes"}, {"ActivityLogFile", "talo.log"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.ActivityLog, "YES");
             EXPECT_EQ(r.settings.ActivityLogFile, "TALO.LOG");
         }},
        {"IMMEDIATE sets ImmediateAlarm, which a later entry does not clear",
         {{"BeepOnFileSave", "Immediate"}, {"BeepOnFileSave", "Alarm"}},
         [](const Records& r) {
             // The flag is sticky while the text follows the last entry: after Immediate and then
             // Alarm the text is ALARM and the flag is still true.
             EXPECT_TRUE(r.settings.ImmediateAlarm);
             EXPECT_EQ(r.settings.BeepOnFileSave, "ALARM");
         }},
        {"Active flags: YES in any case is true, any other word false",
         {{"FirstSeismometerActive", "no"},
          {"SecondSeismometerActive", "yes"},
          {"ThirdSeismometerActive", "Y"}},
         [](const Records& r) {
             // Slot 0 is active by default, so this shows that a "no" really clears the flag. Slot
             // 2 shows that the whole word is needed, as "Y" does not count as YES.
             EXPECT_FALSE(r.slots[0].Active);
             EXPECT_TRUE(r.slots[1].Active);
             EXPECT_FALSE(r.slots[2].Active);
         }},
    });
}

TEST(ApplyOptionTest, Numbers) {
    RunCases({
        {"SamplesPerDataPoint 0 stores 1",
         {{"SamplesPerDataPoint", "0"}},
         [](const Records& r) { EXPECT_EQ(r.settings.SamplesPerDataPoint, 1); }},
        {"halves go to the even neighbour: 2.5 gives 2",
         {{"SamplesPerDataPoint", "2.5"}},
         [](const Records& r) { EXPECT_EQ(r.settings.SamplesPerDataPoint, 2); }},
        {"3.5 gives 4",
         {{"SamplesPerDataPoint", "3.5"}},
         [](const Records& r) { EXPECT_EQ(r.settings.SamplesPerDataPoint, 4); }},
        {"&H300 is 768",
         {{"FirstSeismometerAddress", "&H300"}},
         [](const Records& r) { EXPECT_EQ(r.settings.FirstSeismometerAddress, 768); }},
        {"&O and & alone are octal",
         {{"AdcValueAtMinVolts", "&O17"}, {"AdcValueAtMaxVolts", "&17"}},
         [](const Records& r) {
             // Both spellings are read in base 8: 17 is 1 * 8 + 7 = 15.
             EXPECT_EQ(r.settings.AdcValueAtMinVolts, 15);
             EXPECT_EQ(r.settings.AdcValueAtMaxVolts, 15);
         }},
        {"&HFFFF is the 16-bit word -1",
         {{"AdcValueAtZeroVolts", "&HFFFF"}},
         [](const Records& r) {
             // Hexadecimal input covers the full 16-bit pattern: FFFF is 65535, which as a signed
             // word is 65535 - 65536 = -1. It must not be refused, although a value such as
             // decimal 40000 is.
             EXPECT_EQ(r.settings.AdcValueAtZeroVolts, -1);
             EXPECT_TRUE(r.keywords.RefusedValues.empty());
         }},
        {"a number followed by a remark after one blank keeps the number",
         {{"FirstSeismometerAddress", "768 base of the board"}},
         [](const Records& r) { EXPECT_EQ(r.settings.FirstSeismometerAddress, 768); }},
        {"text without a number reads as 0",
         {{"DisplayLines", "four"}, {"NoiseRangeToIgnore", "wide"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.DisplayLines, 0);
             EXPECT_EQ(r.settings.NoiseRangeToIgnore, 0.0F);
         }},
        {"reals are single precision",
         {{"NoiseRangeToIgnore", "12.5"}, {"RecordingLatitude", "-35.25"}},
         [](const Records& r) {
             // Exact comparison works here because 12.5 and -35.25 have exact binary forms. A
             // value such as 0.1 would have to be compared with a float literal too, since the
             // double 0.1 differs from it.
             EXPECT_EQ(r.settings.NoiseRangeToIgnore, 12.5F);
             EXPECT_EQ(r.settings.RecordingLatitude, -35.25F);
         }},
        {"MagCorr -1.25 gives whole -2 and 7500",
         {{"FirstSeismometerMagCorr", "-1.25"}},
         [](const Records& r) {
             EXPECT_EQ(r.slots[0].MagCorr, -1.25F);
             // The whole part is rounded down, not towards zero, so the fraction is never
             // negative: -1.25 is -2 + 0.75, and 0.75 * 10000 = 7500.
             EXPECT_EQ(r.slots[0].MagCorrWhole, -2);
             EXPECT_EQ(r.slots[0].MagCorrTenThousandths, 7500);
         }},
        {"MagCorr 0.99996 gives 0 and 10000",
         {{"SecondSeismometerMagCorr", "0.99996"}},
         [](const Records& r) {
             EXPECT_EQ(r.slots[1].MagCorrWhole, 0);
             // The fraction is rounded without a carry into the whole part: 0.99996 * 10000 =
             // 9999.6, which rounds to 10000. Code that uses the pair must therefore accept 10000,
             // not just 0 to 9999.
             EXPECT_EQ(r.slots[1].MagCorrTenThousandths, 10000);
         }},
        {"DisplayTimeCompression defaults to 1",
         {},
         [](const Records& r) { EXPECT_EQ(r.settings.DisplayTimeCompression, 1); }},
    });
}

TEST(ApplyOptionTest, IntegersOutsideSixteenBitsAreRefusedNotWrapped) {
    RunCases({
        {"40000 is refused and not stored",
         {{"FirstSeismometerAddress", "100"}, {"FirstSeismometerAddress", "40000  remark"}},
         [](const Records& r) {
             // The 100 from the first entry survives, so a refusal leaves the field as it was and
             // does not reset it to the default.
             EXPECT_EQ(r.settings.FirstSeismometerAddress, 100);
             // The size is asserted because the next checks index element 0. A failure leaves only
             // this check function, and RunCases goes on with the next case.
             ASSERT_EQ(r.keywords.RefusedValues.size(), 1U);
             EXPECT_EQ(KeywordName(r.keywords.RefusedValues[0].keyword), "FirstSeismometerAddress");
             // Only the number is recorded, without the blanks and the remark that followed it.
             EXPECT_EQ(r.keywords.RefusedValues[0].valueText, "40000");
         }},
        {"the limits themselves are stored",
         {{"AdcValueAtMinVolts", "-32768"}, {"AdcValueAtMaxVolts", "32767"}},
         [](const Records& r) {
             // The signed 16-bit range includes both ends, so neither limit may be caught by the
             // range test.
             EXPECT_EQ(r.settings.AdcValueAtMinVolts, -32768);
             EXPECT_EQ(r.settings.AdcValueAtMaxVolts, 32767);
             EXPECT_TRUE(r.keywords.RefusedValues.empty());
         }},
        {"32767.5 rounds to 32768 and is refused; -32768.5 rounds to -32768",
         {{"AdcValueAtMaxVolts", "32767.5"}, {"AdcValueAtMinVolts", "-32768.5"}},
         [](const Records& r) {
             // Rounding comes before the range test, and halves go to the even neighbour. 32767.5
             // becomes 32768, one too many, while -32768.5 becomes -32768, which just fits.
             // Testing the range before rounding would refuse the second value as well.
             ASSERT_EQ(r.keywords.RefusedValues.size(), 1U);
             EXPECT_EQ(KeywordName(r.keywords.RefusedValues[0].keyword), "AdcValueAtMaxVolts");
             EXPECT_EQ(r.settings.AdcValueAtMinVolts, -32768);
         }},
        {"a huge exponent is refused",
         {{"TemporaryBufferSize", "1E30"}},
         [](const Records& r) {
             // The value must be compared with the limits before it becomes an integer, as
             // converting a floating-point number that does not fit is undefined in C++.
             ASSERT_EQ(r.keywords.RefusedValues.size(), 1U);
             EXPECT_EQ(r.keywords.RefusedValues[0].valueText, "1E30");
         }},
        {"a refused second address does not count a seismometer",
         {{"SecondSeismometerAddress", "70000"}},
         [](const Records& r) { EXPECT_EQ(r.settings.SeismometerCount, 1); }},
        {"a MagCorr whose whole part does not fit is refused",
         {{"ThirdSeismometerMagCorr", "40000.5"}},
         [](const Records& r) {
             ASSERT_EQ(r.keywords.RefusedValues.size(), 1U);
             EXPECT_EQ(KeywordName(r.keywords.RefusedValues[0].keyword), "ThirdSeismometerMagCorr");
             // The refusal covers the real value too. 40000.5 would fit a float, but its whole
             // part 40000 is above 32767, so MagCorr keeps its 0 and the parts cannot disagree
             // with it.
             EXPECT_EQ(r.slots[2].MagCorr, 0.0F);
         }},
    });
}

TEST(ApplyOptionTest, TextsAndPaths) {
    RunCases({
        {"texts keep their letter case",
         {{"StationName", "Demo Station"}, {"StationID", "abc"}, {"UserCommand1", "ls -l /"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.StationName, "Demo Station");
             EXPECT_EQ(r.settings.StationID, "abc");
             // The blanks and the slash inside the command are kept as they are: the value is not
             // searched for options as the command line is.
             EXPECT_EQ(r.settings.UserCommand1, "ls -l /");
         }},
        {"a lower-case directory gets a backslash; its dir is upper case without it",
         {{"SavePath", "c:\\quakes"}},
         [](const Records& r) {
             // The three fields differ on purpose: SavePath keeps the letter case and gains the
             // final backslash, so that a file name can be put straight after it, while the other
             // two are upper case and have no backslash here.
             EXPECT_EQ(r.settings.SavePath, "c:\\quakes\\");
             EXPECT_EQ(r.settings.SavePathDir, "C:\\QUAKES");
             EXPECT_EQ(r.settings.SavePathAsGiven, "C:\\QUAKES");
         }},
        {"a final backslash is dropped only from the dir",
         {{"SavePath", "quakes\\"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.SavePath, "quakes\\");
             EXPECT_EQ(r.settings.SavePathDir, "QUAKES");
         }},
        {"a bare drive is not changed",
         {{"SavePath", "d:"}},
         [](const Records& r) {
             // No backslash is added here because it would change the meaning: in DOS "d:" is the
             // current directory of the drive and "d:\" is its root.
             EXPECT_EQ(r.settings.SavePath, "d:");
             EXPECT_EQ(r.settings.SavePathDir, "D:");
         }},
        {"a drive root is not changed",
         {{"SavePath", "D:\\"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.SavePath, "D:\\");
             // The root is the exception to dropping the final backslash, since "D:" alone would
             // name the current directory of the drive.
             EXPECT_EQ(r.settings.SavePathDir, "D:\\");
         }},
        {"a lower-case pattern is stored in upper case and its blocks rebuilt",
         {{"FileNamePattern", "yymmddhh.iii"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.FileNamePattern, "YYMMDDHH.III");
             // The index of the last block, not the number of blocks: three blocks give 2.
             EXPECT_EQ(r.settings.LastBlockIndex, 2);
             EXPECT_EQ(r.settings.BuildingBlocks[0], "YYMMDDHH");
             // The point of the pattern becomes a block of its own, written as an asterisk.
             EXPECT_EQ(r.settings.BuildingBlocks[1], "*");
             EXPECT_EQ(r.settings.BuildingBlocks[2], "III");
             // The default pattern had T in this place. An empty block shows that a shorter
             // pattern also clears the blocks left from a longer one.
             EXPECT_EQ(r.settings.BuildingBlocks[3], "");
         }},
        {"keywords match in any mix of letter case",
         {{"sTATIONnAME", "X"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.StationName, "X");
             // The mixed-case entry is marked under the same table row that the usual spelling
             // finds, so the letter case of the entry does not matter to later lookups.
             EXPECT_TRUE(r.keywords.IsFound(*FindKeyword("StationName")));
         }},
        {"an unknown keyword is recorded as written and stores nothing",
         {{"StationNam", "X"}, {"Beep", "1"}},
         [](const Records& r) {
             // Both words are the beginning of a real keyword, StationName and BeepOnFileSave, so
             // this also shows that a keyword must match in full. The list keeps the order of the
             // entries.
             EXPECT_EQ(r.keywords.UnrecognizedOptions,
                       (std::vector<std::string>{"StationNam", "Beep"}));
             EXPECT_EQ(r.settings.StationName, "");
         }},
    });
}

TEST(ApplyOptionTest, SeismometersAndChannels) {
    RunCases({
        {"SeismometerToMonitor before the orientations leaves slot 0",
         {{"SeismometerToMonitor", "N"},
          {"FirstSeismometerOrientation", "Z"},
          {"SecondSeismometerOrientation", "N"}},
         [](const Records& r) { EXPECT_EQ(r.settings.MonitoredIndex, 0); }},
        {"after them it names the equal slot, case-sensitively",
         {{"FirstSeismometerOrientation", "Z"},
          {"SecondSeismometerOrientation", "n"},
          {"ThirdSeismometerOrientation", "N"},
          {"SeismometerToMonitor", "N"}},
         [](const Records& r) { EXPECT_EQ(r.settings.MonitoredIndex, 2); }},
        {"the last equal slot wins",
         {{"FirstSeismometerOrientation", "Z"},
          {"SecondSeismometerOrientation", "Z"},
          {"SeismometerToMonitor", "Z"}},
         [](const Records& r) { EXPECT_EQ(r.settings.MonitoredIndex, 1); }},
        {"channels 1 and 3 give the limits 1 and 3",
         {{"FirstSeismometerChannel", "1"},
          {"SecondSeismometerChannel", "3"},
          {"ThirdSeismometerChannel", "0"}},
         [](const Records& r) {
             // The limits are a running minimum and maximum. Channel 1 makes them 1 and 1, channel
             // 3 raises the upper one, and the 0 of the third seismometer is skipped; if it
             // counted, the lower limit would be 0.
             EXPECT_EQ(r.settings.ChannelLow, 1);
             EXPECT_EQ(r.settings.ChannelHigh, 3);
         }},
        {"the first channel counts even at 0; the others only above 0",
         {{"SecondSeismometerChannel", "0"}, {"FirstSeismometerChannel", "0"}},
         [](const Records& r) {
             // The entries come in reverse order to show that the rule depends on the keyword, not
             // on which entry is read first.
             EXPECT_EQ(r.settings.ChannelLow, 0);
             EXPECT_EQ(r.settings.ChannelHigh, 0);
         }},
        {"without channel entries the limits stay 1023 and 0",
         {},
         [](const Records& r) {
             // The start values are crossed so that the first channel that counts replaces both. A
             // lower limit above the upper one therefore means that no channel was given.
             EXPECT_EQ(r.settings.ChannelLow, 1023);
             EXPECT_EQ(r.settings.ChannelHigh, 0);
         }},
        {"a second address above 0 counts a seismometer and fills slot 1",
         {{"SecondSeismometerAddress", "&H310"}},
         [](const Records& r) {
             // The count starts at 1 for the first seismometer, which needs no address entry to be
             // counted.
             EXPECT_EQ(r.settings.SeismometerCount, 2);
             EXPECT_EQ(r.slots[1].Address, 0x310);
         }},
        {"a third address alone lands in slot 1",
         {{"SecondSeismometerAddress", "0"}, {"ThirdSeismometerAddress", "800"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.SeismometerCount, 2);
             // The slot follows from the count, not from the keyword: the second address is 0 and
             // is not counted, so the third becomes seismometer 2 and goes to index 1. Code that
             // reads the slots can rely on the counted addresses having no gap.
             EXPECT_EQ(r.slots[1].Address, 800);
             EXPECT_EQ(r.slots[2].Address, 0);
         }},
        {"repeated address entries never count past three slots",
         {{"SecondSeismometerAddress", "1"},
          {"SecondSeismometerAddress", "2"},
          {"SecondSeismometerAddress", "3"},
          {"ThirdSeismometerAddress", "4"}},
         [](const Records& r) {
             EXPECT_EQ(r.settings.SeismometerCount, 3);
             // Addresses 1 and 2 take the two free slots. With the count at 3, the entries 3 and 4
             // neither raise it nor overwrite a slot, so no index goes past the last one.
             EXPECT_EQ(r.slots[1].Address, 1);
             EXPECT_EQ(r.slots[2].Address, 2);
         }},
    });
}

TEST(SetDefaultsTest, GivesTheBuiltInValues) {
    StationSettings settings;
    // These fields are filled beforehand to tell apart what SetDefaults resets and what it must
    // leave alone.
    settings.GraphicsEnabled = true;
    settings.SequenceNumber = 7;
    settings.StationName = "left over";
    SeismometerSlots slots;
    slots[1].Active = true;
    SetDefaults(settings, slots);

    EXPECT_EQ(settings.StationName, "");
    EXPECT_TRUE(settings.GraphicsEnabled);  // the probe ran before the defaults
    // Like the graphics flag, the sequence number survives, so SetDefaults does not simply assign
    // a fresh StationSettings.
    EXPECT_EQ(settings.SequenceNumber, 7);
    EXPECT_TRUE(slots[0].Active);
    EXPECT_FALSE(slots[1].Active);
    EXPECT_EQ(settings.SeismometerCount, 1);
    EXPECT_EQ(settings.DataTraceLabel, "F2 Turn On Data Trace  ");
    EXPECT_FALSE(settings.DataTraceOn);
    // The built-in pattern uses the minute code T, a block that makes valid names.
    EXPECT_EQ(settings.FileNamePattern, "YY-JJJ-H-T-O.III");
    const std::vector<std::string> blocks(settings.BuildingBlocks.begin(),
                                          settings.BuildingBlocks.begin() + 7);
    // The hyphens only separate blocks and are not stored, whereas the point gets its own entry.
    // The seven blocks put the extension III at index 6.
    EXPECT_EQ(blocks, (std::vector<std::string>{"YY", "JJJ", "H", "T", "O", "*", "III"}));
    EXPECT_EQ(settings.LastBlockIndex, 6);
}

}  // namespace
}  // namespace talo::startup
