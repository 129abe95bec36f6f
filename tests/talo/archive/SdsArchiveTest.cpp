// The archive's pieces: the stream codes and settings, the channel codes from
// the rate and the orientation, the SDS path, and a day file written record
// by record, read back by libmseed, cut back after a torn record and
// continued.

#include "talo/archive/SdsArchive.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "common/miniseed/MiniSeedRecords.h"

namespace talo::archive {
namespace {

std::vector<char> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StreamCodesTest, StreamIdAndUtcOffsetAreReadOrRefused) {
    const std::optional<StreamCodes> codes = ParseStreamId("ge.tal01.00");
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->network, "GE");
    EXPECT_EQ(codes->station, "TAL01");
    EXPECT_EQ(codes->location, "00");
    const std::optional<StreamCodes> noLocation = ParseStreamId("XX.ABC.");
    ASSERT_TRUE(noLocation);
    EXPECT_EQ(noLocation->location, "");
    for (const char* bad : {"", "XX", "XX.ABC", "XXX.ABC.", "XX.ABCDEF.", "XX..00", ".ABC.00",
                            "XX.ABC.000", "X-.ABC.", "XX.A C.", "XX.ABC.00.1"}) {
        EXPECT_FALSE(ParseStreamId(bad)) << bad;
    }

    EXPECT_EQ(DefaultStreamCodes("bvl-2 station").station, "BVL2S");
    EXPECT_EQ(DefaultStreamCodes("").station, "TALO");
    EXPECT_EQ(DefaultStreamCodes("abc").network, "XX");
    EXPECT_EQ(DefaultStreamCodes("abc").location, "");

    EXPECT_EQ(ParseUtcOffset("0"), 0.0);
    EXPECT_EQ(ParseUtcOffset("-5"), -5.0);
    EXPECT_EQ(ParseUtcOffset("+5.5"), 5.5);
    EXPECT_EQ(ParseUtcOffset("14"), 14.0);
    for (const char* bad : {"", "15", "-14.5", "1h", "nan", "+"}) {
        EXPECT_FALSE(ParseUtcOffset(bad)) << bad;
    }
}

TEST(StreamCodesTest, ChannelCodesComeFromTheRateBandAndTheOrientation) {
    struct Case {
        double rate;
        const char* orientation;
        int seismometer;
        const char* channel;
    };
    for (const Case& c : std::vector<Case>{{100, "Z", 0, "EHZ"},
                                           {100, "n", 1, "EHN"},
                                           {250, "E", 2, "DHE"},
                                           {1000, "Z", 0, "GHZ"},
                                           {40, "Z", 0, "SHZ"},
                                           {10, "Z", 0, "SHZ"},
                                           {5, "Z", 0, "MHZ"},
                                           {1, "Z", 0, "LHZ"},
                                           {33.3, "2", 1, "SH2"},
                                           {100, "X", 0, "EHX"},
                                           {100, "", 2, "EH3"},
                                           {100, " -", 0, "EH1"}}) {
        EXPECT_EQ(ChannelCode(c.rate, c.orientation, c.seismometer), c.channel)
            << c.rate << " " << c.orientation;
    }
}

TEST(DayFileTest, PathFollowsTheSdsLayout) {
    const StreamCodes codes{"XX", "BEN", ""};
    EXPECT_EQ(DayFilePath("/a", codes, "EHZ", 2026, 7).string(),
              "/a/2026/XX/BEN/EHZ.D/XX.BEN..EHZ.D.2026.007");
    EXPECT_EQ(DayFilePath("/a", StreamCodes{"GE", "TAL", "00"}, "SHN", 2025, 365).string(),
              "/a/2025/GE/TAL/SHN.D/GE.TAL.00.SHN.D.2025.365");
}

