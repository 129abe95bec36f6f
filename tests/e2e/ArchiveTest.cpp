// The continuous archive of a running station: a RANDOM station of three
// seismometers on the virtual clock through midnight writes day files of both
// days that libmseed reads back as one continuous series a seismometer, equal
// to the event files' points, and that Debian's mseed2sac reads; a station
// killed at random moments leaves only whole records, and a restart goes on
// in the same day files with the next numbers. Bad archive settings end the
// start with status 2.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "StationTest.h"
#include "common/eventformat/EventFormat.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr int kRecordBytes = 512;
constexpr int kLastSequence = 999'999;
constexpr char kBeforeMidnight[] = "2026-12-31T23:58:00";
// 2026-12-31 23:58:00 UTC, nanoseconds since 1970.
constexpr std::int64_t kStart_ns = 1'798'761'480'000'000'000;
constexpr double kRate_hz = 100.0 / 3;  // 3 seismometers, one conversion a point, 100 a second

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How far `sequence` lies after `from`, the numbers going from 999999 to 1.
int SequenceAhead(int from, int sequence) {
    return ((sequence - from) % kLastSequence + kLastSequence) % kLastSequence;
}

class ArchiveTest : public e2e::StationTest {
  protected:
    ArchiveTest() {
        folder_.Write("TALO.OPT",
                      StationOptions::Random().ThreeSeismometers().Text(e2e::kDosLineEnd));
    }

    fs::path Archive() const { return folder_.Root() / "archive"; }
    // The station's sequence file: the number of the last record it made.
    fs::path SequenceFile() const { return Archive() / ".XX.ABC.sequence"; }
    fs::path DayFile(char component, int year, int day) const {
        char name[64];
        std::snprintf(name, sizeof name, "XX.ABC..SH%c.D.%d.%03d", component, year, day);
        return Archive() / std::to_string(year) / "XX" / "ABC" /
               (std::string("SH") + component + ".D") / name;
    }

    RunOptions Run(const std::string& keys) const {
        RunOptions run;
        run.keyScript = keys;
        run.environment["TALO_ARCHIVE"] = Archive().string();
        run.environment["TALO_CLOCK"] = kBeforeMidnight;
        return run;
    }

    // Every day file under the archive (not the hidden sequence file): its
    // size a whole number of records, every record read by libmseed; the
    // records' sequence numbers by file.
    std::map<fs::path, std::vector<int>> WholeDayFiles() const {
        std::map<fs::path, std::vector<int>> numbers;
        if (!fs::exists(Archive())) return numbers;
        for (const auto& entry : fs::recursive_directory_iterator(Archive())) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) {
                continue;
            }
            const std::vector<char> bytes = ReadBytes(entry.path());
            EXPECT_EQ(bytes.size() % kRecordBytes, 0U) << entry.path();
            if (bytes.empty()) continue;
            try {
                (void)miniseed::ReadRecords(bytes);
            } catch (const miniseed::RecordError& error) {
                ADD_FAILURE() << entry.path() << ": " << error.what();
            }
            std::vector<int>& sequence = numbers[entry.path()];
            for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
                sequence.push_back(std::stoi(std::string(bytes.data() + at, 6)));
            }
        }
        return numbers;
    }
};

