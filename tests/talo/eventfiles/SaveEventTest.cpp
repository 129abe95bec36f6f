// Saving an event: the files, the log lines, the list entry, the peak, the
// alarm, and the return to half-buffer A.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationFixture.h"
#include "platform/DosError.h"
#include "platform/ProgramEnd.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/display/Commands.h"
#include "talo/eventfiles/SaveEvent.h"
#include "talo/startup/OptionValues.h"

namespace talo {
namespace {

using talo_test::Station;
using talo_test::TemporaryFolder;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A CRLF at the end of the text adds no empty line, since start then equals the size; so the
    // number of lines can be compared with the number of log entries. A last piece without a CRLF
    // still counts as a line.
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// A station that has just recorded an event with `count` seismometers N, E, Z:
// pattern YY-JJJ-H-T-O.III, station ABC, files into a temporary folder, the
// activity log on, a peak of exactly 50 per cent.
struct RecordedEvent {
    // The order of the members matters: talo is bound to the station's Talo, so station comes
    // first, and as members are destroyed in reverse order, the station is gone before the folder
    // it writes to.
    TemporaryFolder folder;
    Station station;
    Talo& talo;

    explicit RecordedEvent(int count, const std::string& keyScript = {})
        : station(keyScript), talo(*station.talo) {
        StationSettings& settings = talo.settings;
        startup::SetFileNamePattern(settings, "YY-JJJ-H-T-O.III");
        settings.StationID = "ABC";
        settings.SavePath = folder.Path().string() + "/";
        settings.ActivityLog = "YES";
        settings.ActivityLogFile = (folder.Path() / "TALO.LOG").string();
        settings.SeismometerCount = count;
        settings.FileNameDisplay = "S";
        settings.AdcValueAtZeroVolts = 2048;
        settings.AdcValueAtMaxVolts = 4048;
        settings.SequenceNumber = 1;
        const std::array<std::string, 3> orientations = {"N", "E", "Z"};
        AcquisitionState& acquisition = talo.acquisition;
        for (int s = 0; s < count; ++s) {
            const auto at = static_cast<std::size_t>(s);
            talo.slots[at].Orientation = orientations[at];
            // One element more than kSampleArraySize, so that the index held in RecordedEnd is
            // still inside the array.
            acquisition.sampleArrays[at].assign(kSampleArraySize + 1, static_cast<std::int16_t>(s));
            acquisition.SeismometerMinimum[at] = 2048;
            acquisition.SeismometerMaximum[at] = 2048;
        }
        acquisition.SeismometerMaximum[0] = 3048;  // 1000 of 2000 above the null: 50 %
        acquisition.cycleDate = {"03-27-1993", 1993, 3, 27};
        acquisition.cycleTime = {14, 37, 0, "14:37:00"};
        acquisition.cycleTimeText = "14:37:01";
        acquisition.RecordedEnd = kSampleArraySize;
        // This value and the next three are ones the save must change: the half and both counts go
        // to 0, the flag to true. Had they started out reset, the checks after a save would prove
        // nothing.
        acquisition.CurrentHalf = 1;
        acquisition.AboveCount = 700;
        acquisition.BelowCount = 800;
        acquisition.FirstHalfSinceSave = false;
    }