// Samples across many records, in whole records only, read back by libmseed
// as one continuous trace with the first sample's time and the rate.
TEST(DayFileTest, SamplesGoInWholeRecordsAndReadBackContinuous) {
    test_support::TemporaryFolder folder("talo-archive");
    const StreamCodes codes{"XX", "BEN", ""};
    const std::filesystem::path file = DayFilePath(folder.Path(), codes, "EHZ", 2026, 358);
    constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;  // 2026-12-24 00:00:00 UTC
    constexpr std::int64_t kInterval_ns = 10'000'000;
    std::vector<std::int32_t> samples;
    for (int n = 0; n < 20000; ++n) samples.push_back((n * 37) % 4096 - (n % 7) * 100);
    {
        DayFileWriter writer(file, codes, "EHZ", 100);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            writer.Add(kStart_ns + static_cast<std::int64_t>(n) * kInterval_ns, samples[n]);
            if (n == 5000) {
                // Only full records so far, none of them waiting long.
                EXPECT_EQ(std::filesystem::file_size(file) % kRecordBytes, 0U);
                EXPECT_GT(writer.RecordsWritten(), 0);
            }
        }
        writer.Finish();
        EXPECT_GT(writer.RecordsWritten(), 10);
    }
    const std::vector<char> bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size() % kRecordBytes, 0U);
    const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
    ASSERT_EQ(group->numtraces, 1);
    const MSTrace& trace = *group->traces;
    EXPECT_EQ(miniseed::NameOf(trace), "XX.BEN..EHZ");
    EXPECT_DOUBLE_EQ(trace.samprate, 100);
    EXPECT_EQ(trace.starttime, kStart_ns / 1000);
    ASSERT_EQ(trace.numsamples, static_cast<std::int64_t>(samples.size()));
    for (std::size_t n = 0; n < samples.size(); ++n) {
        ASSERT_EQ(miniseed::SampleAt(trace, static_cast<std::int64_t>(n)), samples[n]) << n;
    }
}

// A station killed in the middle of writing a record leaves a torn last
// record: the next start cuts it back and goes on in the same day file.
TEST(DayFileTest, ATornLastRecordIsCutBackAndTheFileContinued) {
    test_support::TemporaryFolder folder("talo-archive");
    const StreamCodes codes{"XX", "BEN", ""};
    const std::filesystem::path file = DayFilePath(folder.Path(), codes, "EHZ", 2026, 358);
    constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;
    constexpr std::int64_t kInterval_ns = 10'000'000;
    {
        DayFileWriter writer(file, codes, "EHZ", 100);
        for (int n = 0; n < 3000; ++n) writer.Add(kStart_ns + n * kInterval_ns, n);
    }
    const std::uintmax_t whole = std::filesystem::file_size(file);
    ASSERT_EQ(whole % kRecordBytes, 0U);
    {
        std::ofstream torn(file, std::ios::binary | std::ios::app);
        torn << std::string(200, 'x');
    }
    {
        DayFileWriter writer(file, codes, "EHZ", 100);
        EXPECT_EQ(writer.BytesCut(), 200U);
        for (int n = 3000; n < 4000; ++n) writer.Add(kStart_ns + n * kInterval_ns, n);
    }
    const std::vector<char> bytes = ReadBytes(file);
    ASSERT_EQ(bytes.size() % kRecordBytes, 0U);
    ASSERT_GT(bytes.size(), whole);
    const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
    ASSERT_EQ(group->numtraces, 1) << "the second run continues the first without a gap";
    EXPECT_EQ(group->traces->numsamples, 4000);
    for (int n = 0; n < 4000; ++n) ASSERT_EQ(miniseed::SampleAt(*group->traces, n), n);

    EXPECT_EQ(CutBackTornRecord(folder.Path() / "missing"), 0U);
}

// A gap in the times ends the series: the records after it start at the new time.
TEST(DayFileTest, AGapStartsANewSeriesAtItsTime) {
    test_support::TemporaryFolder folder("talo-archive");
    const StreamCodes codes{"XX", "BEN", ""};
    const std::filesystem::path file = DayFilePath(folder.Path(), codes, "EHZ", 2026, 358);
    constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;
    constexpr std::int64_t kInterval_ns = 10'000'000;
    {
        DayFileWriter writer(file, codes, "EHZ", 100);
        for (int n = 0; n < 500; ++n) writer.Add(kStart_ns + n * kInterval_ns, n);
        for (int n = 600; n < 900; ++n) writer.Add(kStart_ns + n * kInterval_ns, n);
    }
    const miniseed::TraceGroup group = miniseed::ReadRecords(ReadBytes(file));
    ASSERT_EQ(group->numtraces, 2);
    EXPECT_EQ(group->traces->numsamples, 500);
    EXPECT_EQ(group->traces->next->starttime, (kStart_ns + 600 * kInterval_ns) / 1000);
    EXPECT_EQ(group->traces->next->numsamples, 300);
}

}  // namespace
}  // namespace talo::archive
