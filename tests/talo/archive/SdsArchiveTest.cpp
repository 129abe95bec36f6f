// The archive's pieces: the stream codes and settings, the channel codes from
// the rate and the orientation, the SDS path, and the newest sequence number
// a restart goes on after: from the last records of the day files (their
// times and numbers, never the files' times) and the station's sequence file.

#include "talo/archive/SdsArchive.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "talo/archive/RecordFeed.h"

namespace talo::archive {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecond_ns = 1'000'000'000;
constexpr std::int64_t kYear2026_s = 1'767'225'600;  // 2026-01-01 00:00:00 UTC
const StreamCodes kCodes{"XX", "BEN", ""};

struct Collected : RecordSink {
    std::vector<Record> records;
    void Take(const Record& record) override { records.push_back(record); }
};

// A record of XX.BEN..`channel`, ten samples at 1 Hz from `start_ns`, numbered `sequence`.
Record MakeRecord(const std::string& channel, std::int64_t start_ns, std::uint32_t sequence) {
    events::PointFeed events;
    Collected sink;
    FeedSetup setup;
    setup.codes = kCodes;
    setup.streams = {{channel, 1}};
    setup.lastSequence = sequence == 1 ? kLastSequence : sequence - 1;
    RecordFeed feed(events, setup);
    feed.AddSink(sink);
    for (int n = 0; n < 10; ++n) {
        events.PublishPoint({start_ns + n * kSecond_ns, 0, static_cast<std::int16_t>(n)});
    }
    feed.Stop();
    return sink.records.at(0);
}

// The end of a day file of 2026: its last record, numbered `sequence`, starts
// `second` seconds into the day after `before` records. Those are left
// unwritten (a sparse file of zeros): only their count and the last record
// are read.
struct DayFileEnd {
    const char* channel;
    int day;
    std::uint32_t sequence;
    int second;
    std::uint64_t before = 0;
    bool damaged = false;    // the last record's bytes are not miniSEED, only its number
    bool farFuture = false;  // the last record is dated in the year 22759
};

// A record numbered `sequence` as libmseed reads it, dated in the year 22759
// (a header's year is a 16-bit number): four samples at 10 a second, no
// blockette chained. Its bytes are those a fuzzer found.
std::string FarFutureRecord(std::uint32_t sequence) {
    const auto bytes = [](std::string_view hex) {
        std::string out;
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
            out += static_cast<char>(std::stoi(std::string(hex.substr(k, 2)), nullptr, 16));
        }
        return out;
    };
    std::string record(kRecordBytes, '\0');
    record.replace(0, 46,
                   bytes("303030303031442054455354205820204845074258e7013e160d140000000004000a0001"
                         "00000001000000000038"));
    record.replace(143, 33,
                   bytes("3003e80000050109003ff8000000000000c00200000000000046293e5939a08cea"));
    record.replace(368, 10, std::string(10, '\xff'));
    const std::string number = std::to_string(sequence);
    record.replace(0, 6, std::string(6 - number.size(), '0') + number);
    return record;
}

void WriteDayFile(const fs::path& root, const DayFileEnd& end) {
    const fs::path file = DayFilePath(root, kCodes, end.channel, 2026, end.day);
    fs::create_directories(file.parent_path());
    { std::ofstream create(file, std::ios::binary); }
    fs::resize_file(file, end.before * kRecordBytes);
    std::string last(kRecordBytes, '\0');
    if (end.damaged) {
        const std::string number = std::to_string(end.sequence);
        last.replace(0, 8, std::string(6 - number.size(), '0') + number + "D ");
    } else {
        const std::int64_t start_s = kYear2026_s + (end.day - 1) * 86'400LL + end.second;
        const Record record = MakeRecord(end.channel, start_s * kSecond_ns, end.sequence);
        last.assign(record.bytes.begin(), record.bytes.end());
    }
    if (end.farFuture) last = FarFutureRecord(end.sequence);
    std::ofstream(file, std::ios::binary | std::ios::app) << last;
}