    std::filesystem::path File(const std::string& name) const { return folder.Path() / name; }
    // The first write of an event file finds the disk full.
    void FailFirstEventWrite() {
        // The count goes down just for a write to an .ABC file, as && stops before it otherwise,
        // so a write of the log does not use up the one failure. From the second event write on
        // the count is 0 or less, and nullopt lets the write through.
        station.machine->GetFiles().SetFaultHook(
            [failures = 1](platform::FileOperation operation,
                           const std::filesystem::path& path) mutable -> std::optional<int> {
                if (operation == platform::FileOperation::kWrite && path.extension() == ".ABC" &&
                    failures-- > 0) {
                    return platform::dos_error::kDiskFull;
                }
                return std::nullopt;
            });
    }
    std::vector<std::string> Log() const { return Lines(folder.Read("TALO.LOG")); }
    std::string SavePath() const { return talo.settings.SavePath; }
};

TEST(SaveEventTest, ThreeSeismometersGiveThreeFilesThreeLogLinesAndOneListEntry) {
    RecordedEvent event(3);
    acquisition::SaveRecordedEvent(event.talo);

    for (const char* name : {"93086OSN.ABC", "93086OSE.ABC", "93086OSZ.ABC"}) {
        ASSERT_TRUE(std::filesystem::exists(event.File(name))) << name;
        EXPECT_EQ(std::filesystem::file_size(event.File(name)), 50207U) << name;
    }
    // The stamp has the year 2026 where cycleDate has 1993: the log takes the machine's clock,
    // while the 93 in the file names comes from the recorded cycle.
    const std::string stamp = "03-27-2026 14:37:00 ";
    EXPECT_EQ(event.Log(), (std::vector<std::string>{
                               stamp + "Saved file " + event.SavePath() + "93086OSN.ABC",
                               stamp + "Saved file " + event.SavePath() + "93086OSE.ABC",
                               stamp + "Saved file " + event.SavePath() + "93086OSZ.ABC"}));

    const SavedFileList& list = event.talo.savedFiles;
    // Three files give one entry. Entries count from 1, so the first is entries[1].
    ASSERT_EQ(list.RecordedCount, 1);
    const SavedFileEntry& entry = list.entries[1];
    // The star replaces the eighth character, where the names differ in N, E and Z, so one entry
    // stands for the three files. The display setting S drops the extension here, while FullName
    // keeps it.
    EXPECT_EQ(entry.DisplayName, "93086OS*");
    EXPECT_EQ(entry.FullName, "93086OS*.ABC");
    EXPECT_EQ(entry.EventDate, "03-27");
    EXPECT_EQ(entry.EventTime, "14:37");
    EXPECT_FLOAT_EQ(entry.PeakPercent, 50.0F);
    EXPECT_EQ(list.ShownCount, 1);
    EXPECT_EQ(list.MarkedEntry, 1);
    EXPECT_NE(event.station.machine->Screen().RowText(16).find("93086OS* 03-27 14:37"),
              std::string::npos)
        << event.station.machine->Screen().Dump();

    const AcquisitionState& acquisition = event.talo.acquisition;
    EXPECT_EQ(acquisition.CurrentHalf, 0);
    EXPECT_EQ(acquisition.AboveCount, 0);
    EXPECT_EQ(acquisition.BelowCount, 0);
    EXPECT_TRUE(acquisition.FirstHalfSinceSave);
}

TEST(SaveEventTest, OneSeismometerKeepsItsOrientationAndLongNamesShowTheHour) {
    RecordedEvent event(1);
    event.talo.settings.FileNameDisplay = "L";
    acquisition::SaveRecordedEvent(event.talo);
    const SavedFileEntry& entry = event.talo.savedFiles.entries[1];
    EXPECT_EQ(entry.DisplayName, "93086OSN.ABC");
    EXPECT_EQ(entry.FullName, "93086OSN.ABC");
    // The hour alone, where the short display shows 14:37. With one seismometer the N also stays,
    // as there is nothing for a star to cover.
    EXPECT_EQ(entry.EventTime, "14");
}

TEST(SaveEventTest, QuitAfterSaveWritesEveryFileLogsTheEndAndListsNothing) {
    RecordedEvent event(2);
    event.talo.settings.QuitAfterSave = true;
    try {
        acquisition::SaveRecordedEvent(event.talo);
        FAIL() << "the save must end the program";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitOrdinary);
    }
    EXPECT_TRUE(std::filesystem::exists(event.File("93086OSE.ABC")));
    const std::vector<std::string> log = event.Log();
    // Two saves and the end: the program ends after the last file is logged and before the list is
    // touched, so RecordedCount stays 0.
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[2], "03-27-2026 14:37:00 TALO Ended");
    EXPECT_EQ(event.talo.savedFiles.RecordedCount, 0);
}

TEST(SaveEventTest, QuitAfterSaveAnsweredDuringTheFollowUpsStillEndsAfterTheSave) {
    // F10 is pressed while the disk-error dialog waits; it runs at the first
    // check point after the retry, past the save's own test of the request.
    RecordedEvent event(1, "key F10\nkey x\ntype 3\ntype n\n");
    // The F10 of the script acts through these traps, so they must be in place before the save
    // reaches the dialog.
    display::InstallKeyTraps(event.talo);
    event.talo.acquisition.BufferIndicator = 'Q';
    event.FailFirstEventWrite();
    try {
        acquisition::SaveRecordedEvent(event.talo);
        FAIL() << "the answer asked to end after the save";
    } catch (const platform::ProgramEnd& end) {
        EXPECT_EQ(end.status, platform::kExitOrdinary);
    }
    const std::vector<std::string> log = event.Log();
    // The failed first write leaves no line; the two are the save after the retry and the end. The
    // checks use ends_with and so do not depend on the time in the stamp.
    ASSERT_EQ(log.size(), 2U);
    EXPECT_TRUE(log[0].ends_with("Saved file " + event.SavePath() + "93086OSN.ABC")) << log[0];
    EXPECT_TRUE(log[1].ends_with("TALO Ended")) << log[1];
}

