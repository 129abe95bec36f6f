// Sampling never stops: a RANDOM station of three seismometers with its
// continuous archive and its SeedLink server on, and a client reading, holds
// its loop with every kind of handler (an F4 prompt, an F5 program, F8's
// program and its key, F1's question, the disk-error dialog, F10's question
// during a recording) and still takes every point. Each channel's day file
// is one series, record after record; Debian's mseed2sac makes one SAC file
// of it; the client's records follow each other and are the archive's; each
// event file holds the points of its time span, equal to the archive's
// samples at their times.
// The sampler's own thread (TALO_SAMPLER=thread, as for the machine's ports)
// takes the same points as the station's thread on the virtual clock; on the
// real clock, with a SeedLink client reading, the client's records follow
// each other and are the archive's, whichever thread samples.

#include <libmseed.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpClient.h"
#include "SeedLinkStation.h"
#include "StationTest.h"
#include "common/eventformat/EventFormat.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace {

namespace fs = std::filesystem;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::StationOptions;

constexpr std::size_t kRecordBytes = 512;
// 300 conversions a second, three seismometers of one conversion a point.
constexpr double kPointRate_hz = 100;

std::vector<char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One record of a day file: its first sample's time and its samples.
struct RecordSpan {
    hptime_t start = 0;  // microseconds
    std::int64_t samples = 0;
};

std::vector<RecordSpan> RecordSpans(const std::vector<char>& bytes) {
    std::vector<RecordSpan> spans;
    for (std::size_t at = 0; at + kRecordBytes <= bytes.size(); at += kRecordBytes) {
        std::vector<char> record(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at + kRecordBytes));
        MSRecord* parsed = nullptr;
        if (msr_parse(record.data(), static_cast<int>(kRecordBytes), &parsed, 0, 0, 0) !=
            MS_NOERROR) {
            ADD_FAILURE() << "record at byte " << at << " does not parse";
            break;
        }
        spans.push_back({parsed->starttime, parsed->samplecnt});
        msr_free(&parsed);
    }
    return spans;
}

// The archive of a channel: its samples, one series, and the time of the first.
struct ChannelSeries {
    std::vector<std::int32_t> samples;
    std::int64_t start_ns = 0;
};

class SamplingTest : public e2e::SeedLinkStationTest {
  protected:
    fs::path Archive() const { return SeedLinkStationTest::Archive(folder_); }

    // The day files of each channel ("SHZ.D", ...), sorted by name.
    std::map<std::string, std::vector<fs::path>> DayFiles() const {
        std::map<std::string, std::vector<fs::path>> channels;
        for (const auto& entry : fs::recursive_directory_iterator(Archive())) {
            if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
                channels[entry.path().parent_path().filename().string()].push_back(entry.path());
            }
        }
        for (auto& [channel, files] : channels) std::sort(files.begin(), files.end());
        return channels;
    }

    // Every channel's day files as one series: each record starts one sample
    // period after the previous one ends, and libmseed reads one trace.
    std::map<std::string, ChannelSeries> ContinuousSeries() const {
        std::map<std::string, ChannelSeries> series;
        const auto channels = DayFiles();
        EXPECT_EQ(channels.size(), 3U) << "a series a seismometer";
        for (const auto& [channel, files] : channels) {
            std::vector<char> bytes;
            for (const fs::path& file : files) {
                const std::vector<char> day = ReadBytes(file);
                bytes.insert(bytes.end(), day.begin(), day.end());
            }
            const std::vector<RecordSpan> spans = RecordSpans(bytes);
            const double period_us = 1e6 / kPointRate_hz;
            int gaps = 0;
            for (std::size_t i = 1; i < spans.size(); ++i) {
                const double expected = static_cast<double>(spans[i - 1].start) +
                                        static_cast<double>(spans[i - 1].samples) * period_us;
                if (std::abs(static_cast<double>(spans[i].start) - expected) > 2 && gaps++ < 3) {
                    ADD_FAILURE() << channel << ": record " << i << " starts "
                                  << (static_cast<double>(spans[i].start) - expected) / 1e6
                                  << " s after the previous record's end and one period";
                }
            }
            const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
            EXPECT_EQ(group->numtraces, 1) << channel << ": one series";
            if (group->numtraces < 1) continue;
            const MSTrace& trace = *group->traces;
            ChannelSeries& kept = series[channel];
            kept.start_ns = static_cast<std::int64_t>(trace.starttime) * 1000;
            for (std::int64_t i = 0; i < trace.numsamples; ++i) {
                kept.samples.push_back(static_cast<std::int32_t>(miniseed::SampleAt(trace, i)));
            }
        }
        return series;
    }
};