TEST_F(ArchiveTest, ThroughMidnightTheDayFilesHoldEverySampleOfTheEventFiles) {
    // Half an hour: events of three files each, and midnight (and the new year).
    const RunResult result = RunTalo(Run("wait 1800\nkey F10\ntype y\n"));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_EQ(result.errors, "") << "the archive's notices go to standard error";

    std::map<char, std::vector<std::int32_t>> samples;  // by component, both days
    std::map<char, std::int64_t> starts;                // the first sample's time
    for (const char component : {'Z', 'N', 'E'}) {
        const fs::path before = DayFile(component, 2026, 365);
        const fs::path after = DayFile(component, 2027, 1);
        ASSERT_TRUE(fs::exists(before)) << before;
        ASSERT_TRUE(fs::exists(after)) << after;
        std::vector<char> bytes = ReadBytes(before);
        const std::vector<char> second = ReadBytes(after);
        for (const std::vector<char>* day : {&std::as_const(bytes), &second}) {
            const miniseed::TraceGroup group = miniseed::ReadRecords(*day);
            EXPECT_EQ(group->numtraces, 1) << component << ": one series a day file";
        }
        bytes.insert(bytes.end(), second.begin(), second.end());
        const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
        ASSERT_EQ(group->numtraces, 1) << component << ": continuous across midnight";
        const MSTrace& trace = *group->traces;
        EXPECT_EQ(miniseed::NameOf(trace), std::string("XX.ABC..SH") + component);
        EXPECT_NEAR(trace.samprate, kRate_hz, 1e-9);
        // Acquisition starts a moment after the clock (the start-up notices);
        // Z is read first, N one conversion later, E two.
        starts[component] = static_cast<std::int64_t>(trace.starttime) * 1000;
        EXPECT_EQ(starts[component] - starts['Z'], (component == 'Z'   ? 0
                                                    : component == 'N' ? 10'000'000
                                                                       : 20'000'000))
            << component;
        EXPECT_GT(starts[component], kStart_ns) << component;
        EXPECT_LT(starts[component], kStart_ns + 5'000'000'000) << component;
        // From 23:58 to past 00:27:50.
        EXPECT_GT(trace.numsamples, static_cast<std::int64_t>(1790 * kRate_hz));
        for (std::int64_t i = 0; i < trace.numsamples; ++i) {
            samples[component].push_back(static_cast<std::int32_t>(miniseed::SampleAt(trace, i)));
        }
    }

    // Each event file's points stand in its seismometer's series, at its start time.
    int events = 0;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
        const std::vector<char> bytes = ReadBytes(entry.path());
        const auto image = eventformat::DecodeEventImage(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!image || !eventformat::Problems(*image).empty()) continue;
        const auto component = static_cast<char>(image->header.OrientationCode);
        ASSERT_EQ(samples.count(component), 1U) << entry.path();
        const std::vector<std::int32_t>& series = samples[component];
        const std::vector<std::int32_t> points(image->Points().begin(), image->Points().end());
        ASSERT_GT(points.size(), 1000U);
        const auto found = std::search(series.begin(), series.end(), points.begin(), points.end());
        ASSERT_NE(found, series.end()) << entry.path() << ": its points are not in the archive";
        // The time of the first point, as the header has it (whole seconds).
        const double at_s = (static_cast<double>(starts[component] - kStart_ns) +
                             static_cast<double>(found - series.begin()) * 1e9 / kRate_hz) /
                            1e9;
        const auto& h = image->header;
        const int headerSecond = (h.StartHour * 3600 + h.StartMinute * 60 + h.StartSecond + 120) %
                                 86400;  // seconds since 23:58:00
        EXPECT_NEAR(at_s, headerSecond, 1.0) << entry.path();
        ++events;
    }
    EXPECT_GE(events, 6) << "two events of three files at least";

    const fs::path mseed2sac = e2e::FindProgram("mseed2sac");
    if (mseed2sac.empty()) {
        GTEST_SKIP() << "mseed2sac is missing: scripts/setup's TEST_TOOLS (make test) install it";
    }
    folder_.MakeFolder("sac");
    const std::string command = "cd '" + (folder_.Work() / "sac").string() + "' && exec '" +
                                mseed2sac.string() + "' '" + DayFile('N', 2027, 1).string() + "'";
    const e2e::CommandResult convert = e2e::RunCommand(
        {"/bin/sh", "-c", command}, {}, folder_.Root() / "mseed2sac.txt", std::chrono::seconds(30));
    ASSERT_EQ(convert.status, 0) << convert.output;
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "sac")) {
        made.push_back(entry.path());
    }
    ASSERT_EQ(made.size(), 1U) << "one SAC file for one continuous series:\n" << convert.output;
    EXPECT_EQ(made[0].filename().string().substr(0, 25), "XX.ABC..SHN.D.2027.001.00");
    // The SAC file's points (header of 632 bytes, then 4-byte floats).
    const std::vector<char> sac = ReadBytes(made[0]);
    const std::size_t count = (sac.size() - 632) / 4;
    const std::size_t midnightAt =
        samples['N'].size() - count;  // the points of the new day are the series' last
    ASSERT_GT(count, 1000U);
    for (std::size_t i = 0; i < count; i += 97) {
        float value = 0;
        std::memcpy(&value, sac.data() + 632 + 4 * i, 4);
        ASSERT_EQ(value, static_cast<float>(samples['N'][midnightAt + i])) << i;
    }
}