// One stream's day files of `days` days from day 329 on, `perDay` records a
// day numbered on without a gap from 1.
std::vector<DayFileEnd> DaysOfRecords(int days, std::uint64_t perDay) {
    std::vector<DayFileEnd> files;
    for (int k = 0; k < days; ++k) {
        const auto last = static_cast<std::uint32_t>((k + 1) * perDay % kLastSequence);
        files.push_back({"EHZ", 329 + k, last == 0 ? kLastSequence : last, 86'000, perDay - 1});
    }
    return files;
}

TEST(StreamCodesTest, StreamIdAndUtcOffsetAreReadOrRefused) {
    const std::optional<StreamCodes> codes = ParseStreamId("xx.tal01.00");
    ASSERT_TRUE(codes);
    EXPECT_EQ(codes->network, "XX");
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
    // The first letter follows the rate: 1000 gives G, 250 D, 100 E, 40 and 10 S, 5 M and 1 L. The
    // last is the orientation in capitals; where that holds no letter or digit, it is the
    // seismometer's index plus one, so index 2 gives EH3.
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
    EXPECT_EQ(DayFilePath("/a", StreamCodes{"XX", "TAL", "00"}, "SHN", 2025, 365).string(),
              "/a/2025/XX/TAL/SHN.D/XX.TAL.00.SHN.D.2025.365");
}

// Every file is written now, as in an archive copied or restored: the newest
// number comes from the last records' times and numbers alone.
TEST(NewestSequenceTest, TheNewestNumberIsFoundFromTheLastRecordsOfTheDayFiles) {
    struct Case {
        const char* what;
        std::vector<DayFileEnd> files;
        std::optional<std::uint32_t> newest;
    };
    std::vector<DayFileEnd> setBack = DaysOfRecords(9, 10'000);
    setBack[2] = {"EHZ", 331, 90'050, 50'000, 10'049};  // a week back, 50 records after 90000
    const Case cases[] = {
        {"no day file", {}, std::nullopt},
        {"one stream", {{"EHZ", 358, 5, 3600, 4}}, 5},
        {"three streams, round the wrap",
         {{"EHZ", 358, 999'998, 100, 10}, {"EHN", 358, 999'999, 101, 10}, {"EHE", 358, 1, 102, 10}},
         1},
        {"the clock set back into the day before",
         {{"EHZ", 358, 400, 50'000, 399}, {"EHZ", 357, 420, 80'000, 1000}},
         420},
        {"the clock set back a week", setBack, 90'050},
        {"an earlier lap the day before",
         {{"EHZ", 357, 500'000, 86'000, 1000}, {"EHZ", 358, 10, 80'000, 500'009}},
         10},
        {"three days, the newest a lap after the first",
         {{"EHZ", 356, 800'000, 86'000, 100'000},
          {"EHZ", 357, 54'527, 86'000, 254'526},
          {"EHZ", 358, 541'101, 86'000, 486'573}},
         541'101},
        {"a run across the wrap after an earlier lap",
         {{"EHZ", 356, 600'000, 86'000, 1000},
          {"EHZ", 357, 974'003, 86'000, 374'002},
          {"EHZ", 358, 118'309, 40'000, 144'305}},
         118'309},
        {"a month at 130000 records a day", DaysOfRecords(30, 130'000), 900'003},
        {"a damaged last record is passed over",
         {{"EHZ", 358, 400, 3600, 399}, {"EHN", 358, 450, 0, 10, true}},
         400},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder archive("talo-newest");
        for (const DayFileEnd& end : c.files) WriteDayFile(archive.Path(), end);
        testing::internal::CaptureStderr();  // the sequence file is missing
        EXPECT_EQ(NewestSequence(archive.Path(), kCodes), c.newest) << c.what;
        (void)testing::internal::GetCapturedStderr();
    }
}

// A header's year is a 16-bit number, nanoseconds since 1970 reach only 2262:
// a last record dated beyond is passed over as a damaged one is, not read as
// a time wrapped round.
TEST(NewestSequenceTest, ALastRecordDatedBeyondTheNanosecondsIsPassedOver) {
    test_support::TemporaryFolder archive("talo-far");
    WriteDayFile(archive.Path(), {"EHZ", 358, 400, 3600, 399});
    WriteDayFile(archive.Path(), {"EHN", 358, 450, 0, 10, false, true});
    const std::vector<LastRecord> records = LastRecords(archive.Path(), kCodes);
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].sequence, 400U);
}

TEST(NewestSequenceTest, ASequenceFileHoldsSixDigitsAndALineEnd) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> sequence;
    };
    const Case cases[] = {
        {"018053\n", 18053},
        {"999999\n", 999'999},
        {"000001", 1},
        {"000000\n", std::nullopt},
        {"18053\n", std::nullopt},
        {"0018053\n", std::nullopt},
        {" 18053\n", std::nullopt},
        {"01805a\n", std::nullopt},
        {"018053\r\n", std::nullopt},
        {"018053\n\n", std::nullopt},
        {"-18053\n", std::nullopt},
        {"", std::nullopt},
        {std::string("0180\0003\n", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSequenceFile(c.text), c.sequence) << c.text;
    }
    for (const std::uint32_t sequence : {1U, 4103U, 18053U, kLastSequence}) {
        EXPECT_EQ(ParseSequenceFile(SequenceFileText(sequence)), sequence);
    }
    EXPECT_EQ(SequenceFileText(4103), "004103\n");
    EXPECT_EQ(SequenceFilePath("/a", kCodes).string(), "/a/.XX.BEN.sequence");
}

// The sequence file's number is taken when it lies ahead of the records'
// (the disk refused records the live feed served); a missing or unreadable
// one is said, and the records' number taken.
TEST(NewestSequenceTest, TheSequenceFileIsTakenWhenItIsAheadOfTheRecords) {
    struct Case {
        const char* what;
        std::vector<DayFileEnd> files;
        std::optional<std::string> sequenceFile;  // nothing: none
        std::optional<std::uint32_t> newest;
        const char* told;  // "": nothing said
    };
    const std::vector<DayFileEnd> at400 = {{"EHZ", 358, 400, 3600, 399}};
    const Case cases[] = {
        {"ahead: records the disk refused", at400, "018053\n", 18053, ""},
        {"one behind: stopped between the record and the file", at400, "000399\n", 400, ""},
        {"the same", at400, "000400\n", 400, ""},
        {"ahead round the wrap", {{"EHZ", 358, 999'990, 3600, 10}}, "000012\n", 12, ""},
        {"more than half the range ahead is behind", at400, "600000\n", 400, ""},
        {"no day file", {}, "000077\n", 77, ""},
        {"missing", at400, std::nullopt, 400,
         "is missing (an archive copied without it, or left by an older talo): the numbers go on "
         "after the newest record of the day files, 400"},
        {"no number", at400, "4103\n", 400, "holds no sequence number"},
        {"no number and no day file", {}, "", std::nullopt, "the numbers start from 1"},
        {"neither", {}, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder archive("talo-newest");
        for (const DayFileEnd& end : c.files) WriteDayFile(archive.Path(), end);
        if (c.sequenceFile) {
            test_support::WriteFile(SequenceFilePath(archive.Path(), kCodes), *c.sequenceFile);
        }
        testing::internal::CaptureStderr();
        EXPECT_EQ(NewestSequence(archive.Path(), kCodes), c.newest) << c.what;
        const std::string told = testing::internal::GetCapturedStderr();
        if (*c.told == '\0') {
            EXPECT_EQ(told, "") << c.what;
        } else {
            EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        }
    }
}

}  // namespace
}  // namespace talo::archive