// Seconds since midnight of an event header's time.
int SecondOfDay(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

TEST_F(SamplingTest, EveryHeldHandlerLeavesTheArchiveAndTheEventsWhole) {
    // Seconds of the virtual clock from 14:37:00 (monitoring from 2 s): the
    // points of event 1 are taken from 4 s to 252 s, of event 2 from 254 s
    // to 502 s, of event 3 from 504 s on.
    const std::string keys =
        // F4's prompt open a minute (20 s to 80 s), answered with Enter
        // (nothing changes).
        "wait 20\nkey F4\nwait 60\nkey Enter\n"
        // F5 runs `sleep 30` from 100.3 s (real seconds: the clock follows a
        // program); its key at 133.3 s.
        "wait 20\nkey F5\nwait 0.3\ntype sleep 30\nwait 33\nkey x\n"
        // Event 1's first file meets a full disk at 252 s: the dialog's key
        // at 325 s, then choice 3 (retry).
        "wait 191.7\nkey x\ntype 3\n"
        // F8 (ls -l of the marked event) at 344 s, and its key 17 s later.
        "wait 19\nkey F8\nwait 17\nkey x\n"
        // F1's question from 374 s to 384 s, answered N.
        "wait 13\nkey F1\nwait 10\ntype N\n"
        // F10's question during the recording of event 2, from 444 s to
        // 464 s, answered with Enter (the recording goes on).
        "wait 60\nkey F10\nwait 20\nkey Enter\n"
        // F10 at 584 s in the recording of event 3, its question held 10 s
        // and answered N: it is saved with the points up to the answer.
        "wait 120\nkey F10\nwait 10\ntype N\n";
    folder_.Write("TALO.OPT", StationOptions::Random().ThreeSeismometers().Text(e2e::kDosLineEnd));
    const std::uint16_t port = test_support::FreePort();
    RunOptions run;
    run.keyScript = keys;
    run.environment = {{"TALO_ARCHIVE", Archive().string()},
                       {"TALO_SEEDLINK", "127.0.0.1:" + std::to_string(port)},
                       {"TALO_RATE", "300"},
                       {"TALO_FAULTS", "write:61:1:*.ABC"}};
    run.timeout = std::chrono::seconds(120);
    RunResult result;
    {
        // A SeedLink client reads the live records from when it connects.
        std::jthread station([&] { result = RunTalo(run); });
        e2e::Reader reader(port);
        station.join();
        reader.Stop();
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        ASSERT_TRUE(reader.connected);
        EXPECT_TRUE(reader.sound) << "bytes that are no packet";
        const auto archive = CheckArchive(folder_, true);
        EXPECT_GT(reader.reader.packets.size(), archive.size() / 2);
        ExpectInArchive(reader.reader.packets, archive, "the client");
    }

    const std::map<std::string, ChannelSeries> series = ContinuousSeries();
    ASSERT_EQ(series.size(), 3U);
    const ChannelSeries& z = series.at("EHZ.D");
    // From the start (2 s, after the start-up's pauses) to 594 s: every
    // point, those of the held handlers too.
    EXPECT_GE(z.samples.size(), static_cast<std::size_t>(591 * kPointRate_hz))
        << "the points of the held handlers are missing";

    // Each event file's points stand in its channel's series at the time of
    // its header, and its span of time is the span of its points.
    int events = 0;
    int lastEnd = 0;
    for (const auto& entry : fs::directory_iterator(folder_.Work() / "QUAKES")) {
        if (entry.path().filename().string().starts_with("$")) continue;
        const std::vector<char> bytes = ReadBytes(entry.path());
        const auto image = eventformat::DecodeEventImage(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(image && eventformat::Problems(*image).empty()) << entry.path();
        const auto& h = image->header;
        const std::string channel = std::string("EH") + static_cast<char>(h.OrientationCode) + ".D";
        ASSERT_EQ(series.count(channel), 1U) << entry.path();
        const ChannelSeries& archived = series.at(channel);
        const std::vector<std::int32_t> points(image->Points().begin(), image->Points().end());
        ASSERT_GT(points.size(), 1000U) << entry.path();
        const auto found = std::search(archived.samples.begin(), archived.samples.end(),
                                       points.begin(), points.end());
        ASSERT_NE(found, archived.samples.end())
            << entry.path() << ": its points are not the archive's";
        const double at_s = static_cast<double>(archived.start_ns % 86'400'000'000'000) / 1e9 +
                            static_cast<double>(found - archived.samples.begin()) / kPointRate_hz;
        const int start = SecondOfDay(h.StartHour, h.StartMinute, h.StartSecond);
        const int end = SecondOfDay(h.EndHour, h.EndMinute, h.EndSecond);
        EXPECT_NEAR(at_s, start, 1.0) << entry.path() << ": the header's start";
        EXPECT_NEAR(end - start, static_cast<double>(points.size()) / kPointRate_hz, 2.0)
            << entry.path() << ": the header's span is not its points'";
        lastEnd = std::max(lastEnd, end);
        ++events;
    }
    EXPECT_EQ(events, 9) << "three events of three files";
    // "Save, then quit" answered at 594 s: the last event holds the points
    // taken while the question was open.
    EXPECT_NEAR(lastEnd, SecondOfDay(14, 37, 594), 1);

    const fs::path mseed2sac = e2e::FindProgram("mseed2sac");
    if (mseed2sac.empty()) {
        GTEST_SKIP() << "mseed2sac is missing: scripts/setup's TEST_TOOLS (make test) install it";
    }
    for (const auto& [channel, files] : DayFiles()) {
        const fs::path sac = folder_.Root() / ("sac-" + channel);
        fs::create_directories(sac);
        std::string command = "cd '" + sac.string() + "' && exec '" + mseed2sac.string() + "'";
        for (const fs::path& file : files) command += " '" + file.string() + "'";
        const e2e::CommandResult convert =
            e2e::RunCommand({"/bin/sh", "-c", command}, {}, folder_.Root() / "mseed2sac.txt",
                            std::chrono::seconds(30));
        ASSERT_EQ(convert.status, 0) << convert.output;
        const auto made = std::distance(fs::directory_iterator(sac), fs::directory_iterator());
        EXPECT_EQ(made, 1) << channel << ": one SAC file for one series\n" << convert.output;
    }
}

// Every file under `root`, by its path below it, with its bytes.
std::map<std::string, std::vector<char>> FilesUnder(const fs::path& root) {
    std::map<std::string, std::vector<char>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = ReadBytes(entry.path());
        }
    }
    return files;
}