TEST(SaveEventTest, AFullListStillSavesAndLogs) {
    RecordedEvent event(1);
    // The count alone is raised and the entries stay empty. As places count from 1,
    // entries[kSavedFileListCapacity] is the last one, and its empty name at the end shows that
    // the save did not write over it.
    event.talo.savedFiles.RecordedCount = kSavedFileListCapacity;
    event.talo.savedFiles.ShownCount = kSavedFileListShown;
    acquisition::SaveRecordedEvent(event.talo);
    EXPECT_TRUE(std::filesystem::exists(event.File("93086OSN.ABC")));
    EXPECT_EQ(event.Log().size(), 1U);
    EXPECT_EQ(event.talo.savedFiles.RecordedCount, kSavedFileListCapacity);
    EXPECT_TRUE(event.talo.savedFiles.entries[kSavedFileListCapacity].DisplayName.empty());
}

TEST(SaveEventTest, AlarmSoundsOnlyAboveTheLevelAndAsBeepOnFileSaveSays) {
    struct Case {
        std::string beep;
        int level;
        bool sounding;  // from an earlier event
        bool started;   // by the immediate alarm of the detection step
        bool tones;     // the two alarm tones now
        bool timer;     // the 15-second timer on
    };
    // The peak is 50 in each case, so 49 is the highest whole level it exceeds. IMMEDIATE and the
    // empty text use level 0, which leaves the setting itself as the reason for the silence.
    const std::vector<Case> cases = {
        {"YES", 50, false, false, false, false},   // the peak equals the level
        {"YES", 49, false, false, true, false},    // just above it
        {"ALARM", 49, false, false, false, true},  // the timer; its first tones come later
        {"ALARM", 49, true, false, false, false},  // already sounding: not started again
        {"YES", 49, false, true, false, false},    // the detection step started it
        {"IMMEDIATE", 0, false, false, false, false}, {"", 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        RecordedEvent event(1);
        event.talo.settings.BeepOnFileSave = c.beep;
        event.talo.settings.AlarmLevel = static_cast<std::int16_t>(c.level);
        event.talo.commands.AlarmSounding = c.sounding;
        event.talo.acquisition.AlarmStarted = c.started;
        acquisition::SaveRecordedEvent(event.talo);

        const std::string what = c.beep + " level " + std::to_string(c.level);
        const auto& tones = event.station.machine->Tones();
        if (c.tones) {
            ASSERT_EQ(tones.size(), 2U) << what;
            EXPECT_EQ(tones[0].frequency_hz, 1320) << what;
            EXPECT_EQ(tones[1].frequency_hz, 880) << what;
        } else {
            EXPECT_TRUE(tones.empty()) << what;
        }
        EXPECT_EQ(event.talo.machine.TimerOn(), c.timer) << what;
        // Expected in each case, also where the flag began as true, so that this event's alarm
        // does not hold back the next one's.
        EXPECT_FALSE(event.talo.acquisition.AlarmStarted) << what;
    }
}

TEST(SaveEventTest, DiskFullRetriedWritesTheWholeFileOnce) {
    // Choice 3 of the disk-error dialog tries the write again; the hook fails one event write, so
    // the second try goes through.
    RecordedEvent event(1, "key x\ntype 3\n");
    event.FailFirstEventWrite();
    acquisition::SaveRecordedEvent(event.talo);
    // The size is that of a save without a fault, so nothing of the failed try is left in the
    // file; the single log line shows that the failed try was not logged.
    EXPECT_EQ(std::filesystem::file_size(event.File("93086OSN.ABC")), 50207U);
    EXPECT_EQ(event.Log().size(), 1U);
    EXPECT_FALSE(event.talo.errorHandlerActive);
}

TEST(SaveEventTest, ChoiceOfANewSavePathWritesTheEventThere) {
    // Drive D: is the second folder (a short answer: the type-ahead buffer holds 15 keys).
    TemporaryFolder second;
    RecordedEvent event(1, "key x\ntype 2\ntype d:\\\n");
    platform::DriveMap drives;
    drives.Set('D', second.Path());
    platform::Files& files = event.station.machine->GetFiles();
    // The assignment replaces the whole Files object, so the hook has to be set after it and not
    // before.
    files = platform::Files(drives, platform::Printer("/dev/null"));
    // Unlike FailFirstEventWrite this hook keeps no count: a kWrite straight into the first folder
    // fails however often it is tried, so a retry there could not succeed and the new path is
    // needed.
    files.SetFaultHook([&](platform::FileOperation operation,
                           const std::filesystem::path& path) -> std::optional<int> {
        // The first folder is full.
        if (operation == platform::FileOperation::kWrite &&
            path.parent_path() == event.folder.Path()) {
            return platform::dos_error::kDiskFull;
        }
        return std::nullopt;
    });
    acquisition::SaveRecordedEvent(event.talo);

    EXPECT_EQ(event.talo.settings.SavePath, "D:\\");
    EXPECT_EQ(std::filesystem::file_size(second.Path() / "93086OSN.ABC"), 50207U);
    EXPECT_FALSE(std::filesystem::exists(event.File("93086OSN.ABC")));
    // ActivityLogFile was set from the first folder and does not follow SavePath, so TALO.LOG is
    // the one file that may remain here.
    for (const auto& entry : std::filesystem::directory_iterator(event.folder.Path())) {
        EXPECT_EQ(entry.path().filename(), "TALO.LOG") << "left behind: " << entry.path();
    }
    const std::vector<std::string> log = event.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("Saved file " + event.talo.settings.SavePath + "93086OSN.ABC"),
              std::string::npos);
}