// Killed at random moments (nothing can finish a record then), the station
// leaves day files of whole records only; each start goes on with the number
// after the newest in the archive, in the same day files. So it does in an
// archive copied before every start without its hidden sequence file (as
// `cp -r archive/*` copies it: every file's time new, the number from the
// records alone), and across the wrap of the numbers (999999, then 1), every
// other start without the sequence file.
TEST_F(ArchiveTest, KilledAtRandomMomentsTheDayFilesStayWholeAndARestartContinuesThem) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_ms(0, 250);
    std::map<fs::path, std::size_t> known;  // records of each file checked so far
    int newest = 0;                         // 0: none yet
    // The records a run added: whole, numbered on from the newest before it.
    const auto checkRun = [&](const std::string& run) {
        int nearest = kLastSequence;
        int furthest = 0;
        for (const auto& [file, numbers] : WholeDayFiles()) {
            for (std::size_t i = known[file]; i < numbers.size(); ++i) {
                const int ahead = SequenceAhead(newest, numbers[i]);
                EXPECT_GT(ahead, 0) << run << ": " << numbers[i] << " after " << newest;
                EXPECT_LT(ahead, kLastSequence / 2)
                    << run << ": " << numbers[i] << " after " << newest;
                nearest = std::min(nearest, ahead);
                furthest = std::max(furthest, ahead);
            }
            known[file] = numbers.size();
        }
        if (furthest == 0) return false;
        EXPECT_EQ(nearest, 1) << run << ": the numbers go on from " << newest;
        newest = (newest + furthest - 1) % kLastSequence + 1;
        return true;
    };
    // Every file copied anew but the hidden ones, the copy in the archive's place.
    const auto copyArchive = [&](int) {
        const fs::path copy = Archive().string() + ".copy";
        fs::create_directory(copy);
        for (const auto& entry : fs::directory_iterator(Archive())) {
            if (entry.path().filename().string().starts_with(".")) continue;
            fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
        }
        fs::remove_all(Archive());
        fs::rename(copy, Archive());
    };
    // Every record numbered anew, the newest 999990, as by a station near the wrap.
    const auto nearTheWrap = [&] {
        const int offset = SequenceAhead(newest, 999'990);
        for (const auto& [file, numbers] : WholeDayFiles()) {
            std::fstream bytes(file, std::ios::binary | std::ios::in | std::ios::out);
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                char number[8];
                std::snprintf(number, sizeof number, "%06d",
                              (numbers[i] + offset - 1) % kLastSequence + 1);
                bytes.seekp(static_cast<std::streamoff>(i * kRecordBytes));
                bytes.write(number, 6);
            }
        }
        newest = 999'990;
        std::ofstream(SequenceFile()) << "999990\n";
    };
    // Every other run without the sequence file: the number from the records.
    const auto everyOtherWithout = [&](int run) {
        if (run % 2 == 1) fs::remove(SequenceFile());
    };
    struct Phase {
        const char* what;
        int kills;
        std::function<void()> first;       // before the phase's first run
        std::function<void(int)> eachRun;  // before each of its runs
    };
    const Phase phases[] = {
        {"kill", 25, {}, {}},
        {"copied, kill", 8, {}, copyArchive},
        {"across the wrap, kill", 16, nearTheWrap, everyOtherWithout},
    };
    int killsAfterRecords = 0;
    for (const Phase& phase : phases) {
        if (phase.first) phase.first();
        for (int kill = 0; kill < phase.kills; ++kill) {
            if (phase.eachRun) phase.eachRun(kill);
            RunOptions run = Run("wait 100000\n");
            run.signals.push_back({SIGKILL, "", std::chrono::milliseconds(delay_ms(random))});
            const RunResult result = RunTalo(run);
            ASSERT_EQ(result.signal, SIGKILL) << result.Describe();
            const std::string name = std::string(phase.what) + " " + std::to_string(kill);
            killsAfterRecords += checkRun(name);
            ASSERT_FALSE(HasFailure()) << "after " << name;
        }
    }
    EXPECT_GT(killsAfterRecords, 0) << "no kill came after a record: the runs are too short";
    EXPECT_LT(newest, 999'990) << "the kills near the wrap did not reach it";

    // A run that ends: within the first day, in the day files the kills left.
    std::map<char, std::size_t> before;
    for (const char component : {'Z', 'N', 'E'}) {
        before[component] = fs::exists(DayFile(component, 2026, 365))
                                ? fs::file_size(DayFile(component, 2026, 365))
                                : 0;
    }
    const RunResult result = RunTalo(Run("wait 100\nkey F10\ntype y\n"));
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    EXPECT_TRUE(checkRun("the restart"));
    // It starts on the virtual clock where the first run did, long before the
    // newest records: the archive overlaps itself, and says so.
    EXPECT_NE(result.errors.find("goes back in time"), std::string::npos) << result.errors;
    for (const char component : {'Z', 'N', 'E'}) {
        EXPECT_GT(before[component], 0U) << component;
        EXPECT_GT(fs::file_size(DayFile(component, 2026, 365)), before[component]) << component;
    }
    EXPECT_EQ(ReadBytes(SequenceFile()).size(), 7U);
}

