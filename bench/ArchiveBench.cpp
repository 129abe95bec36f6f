// The continuous archive's own costs, apart from the loop: the day files
// taking records (each appended, its links looked at, its number written into
// the sequence file; and with retention on), a restart finding the newest
// number in an archive of three years of three channels' day files, and
// retention's daily look at that archive.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"
#include "talo/archive/Retention.h"
#include "talo/archive/SdsArchive.h"

namespace {

namespace fs = std::filesystem;
using talo::archive::Record;

constexpr std::int64_t kStart_ns = 1'798'070'400'000'000'000;  // 2026-12-24 00:00:00 UTC
const talo::archive::StreamCodes kCodes{"XX", "BEN", ""};

struct Collected : talo::archive::RecordSink {
    std::vector<Record> records;
    void Take(const Record& record) override { records.push_back(record); }
};

// A folder of its own, in memory where the machine has /dev/shm.
fs::path FreshFolder(const std::string& name) {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path folder =
        base / ("talo-bench-" + name + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    return folder;
}

// The records of three streams of noise for `seconds`, read in turn at 100
// points a second (33.3 each, as at TALO_RATE=100).
std::vector<Record> StationRecords(int seconds) {
    talo::events::PointFeed events;
    Collected sink;
    talo::archive::FeedSetup setup;
    setup.codes = kCodes;
    setup.streams = {{"SHZ", 100.0 / 3}, {"SHN", 100.0 / 3}, {"SHE", 100.0 / 3}};
    talo::archive::RecordFeed feed(events, setup);
    feed.AddSink(sink);
    std::minstd_rand random(4);
    for (std::int64_t n = 0; n < seconds * 100; ++n) {
        events.PublishPoint({kStart_ns + n * 10'000'000, static_cast<int>(n % 3),
                             static_cast<std::int16_t>(random() % 4096 - 2048)});
    }
    feed.Stop();
    return sink.records;
}

// The day files of a new archive taking an hour of a station's records.
void BM_DayFilesTake(benchmark::State& state) {
    static const std::vector<Record> records = StationRecords(3600);
    const fs::path root = FreshFolder("days");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
        talo::archive::DayFiles files(root);
        for (const Record& record : records) files.Take(record);
    }
    fs::remove_all(root);
    state.counters["records"] = static_cast<double>(records.size());
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DayFilesTake)->Unit(benchmark::kMillisecond);

// The same with retention on: 30 days kept and a floor of free space (met),
// so that the disk is read at the first record and every minute after.
void BM_DayFilesTakeKept(benchmark::State& state) {
    static const std::vector<Record> records = StationRecords(3600);
    const fs::path root = FreshFolder("kept");
    talo::ArchiveRetention rules;
    rules.keepDays = 30;
    rules.minFree_bytes = 1;
    rules.minFreeText = "1";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
        talo::archive::DayFiles files(root);
        files.Keep(rules);
        for (const Record& record : records) files.Take(record);
    }
    fs::remove_all(root);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DayFilesTakeKept)->Unit(benchmark::kMillisecond);

// Three years of day files of three channels, 4000 records each (only the
// last one written: the rest is a hole), numbered on round the wrap, and the
// sequence file; removed at the end of the run.
struct ThreeYearsOfDayFiles {
    ThreeYearsOfDayFiles();
    ~ThreeYearsOfDayFiles() { fs::remove_all(root); }
    fs::path root = FreshFolder("restart");
};

ThreeYearsOfDayFiles::ThreeYearsOfDayFiles() {
    const std::vector<Record> three = StationRecords(10);
    std::uint32_t sequence = 0;
    for (int year = 2024; year <= 2026; ++year) {
        for (int day = 1; day <= 365; ++day) {
            for (std::size_t c = 0; c < 3; ++c) {
                Record record = three.at(c);
                for (int n = 0; n < 4000; ++n) sequence = talo::archive::NextSequence(sequence);
                char digits[8];
                std::snprintf(digits, sizeof digits, "%06u", sequence);
                std::copy(digits, digits + 6, record.bytes.begin());
                // The start's year and day (big-endian, bytes 20 to 23).
                record.bytes[20] = static_cast<std::uint8_t>(year >> 8);
                record.bytes[21] = static_cast<std::uint8_t>(year & 0xFF);
                record.bytes[22] = static_cast<std::uint8_t>(day >> 8);
                record.bytes[23] = static_cast<std::uint8_t>(day & 0xFF);
                const fs::path file =
                    talo::archive::DayFilePath(root, kCodes, record.channel, year, day);
                fs::create_directories(file.parent_path());
                { std::ofstream create(file, std::ios::binary); }
                fs::resize_file(file,
                                3999 * static_cast<std::uintmax_t>(talo::archive::kRecordBytes));
                std::ofstream(file, std::ios::binary | std::ios::app)
                    .write(reinterpret_cast<const char*>(record.bytes.data()),
                           static_cast<std::streamsize>(record.bytes.size()));
            }
        }
    }
    std::ofstream(talo::archive::SequenceFilePath(root, kCodes))
        << talo::archive::SequenceFileText(sequence);
}

// A restart's look for the newest number.
void BM_ArchiveRestart(benchmark::State& state) {
    static const ThreeYearsOfDayFiles archive;
    std::uint32_t newest = 0;
    for (auto _ : state) {
        newest = talo::archive::NewestSequence(archive.root, kCodes).value_or(0);
        benchmark::DoNotOptimize(newest);
    }
    state.counters["day_files"] = 3 * 3 * 365;
    state.counters["newest"] = newest;
}
BENCHMARK(BM_ArchiveRestart)->Unit(benchmark::kMillisecond);

// Retention's look on a new day at three years of three channels' day files,
// none old enough to go: every file listed, checked at its path and planned for.
void BM_RetentionDailyLook(benchmark::State& state) {
    static const ThreeYearsOfDayFiles archive;
    talo::ArchiveRetention rules;
    rules.keepDays = 3 * 365;
    const std::int64_t today = talo::archive::DaysSince1970(2026, 365);
    std::uint64_t removed = 0;
    for (auto _ : state) {
        // A retention's first look is a new day's.
        talo::archive::Retention retention(archive.root, rules);
        retention.Look(kCodes, today, {});
        removed += retention.FilesRemoved();
    }
    state.counters["day_files"] = 3 * 3 * 365;
    state.counters["removed"] = static_cast<double>(removed);
}
BENCHMARK(BM_RetentionDailyLook)->Unit(benchmark::kMillisecond);

}  // namespace