// A NORMAL station of three seismometers on a simulated converter of the
// type, the converter's range from -4095 to 4095 around its null.
e2e::StationOptions ConverterStation(int type) {
    StationOptions options = StationOptions::Random().ThreeSeismometers();
    options.Set("OperatingMode", "Normal")
        .Set("AnalogToDigitalConverterType", std::to_string(type));
    options.Set("AdcValueAtZeroVolts", "0").Set("AdcValueAtMinVolts", "-4095");
    options.Set("AdcValueAtMaxVolts", "4095");
    return options;
}

class OwnThreadTest : public e2e::StationTest, public testing::WithParamInterface<int> {};

// Held a minute by F4's prompt, F3 changing the conversions a point and F7
// the monitored seismometer: the archive, the screen, the log and the event
// files of the two samplers are the same to the byte.
TEST_P(OwnThreadTest, OnTheVirtualClockItTakesTheSamePointsAsTheStationsThread) {
    const std::string keys =
        "wait 20\nkey F4\nwait 60\nkey Enter\nwait 5\nkey F3\nwait 3\ntype 2\n"
        "wait 10\nkey F7\nwait 100\nkey F10\n";
    std::map<std::string, std::map<std::string, std::vector<char>>> runs;
    for (const std::string sampler : {"station", "thread"}) {
        e2e::RunFolder folder;
        folder.MakeFolder("QUAKES");
        folder.Write("TALO.OPT", ConverterStation(GetParam()).Text(e2e::kDosLineEnd));
        RunOptions run;
        run.keyScript = keys;
        run.environment = {{"TALO_ARCHIVE", (folder.Root() / "archive").string()},
                           {"TALO_RATE", "300"},
                           {"TALO_SAMPLER", sampler}};
        // The own thread on a virtual clock hands every point over and back:
        // on two cores shared with other tests, under the sanitizers, that
        // takes half a minute.
        run.timeout = std::chrono::seconds(120);
        const RunResult result = e2e::RunProgram(TALO_PROGRAM, folder, run);
        ASSERT_EQ(result.status, kOrdinaryEnd) << sampler << "\n" << result.Describe();
        runs[sampler] = FilesUnder(folder.Root() / "archive");
        // Three streams, three more at F3's rate, and the sequence file.
        ASSERT_GE(runs[sampler].size(), 4U);
        for (const auto& [name, bytes] : FilesUnder(folder.Work())) {
            runs[sampler]["work/" + name] = bytes;
        }
        runs[sampler]["screen"] = std::vector<char>(result.screen.begin(), result.screen.end());
    }
    for (const auto& [name, bytes] : runs["station"]) {
        ASSERT_EQ(runs["thread"].count(name), 1U) << name;
        EXPECT_TRUE(runs["thread"][name] == bytes) << name << " differs";
    }
    EXPECT_EQ(runs["thread"].size(), runs["station"].size());
}

