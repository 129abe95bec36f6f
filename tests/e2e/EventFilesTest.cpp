// Event files as a station writes them: talo runs headless in RANDOM mode with
// a virtual clock and small half-buffers, so that an event is recorded every
// 25000 conversions (250 seconds of the clock at 100 conversions a second);
// the tests check the files in the save folder, the activity log and the
// screen dump, and the recovery from a full disk.

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventFileWords.h"
#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

using e2e::kCompleteEventBytes;

// An event takes 25000 sweeps of the seismometers, one conversion each: with
// one seismometer the first event is saved about 250 seconds after the start,
// the second about 500. The key script presses F10 in the middle of the
// recording that follows `events` saved events and answers Y (throw it away).
std::string QuitAfterEvents(int events, int seismometers = 1) {
    const int seconds = (250 * events + 100) * seismometers;
    return "wait " + std::to_string(seconds) + "\nkey F10\ntype Y\n";
}

// Names of the first event of 27 March 2026 at 14:37 with the pattern
// YY-JJJ-H-T-O.III: day 086, hour 14 gives O, minute 37 gives S.
constexpr const char* kFirstEventZ = "26086OSZ.ABC";

// A tmpfs of the given size mounted on a folder for the life of the object.
class SmallDisk {
  public:
    SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
        const std::string data = "size=" + size;
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, data.c_str()) == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

  private:
    fs::path folder_;
    bool mounted_ = false;
    std::string why_;
};

class EventFilesTest : public e2e::StationTest {
  protected:
    RunResult Run(const StationOptions& options, const std::string& keyScript,
                  std::map<std::string, std::string> environment = {}) {
        RunOptions run;
        run.keyScript = keyScript;
        run.environment = std::move(environment);
        run.timeout = std::chrono::seconds(60);
        return RunTalo(options, run, e2e::kDosLineEnd);
    }

    fs::path Quakes() const { return folder_.Work() / "QUAKES"; }

    // The names in a folder, sorted.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The messages of the activity log that name a saved file.
    std::vector<std::string> SavedFileMessages() const {
        std::vector<std::string> saved;
        for (const std::string& message : LogMessages()) {
            if (message.starts_with("Saved file ")) saved.push_back(message);
        }
        return saved;
    }
};

TEST_F(EventFilesTest, FirstEventGetsItsPatternNameIsLoggedAndListed) {
    const RunResult result = Run(StationOptions::Naming(), QuitAfterEvents(1));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(Names(Quakes()), (std::vector<std::string>{"$QUAKES.BAT", kFirstEventZ}))
        << result.Describe();

    const std::string bytes = folder_.Read(std::string("QUAKES/") + kFirstEventZ);
    ASSERT_EQ(bytes.size(), kCompleteEventBytes);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFD);
    const std::vector<std::int16_t> words = test_support::EventFileWords(bytes);
    EXPECT_EQ(words[0], 3);
    EXPECT_EQ(words[1], 2026);
    EXPECT_EQ(words[12], 25100);
    EXPECT_EQ(words[16], 'Z');
    EXPECT_EQ(words[21], -1);
    EXPECT_EQ(words[25], 'T');

    EXPECT_EQ(LogMessages(), (std::vector<std::string>{
                                 "TALO Started", "Saved file QUAKES\\26086OSZ.ABC", "TALO Ended"}));
    // The list entry with the marker before it: long name, date, hour, peak.
    EXPECT_TRUE(result.ScreenRow(16).starts_with("\u25BA26086OSZ.ABC 03-27 14 "))
        << result.Describe();
}

TEST_F(EventFilesTest, ThreeSeismometersGiveThreeFilesAndOneListEntryWithAStar) {
    const RunResult result =
        Run(StationOptions::Naming().ThreeSeismometers(), QuitAfterEvents(1, 3));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();

    const std::vector<std::pair<std::string, char>> files = {
        {"26086OSZ.ABC", 'Z'}, {"26086OSN.ABC", 'N'}, {"26086OSE.ABC", 'E'}};
    for (const auto& [name, orientation] : files) {
        const std::string bytes = folder_.Read("QUAKES/" + name);
        ASSERT_EQ(bytes.size(), kCompleteEventBytes) << name << "\n" << result.Describe();
        EXPECT_EQ(test_support::EventFileWords(bytes)[16], orientation) << name;
    }
    EXPECT_EQ(SavedFileMessages(), (std::vector<std::string>{"Saved file QUAKES\\26086OSZ.ABC",
                                                             "Saved file QUAKES\\26086OSN.ABC",
                                                             "Saved file QUAKES\\26086OSE.ABC"}));
    EXPECT_TRUE(result.ScreenRow(16).starts_with("\u25BA26086OS*.ABC 03-27 14 "))
        << result.Describe();
    EXPECT_EQ(result.ScreenRow(17), "") << "one entry per event\n" << result.Describe();
}

TEST_F(EventFilesTest, SequenceNumbersSkipNamesThatExistAndStartAgainForEachEvent) {
    folder_.Write("QUAKES/26086Z01.ABC", "an older event");
    StationOptions options = StationOptions::Naming();
    options.Set("FileNamePattern", "YY-JJJ-O-SS.III");
    const RunResult result = Run(options, QuitAfterEvents(2));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // Each event starts naming with 01: the first finds 01 taken, the second 01 and 02.
    EXPECT_EQ(SavedFileMessages(), (std::vector<std::string>{"Saved file QUAKES\\26086Z02.ABC",
                                                             "Saved file QUAKES\\26086Z03.ABC"}))
        << result.Describe();
    EXPECT_EQ(folder_.Read("QUAKES/26086Z01.ABC"), "an older event");
    EXPECT_EQ(fs::file_size(Quakes() / "26086Z03.ABC"), kCompleteEventBytes);
}

