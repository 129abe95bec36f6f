// Files in the station's folders that are not what the station expects: links
// at the names it writes, folders, named pipes and devices where it reads, a
// replay or options file far larger than its format, and the temporary files
// that a save cut short leaves behind.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

using e2e::kCompleteEventBytes;
// The wait has to outlast the saving of the first event, since the link test measures the finished
// file after the run.
constexpr const char* kQuitAfterTheFirstEvent = "wait 400\nkey F10\ntype y\n";
// The name of the first event of the Naming station (pattern YY-JJJ-H-T-O.III).
constexpr const char* kFirstEventZ = "26086OSZ.ABC";

class HostileFilesTest : public e2e::StationTest {
  protected:
    RunResult Run(const StationOptions& options, const std::string& keyScript,
                  std::vector<std::string> arguments = {}) {
        RunOptions run;
        run.keyScript = keyScript;
        run.arguments = std::move(arguments);
        // A station stuck on a pipe or an endless device then ends as a timed-out run and does not
        // hold up the suite.
        run.timeout = std::chrono::seconds(20);
        return RunTalo(options, run, e2e::kDosLineEnd);
    }

    fs::path Work() const { return folder_.Work(); }
    // A file outside the station's folders that a link points at.
    fs::path Victim() const { return folder_.Root() / "victim.txt"; }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // station starts.
    void WriteVictim() const { std::ofstream(Victim(), std::ios::binary) << "precious"; }
    // A victim that was deleted reads as "", so the comparison with "precious" catches removal as
    // well as overwriting.
    std::string VictimText() const {
        std::ifstream in(Victim(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // symlink_status looks at the link itself; status would follow it and take a link to a regular
    // file for a plain one.
    static bool IsPlainFile(const fs::path& path) {
        return fs::is_regular_file(fs::symlink_status(path));
    }
};

// ---------------------------------------------------------------- links at written names

TEST_F(HostileFilesTest, LinksAtTheBatchFileAndAnEventNameAreReplacedAndTheirTargetsKept) {
    WriteVictim();
    fs::create_symlink(Victim(), Work() / "QUAKES" / "$QUAKES.BAT");
    // A link to nothing is a free name: the event takes it, and nothing is
    // created where the link points.
    const fs::path nowhere = folder_.Root() / "created-through-the-link";
    fs::create_symlink(nowhere, Work() / "QUAKES" / kFirstEventZ);

    const RunResult result = Run(StationOptions::Naming(), kQuitAfterTheFirstEvent);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(VictimText(), "precious");
    EXPECT_TRUE(IsPlainFile(Work() / "QUAKES" / "$QUAKES.BAT"));
    EXPECT_EQ(fs::file_size(Work() / "QUAKES" / "$QUAKES.BAT"), 0U);
    EXPECT_TRUE(IsPlainFile(Work() / "QUAKES" / kFirstEventZ));
    // file_size follows links, so the size proves something about this name only together with the
    // plain-file check before it.
    EXPECT_EQ(fs::file_size(Work() / "QUAKES" / kFirstEventZ), kCompleteEventBytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
}

TEST_F(HostileFilesTest, LinkAtTheSkeletonFileIsReplacedAndItsTargetKept) {
    WriteVictim();
    fs::create_symlink(Victim(), Work() / "TALO.SKL");
    // The key script is empty: the /SKEL run is expected to end by itself, without any key.
    const RunResult result = Run(StationOptions::Passing(), "", {"/SKEL"});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(VictimText(), "precious");
    EXPECT_TRUE(IsPlainFile(Work() / "TALO.SKL"));
    EXPECT_TRUE(folder_.Read("TALO.SKL").starts_with("OperatingMode =\r\n"));
}

TEST_F(HostileFilesTest, LinkAtTheActivityLogIsNotWrittenThrough) {
    // The log name is refused like a log that cannot be written: the dialog,
    // here answered 4 (abort).
    WriteVictim();
    fs::create_symlink(Victim(), Work() / "TALO.LOG");
    const RunResult result = Run(StationOptions::Random(), "key x\ntype 4\n");
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    EXPECT_TRUE(result.ScreenHas(">>>>>>> 75\n")) << result.Describe();
    // Log lines appended through the link would follow "precious" and show up here.
    EXPECT_EQ(VictimText(), "precious");
}

// ---------------------------------------------------------------- reading

TEST_F(HostileFilesTest, ReplayAndOptionsFilesThatAreNoFilesAreRefusedAtOnce) {
    folder_.MakeFolder("QUAKES/FOLDER.DAT");
    // Opening a pipe for reading normally blocks until a writer opens it, and none ever does here,
    // so the station must find out the type before such an open.
    ASSERT_EQ(::mkfifo((Work() / "QUAKES" / "PIPE.DAT").c_str(), 0600), 0);
    // Reading /dev/zero never reaches an end. As it is reached through a link, the expected word
    // "device" also shows that the type reported is the target's.
    fs::create_symlink("/dev/zero", Work() / "QUAKES" / "ZERO.DAT");
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"/I", "QUAKES\\PIPE.DAT"},
         "Input file QUAKES\\PIPE.DAT is a named pipe, not a quake data file."},
        {{"/I", "QUAKES\\ZERO.DAT"},
         "Input file QUAKES\\ZERO.DAT is a device, not a quake data file."},
        {{"/I", "QUAKES\\FOLDER.DAT"},
         "Input file QUAKES\\FOLDER.DAT is a folder, not a quake data file."},
        {{"/O", "QUAKES\\PIPE.DAT"},
         "Options file QUAKES\\PIPE.DAT is a named pipe, not a text file."},
        {{"/O", "QUAKES\\ZERO.DAT"}, "Options file QUAKES\\ZERO.DAT is a device, not a text file."},
    };
    // The checks in the loop are EXPECTs, so one failing case does not keep the others from
    // running. The message must appear both on the screen and in the error output.
    for (const auto& c : cases) {
        const RunResult result = Run(StationOptions::Random(), "", c.arguments);
        EXPECT_FALSE(result.timedOut) << c.line;
        EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
        EXPECT_TRUE(result.ScreenHas(c.line)) << result.Describe();
        EXPECT_NE(result.errors.find(c.line), std::string::npos) << result.Describe();
    }
}

TEST_F(HostileFilesTest, HugeReplayFileLoadsItsImageAndNothingMore) {
    // A sound event image of 200 words at the start of a 300 MB file: the
    // image is replayed, the rest never read (the run stays small in memory).
    std::string image(7 + 2 * 200, '\0');
    image[0] = static_cast<char>(0xFD);
    // The length of the data in bytes, low byte first: 400 is 0x190, stored as 0x90 and 0x01.
    image[5] = static_cast<char>((2 * 200) & 0xFF);
    image[6] = static_cast<char>((2 * 200) >> 8);
    // Word i starts at byte 7 + 2 * i, low byte first. Values below 256 set just the low byte, as
    // the string starts out filled with zeros.
    image[7 + 2 * 0] = 2;                        // FileFormatCode: old
    image[7 + 2 * 12] = static_cast<char>(200);  // RecordedEnd
    // Words 0 to 99 are the header, so these are the 100 samples, each 2000 (0x07D0, stored as
    // 0xD0 and 0x07).
    for (int i = 100; i < 200; ++i) {
        image[static_cast<std::size_t>(7 + 2 * i)] = static_cast<char>(2000 & 0xFF);
        image[static_cast<std::size_t>(8 + 2 * i)] = static_cast<char>(2000 >> 8);
    }
    folder_.Write("QUAKES/HUGE.DAT", image);
    // Growing the file must follow the write, which puts the image at its start; the added bytes
    // read as zeros.
    fs::resize_file(Work() / "QUAKES" / "HUGE.DAT", 300'000'000);  // sparse

    const RunResult result =
        Run(StationOptions::Random(), kQuitAfterTheFirstEvent, {"/I", "QUAKES\\HUGE.DAT"});
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    rusage usage{};
    // RUSAGE_CHILDREN covers children already waited for, and ru_maxrss is the peak of the largest
    // one, not a sum. Earlier runs started by this same test process therefore count too.
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    // On Linux the unit is kilobytes, so the bound is 200 MB, below the 300 MB that loading the
    // whole file would take.
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "kilobytes at most, of the largest run";
}

TEST_F(HostileFilesTest, OptionsFileFarLargerThanAnyOptionsFileIsRefusedUnread) {
    folder_.Write("BIG.OPT", "* an options file of a gigabyte\r\n");
    // The expected message quotes this size, so the two must change together. It is far above the
    // limit of 1048576 bytes named there.
    fs::resize_file(Work() / "BIG.OPT", 1'000'000'000);  // sparse
    const RunResult result = Run(StationOptions::Random(), "", {"/O", "BIG.OPT"});
    EXPECT_EQ(result.status, kErrorEnd) << result.Describe();
    EXPECT_TRUE(
        result.ScreenHas("Options file BIG.OPT is too large (1000000000 bytes; at most 1048576)."))
        << result.Describe();
    EXPECT_FALSE(result.ScreenHas("were not found")) << result.Describe();
}

// ---------------------------------------------------------------- unfinished saves

TEST_F(HostileFilesTest, TemporaryFilesOfCutShortSavesAreRemovedAtStartAndLogged) {
    // Each name ends in ".tmp-" and exactly six letters or digits, the form that marks an
    // unfinished save; the batch file's temporary counts as well.
    const std::vector<std::string> stale = {"26086OSZ.ABC.tmp-a1B2c3", "26086OSN.ABC.tmp-ZZZZZZ",
                                            "$QUAKES.BAT.tmp-000000"};
    // Near misses that must survive: one character after the mark, seven characters after it, and
    // no mark at all.
    const std::vector<std::string> kept = {"NOTES.tmp-1", "26086OSZ.ABC.tmp-a1B2c3d", "OLD.ABC"};
    for (const std::string& name : stale) folder_.Write("QUAKES/" + name, "partial");
    for (const std::string& name : kept) folder_.Write("QUAKES/" + name, "keep");
    // This name has the right form but lies in the work folder, so it shows that the removal is
    // confined to QUAKES.
    folder_.Write("STAYS.ABC.tmp-abcdef", "not in the save folder");

    const RunResult result = Run(StationOptions::Random(), "wait 10\nkey F10\ntype y\n");
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    for (const std::string& name : stale) EXPECT_FALSE(folder_.Exists("QUAKES/" + name)) << name;
    for (const std::string& name : kept) EXPECT_EQ(folder_.Read("QUAKES/" + name), "keep") << name;
    EXPECT_TRUE(folder_.Exists("STAYS.ABC.tmp-abcdef"));
    const std::vector<std::string> log = LogMessages();
    // Stops the test here if the log is too short, as the next lines index its first two messages.
    ASSERT_GE(log.size(), 2U) << folder_.Read("TALO.LOG");
    EXPECT_EQ(log[0], "TALO Started");
    // The count is the size of `stale`; adding a name there changes this text.
    EXPECT_EQ(log[1], "Removed 3 unfinished temporary files from QUAKES\\");

    // Nothing to remove, nothing logged.
    fs::remove(Work() / "TALO.LOG");
    // With the old log deleted, the messages checked below come from this second run alone; the
    // first run's "Removed" line would otherwise fail the loop.
    ASSERT_EQ(Run(StationOptions::Random(), "wait 10\nkey F10\ntype y\n").status, kOrdinaryEnd);
    for (const std::string& message : LogMessages()) {
        EXPECT_FALSE(message.starts_with("Removed")) << message;
    }
}

}  // namespace