// The DAS-16 through its driver, and the port-level types 4 and 8, whose
// conversions wait on their status between reads.
INSTANTIATE_TEST_SUITE_P(Converters, OwnThreadTest, testing::Values(6, 4, 8));

class RealClockSamplingTest : public e2e::SeedLinkStationTest,
                              public testing::WithParamInterface<const char*> {};

// The paced station on the real clock with its archive and SeedLink server:
// F4's prompt held 4 s, F5 running `sleep 3` (seconds, not the minute of a
// station in use, so that the test stays short) and its key 4 s after. A
// client reading from the start has every record, one after the other, each
// the archive's; each channel is one series.
TEST_P(RealClockSamplingTest, EveryClientAndTheArchiveHaveEveryPointAcrossHeldHandlers) {
    const bool ownThread = std::string(GetParam()) == "thread";
    if (ownThread) {
        folder_.Write("TALO.OPT", ConverterStation(6).Text(e2e::kDosLineEnd));
    }
    const std::uint16_t port = test_support::FreePort();
    RunOptions run = Station(folder_, port, 0);
    run.keyScript =
        "wait 3\nkey F4\nwait 4\nkey Enter\nwait 1\nkey F5\nwait 0.3\ntype sleep 3\n"
        "wait 4\nkey x\nwait 2\nscreen running\nkey F10\ntype Y\n";
    run.environment["TALO_SAMPLER"] = GetParam();
    run.timeout = std::chrono::seconds(60);
    RunResult result;
    {
        std::jthread station([&] { result = RunTalo(run); });
        e2e::Reader reader(port);
        station.join();
        reader.Stop();
        ASSERT_EQ(result.status, kOrdinaryEnd) << result.Describe();
        ASSERT_TRUE(reader.connected);
        EXPECT_TRUE(reader.sound) << "bytes that are no packet";
        std::int64_t samples = 0;
        const auto archive = CheckArchive(folder_, true, &samples);
        ASSERT_FALSE(archive.empty());
        // From the monitoring's start to F10, 14 s or so, three seismometers.
        EXPECT_GT(samples, 10 * 900) << "points missing";
        EXPECT_GT(reader.reader.packets.size(), archive.size() / 2);
        ExpectInArchive(reader.reader.packets, archive, "the client");
    }
    const std::vector<std::string> log = LogMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "Executed DOS Command \"sleep 3\""), log.end());
}

INSTANTIATE_TEST_SUITE_P(Samplers, RealClockSamplingTest, testing::Values("station", "thread"));

}  // namespace