// F3 on a converter: two conversions a point halve each seismometer's rate;
// the archive finishes the records of the old rate and goes on at the new.
TEST_F(ArchiveTest, F3ChangesTheRateOfTheArchivedSeries) {
    StationOptions options = StationOptions::Passing();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", "6")
        .Set("AdcValueAtZeroVolts", "0")
        .Set("AdcValueAtMinVolts", "-2048")
        .Set("AdcValueAtMaxVolts", "2047");
    folder_.Write("TALO.OPT", options.Text());
    RunOptions run = Run("wait 60\nkey F3\ntype 2\nwait 60\nkey F10\ntype Y\ntype Y\n");
    const RunResult result = RunTalo(run);
    ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
    // One seismometer at 100 points a second (EHZ), then at 50 (SHZ).
    const auto read = [&](const std::string& channel) {
        const fs::path file = Archive() / "2026" / "XX" / "ABC" / (channel + ".D") /
                              ("XX.ABC.." + channel + ".D.2026.365");
        EXPECT_TRUE(fs::exists(file)) << file;
        return miniseed::ReadRecords(ReadBytes(file));
    };
    const miniseed::TraceGroup before = read("EHZ");
    const miniseed::TraceGroup after = read("SHZ");
    ASSERT_EQ(before->numtraces, 1);
    ASSERT_EQ(after->numtraces, 1);
    EXPECT_DOUBLE_EQ(before->traces->samprate, 100);
    EXPECT_DOUBLE_EQ(after->traces->samprate, 50);
    EXPECT_NEAR(static_cast<double>(before->traces->numsamples), 58 * 100, 300);
    EXPECT_NEAR(static_cast<double>(after->traces->numsamples), 60 * 50, 300);
    // The new rate's first sample follows the old rate's last.
    const double gap_s =
        static_cast<double>(after->traces->starttime - miniseed::EndOf(*before->traces)) / 1e6;
    EXPECT_GT(gap_s, 0);
    EXPECT_LT(gap_s, 1) << "F3's question held the clock a moment only";
}

TEST_F(ArchiveTest, BadArchiveSettingsEndTheStartWithStatus2) {
    folder_.Write("plain", "a file, not a folder");
    struct Case {
        std::map<std::string, std::string> environment;
        std::string message;
    };
    const Case cases[] = {
        {{{"TALO_STREAM_ID", "NET.ABC."}}, "TALO_STREAM_ID is \"NET.ABC.\"; use NET.STA.LOC"},
        {{{"TALO_STREAM_ID", "XX.ABCDEF."}}, "TALO_STREAM_ID is \"XX.ABCDEF.\""},
        {{{"TALO_UTC_OFFSET", "15"}}, "TALO_UTC_OFFSET is \"15\"; use the hours"},
        {{{"TALO_UTC_OFFSET", "2h"}}, "TALO_UTC_OFFSET is \"2h\""},
        {{{"TALO_ARCHIVE", "archive"}, {"TALO_RATE", "max"}, {"TALO_CLOCK", "real"}},
         "TALO_RATE is \"max\" with TALO_ARCHIVE"},
        {{{"TALO_SEEDLINK", "0"}, {"TALO_RATE", "max"}, {"TALO_CLOCK", "real"}},
         "TALO_RATE is \"max\" with TALO_SEEDLINK"},
        {{{"TALO_ARCHIVE", (folder_.Work() / "plain" / "archive").string()}},
         "the folder cannot be made or written"},
        {{{"TALO_ARCHIVE_KEEP_DAYS", "30d"}}, "TALO_ARCHIVE_KEEP_DAYS is \"30d\"; use"},
        {{{"TALO_ARCHIVE_KEEP_DAYS", "0"}}, "TALO_ARCHIVE_KEEP_DAYS is \"0\"; use"},
        {{{"TALO_ARCHIVE_MIN_FREE", "5GB"}}, "TALO_ARCHIVE_MIN_FREE is \"5GB\"; use"},
        {{{"TALO_ARCHIVE_MIN_FREE", "100%"}}, "TALO_ARCHIVE_MIN_FREE is \"100%\"; use"},
        {{{"TALO_FAULTS", "free:lots"}}, "TALO_FAULTS item \"free:lots\""},
    };
    for (const Case& c : cases) {
        RunOptions run;
        run.keyScript = "key F10\ntype y\n";
        run.environment = c.environment;
        const RunResult result = RunTalo(run);
        EXPECT_EQ(result.status, kBadMachineSetting) << c.message << "\n" << result.Describe();
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    }
    EXPECT_FALSE(folder_.Exists("archive")) << "a refused start makes no archive";
}

}  // namespace