TEST(EventPeakTest, LargestDistanceFromTheNullOverTheRange) {
    struct Case {
        std::array<std::int16_t, 3> minimum, maximum;
        int count;
        double peak;
    };
    // The divisor is 4048 - 2048 = 2000. In the second row 1000 below the null beats 500 above it:
    // 50. In the last row the second seismometer lies 2000 below, which would be 100, but a count
    // of 1 leaves it out. An uncounted place filled with 0 would even give 2048 / 2000, or 102.4.
    const std::vector<Case> cases = {
        {{2048, 0, 0}, {3048, 0, 0}, 1, 50.0},             // above the null
        {{1048, 0, 0}, {2548, 0, 0}, 1, 50.0},             // below it
        {{2048, 2048, 48}, {2048, 2548, 2048}, 3, 100.0},  // the third seismometer's
        {{2048, 48, 0}, {2548, 2048, 0}, 1, 25.0},         // only the counted seismometers
    };
    for (const Case& c : cases) {
        StationSettings settings;
        settings.AdcValueAtZeroVolts = 2048;
        settings.AdcValueAtMaxVolts = 4048;
        settings.SeismometerCount = c.count;
        AcquisitionState acquisition;
        acquisition.SeismometerMinimum = c.minimum;
        acquisition.SeismometerMaximum = c.maximum;
        EXPECT_DOUBLE_EQ(eventfiles::EventPeak(settings, acquisition), c.peak);
    }
}

TEST(ListedNameTest, ShortNamesLoseTheirExtensionAndSeveralSeismometersGetAStar) {
    // The last argument is the place of the orientation, counted from 1: place 8 of 93086OSZ is
    // the Z. Place 0 means none, so even three seismometers get no star, and 9 lies past the end
    // of ABZ. An empty display setting keeps the extension, as L does.
    EXPECT_EQ(eventfiles::ListedName("93086OSZ.ABC", "S", 1, 8), "93086OSZ");
    EXPECT_EQ(eventfiles::ListedName("93086OSZ.ABC", "S", 2, 8), "93086OS*");
    EXPECT_EQ(eventfiles::ListedName("93086OSZ.ABC", "L", 3, 8), "93086OS*.ABC");
    EXPECT_EQ(eventfiles::ListedName("93086OSZ.ABC", "", 3, 0), "93086OSZ.ABC");
    EXPECT_EQ(eventfiles::ListedName("ABZ", "S", 3, 9), "ABZ");  // past the end: unchanged
    EXPECT_EQ(eventfiles::ListedName("NODOT", "S", 1, 0), "NODOT");
}

}  // namespace
}  // namespace talo