TEST_F(EventFilesTest, ExistingNameWithoutSequenceBlockGoesToTheFallbackName) {
    folder_.Write(std::string("QUAKES/") + kFirstEventZ, "an older event");
    const RunResult result = Run(StationOptions::Naming(), QuitAfterEvents(1));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(SavedFileMessages(), std::vector<std::string>{"Saved file QUAKES\\QDATA01Z.ABC"})
        << result.Describe();
    EXPECT_EQ(fs::file_size(Quakes() / "QDATA01Z.ABC"), kCompleteEventBytes);
    EXPECT_TRUE(result.ScreenRow(16).starts_with("\u25BAQDATA01Z.ABC 03-27 14 "))
        << result.Describe();
}

TEST_F(EventFilesTest, UsedUpFallbackNamesGoOnWithTheOverflowCounter) {
    folder_.Write(std::string("QUAKES/") + kFirstEventZ, "");
    for (int counter = 1; counter <= 99; ++counter) {
        const std::string digits = (counter < 10 ? "0" : "") + std::to_string(counter);
        folder_.Write("QUAKES/QDATA" + digits + "Z.ABC", "");
    }
    const RunResult result = Run(StationOptions::Naming(), QuitAfterEvents(1));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(SavedFileMessages(), std::vector<std::string>{"Saved file QUAKES\\QD00100Z.ABC"})
        << result.Describe();
    EXPECT_EQ(fs::file_size(Quakes() / "QD00100Z.ABC"), kCompleteEventBytes);
}

// The screen dump as one text of 25 rows of 80 columns, so that a text that
// wrapped past column 80 reads on.
std::string ScreenGrid(const RunResult& result) {
    std::string grid;
    for (int row = 1; row <= 25; ++row) {
        const std::string text = result.ScreenRow(row);
        // Columns, not bytes: the dump is UTF-8 (the marker is three bytes).
        const auto columns = static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        grid += text + std::string(columns < 80 ? 80 - columns : 0, ' ');
    }
    return grid;
}

// The dialog's texts, on a disk whose first event write fails with "Disk full";
// the run ends with choice 4, so the screen dump shows the dialog. It prints
// where the cursor was, over the monitoring screen.
void ExpectDialogTexts(const RunResult& result) {
    const std::string grid = ScreenGrid(result);
    auto rowStartsWith = [&](const std::string& text) {
        for (int row = 1; row <= 25; ++row) {
            if (result.ScreenRow(row).starts_with(text)) return true;
        }
        return false;
    };
    EXPECT_NE(grid.find(">>>>>>> 61 "), std::string::npos) << result.Describe();
    for (const std::string line :
         {"Error: Disk full writing file: QUAKES\\26086OSZ.ABC",
          "Enter  1  to swap disks in same drive, or",
          "       2  to change File Save Path (different drive, directory, etc.)",
          "       3  to retry", "       4  to abort", "? 7",
          "Your answer was not a number from 1-4, please try again", "? abc", "Redo from start",
          "? 4"}) {
        EXPECT_TRUE(rowStartsWith(line)) << "missing: " << line << "\n" << result.Describe();
    }
}

constexpr const char* kAnswersThenAbort = "wait 400\nkey x\ntype 7\ntype abc\ntype 4\n";
// Choice 2 with drive D:, then F10 in the next recording.
constexpr const char* kNewSavePathThenQuit =
    "wait 400\nkey x\ntype 2\ntype D:\\\nwait 50\nkey F10\ntype Y\n";

TEST_F(EventFilesTest, InjectedDiskFullShowsTheDialogAndAbortLeavesNoPartialFile) {
    const RunResult result =
        Run(StationOptions::Naming(), kAnswersThenAbort, {{"TALO_FAULTS", "write:61:1:*.ABC"}});
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    ExpectDialogTexts(result);
    EXPECT_EQ(Names(Quakes()), std::vector<std::string>{"$QUAKES.BAT"});
    EXPECT_TRUE(SavedFileMessages().empty());
}

TEST_F(EventFilesTest, RealFullDiskShowsTheDialogAndAbortLeavesNoPartialFile) {
    SmallDisk disk(Quakes(), "40k");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Why()
                     << "); the injected variant covers the dialog";
    const RunResult result = Run(StationOptions::Naming(), kAnswersThenAbort);
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    ExpectDialogTexts(result);
    EXPECT_EQ(Names(Quakes()), std::vector<std::string>{"$QUAKES.BAT"});
}

TEST_F(EventFilesTest, FullDiskAndANewSavePathWriteTheCompleteEventThere) {
    // A real full disk where a tmpfs can be mounted, else the failure injected
    // at the file layer.
    SmallDisk disk(Quakes(), "40k");
    std::map<std::string, std::string> environment = {
        {"TALO_DRIVE_D", (folder_.Root() / "second").string()}};
    if (!disk.Mounted()) environment["TALO_FAULTS"] = "write:61:1:*.ABC";
    fs::create_directories(folder_.Root() / "second");

    const RunResult result = Run(StationOptions::Naming(), kNewSavePathThenQuit, environment);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(fs::file_size(folder_.Root() / "second" / kFirstEventZ), kCompleteEventBytes);
    EXPECT_EQ(Names(Quakes()), std::vector<std::string>{"$QUAKES.BAT"})
        << "no partial file stays on the full disk";
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "File save path changed from QUAKES\\ to D:\\"),
              log.end())
        << folder_.Read("TALO.LOG");
    EXPECT_EQ(SavedFileMessages(), std::vector<std::string>{"Saved file D:\\26086OSZ.ABC"});
}

}  // namespace
