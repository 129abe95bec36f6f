// Fuzz target: the archive's day files as a SeedLink resume reads them.
//
// Input: the first 512 bytes (zeros after a short input) are a record's
// header as a day file may hold it. Then two bytes choose the resume. The
// first: its low bit by time or by number, its other bits where it starts,
// bit 6 a selector of one channel. The second: the ring (empty when its low
// six bits are 0, else five records from the number it gives) and, for a
// time, bit 7 an end. The rest, three bytes a record, are day files of
// records made from one of the station's: a file (four: two channels of one
// day, the day after and the day before; bit 7 damages the record's header),
// a number (999985 to 999999, then 1 to 25: the sequence's wrap and numbers
// twice) and a time within the day.
//
// Properties: a header read is one libmseed reads too, with the same
// number, times, location and channel. A resume read in batches of 1, 2, 3
// and 5 records gives the same records in the same order as one read in a
// single batch, each batch within its bound, and ends; every record it gives
// reads back as a record of its number.

#include <libmseed.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "common/miniseed/MiniSeedRecords.h"
#include "talo/archive/SdsArchive.h"
#include "talo/seedlink/ArchiveRecords.h"

namespace {

using namespace talo::seedlink;
namespace fs = std::filesystem;

constexpr std::size_t kRecordBytes = talo::archive::kRecordBytes;
constexpr std::int64_t kSecond_ns = 1'000'000'000;
constexpr std::int64_t kDay_ns = 86'400 * kSecond_ns;
constexpr std::int64_t kYearStart_ns = 1'767'225'600 * kSecond_ns;  // 2026-01-01 UTC
constexpr int kDay = 86;                                            // 2026-03-27
constexpr std::size_t kMostRecords = 200;
const talo::archive::StreamCodes kCodes{"XX", "TALO", ""};

using Record = std::array<std::uint8_t, kRecordBytes>;

void CheckHeader(const Record& bytes) {
    const std::optional<RecordHeader> read = ReadRecordHeader(bytes);
    if (!read) return;
    // The reader takes only records whose blockettes stay inside: libmseed
    // may look at this one.
    const miniseed::LogCapture quiet;
    Record copy = bytes;
    MSRecord* record = nullptr;
    if (msr_unpack(reinterpret_cast<char*>(copy.data()), kRecordBytes, &record, 0, 0) !=
        MS_NOERROR) {
        msr_free(&record);
        talo_fuzz::PropertyFailed("a header read is one libmseed does not read");
    }
    const bool same = read->sequence == static_cast<std::uint32_t>(record->sequence_number) &&
                      read->start_ns == static_cast<std::int64_t>(record->starttime) * 1000 &&
                      read->end_ns == static_cast<std::int64_t>(msr_endtime(record)) * 1000 &&
                      read->location == record->location && read->channel == record->channel;
    msr_free(&record);
    if (!same) talo_fuzz::PropertyFailed("a header read differs from libmseed's");
}

void KeepPacked(char* bytes, int length, void* out) {
    if (length == static_cast<int>(kRecordBytes)) std::memcpy(out, bytes, kRecordBytes);
}

// A record of the station's, as libmseed packs it.
const Record& Template() {
    static const Record made = [] {
        Record bytes{};
        std::array<std::int32_t, 100> samples{};
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int>(i) * 3;
        MSRecord* msr = msr_init(nullptr);
        std::strcpy(msr->network, "XX");
        std::strcpy(msr->station, "TALO");
        std::strcpy(msr->channel, "HHZ");
        msr->dataquality = 'D';
        msr->starttime = kYearStart_ns / 1000;
        msr->samprate = 100;
        msr->reclen = static_cast<int>(kRecordBytes);
        msr->encoding = DE_STEIM2;
        msr->byteorder = 1;
        msr->datasamples = samples.data();
        msr->numsamples = static_cast<std::int64_t>(samples.size());
        msr->sampletype = 'i';
        std::int64_t packed = 0;
        msr_pack(msr, KeepPacked, bytes.data(), &packed, 1, 0);
        msr->datasamples = nullptr;
        msr_free(&msr);
        return bytes;
    }();
    return made;
}

// The template numbered `sequence`, on `channel`, starting at `start_ns`.
Record Made(std::uint32_t sequence, const char* channel, std::int64_t start_ns) {
    Record bytes = Template();
    for (int digit = 5; digit >= 0; --digit, sequence /= 10) {
        bytes[static_cast<std::size_t>(digit)] = static_cast<std::uint8_t>('0' + sequence % 10);
    }
    std::memcpy(bytes.data() + 15, channel, 3);
    const std::int64_t ofYear_s = (start_ns - kYearStart_ns) / kSecond_ns;
    const auto day = static_cast<std::uint16_t>(ofYear_s / 86'400 + 1);
    bytes[20] = 2026 >> 8;
    bytes[21] = 2026 & 0xff;
    bytes[22] = static_cast<std::uint8_t>(day >> 8);
    bytes[23] = static_cast<std::uint8_t>(day);
    bytes[24] = static_cast<std::uint8_t>(ofYear_s % 86'400 / 3600);
    bytes[25] = static_cast<std::uint8_t>(ofYear_s % 3600 / 60);
    bytes[26] = static_cast<std::uint8_t>(ofYear_s % 60);
    return bytes;
}

// 999985 to 999999, then 1 to 25.
std::uint32_t Number(std::uint8_t byte) {
    const std::uint32_t n = 999'985 + byte % 40u;
    return n > talo::archive::kLastSequence ? n - talo::archive::kLastSequence : n;
}

using Place = std::tuple<fs::path, std::uint32_t, std::uint32_t>;

// Every record of a resume, batch by batch.
std::vector<Place> Resume(const ArchiveRecords& archive, bool byTime, std::uint32_t sequence,
                          std::int64_t begin_ns, std::optional<std::int64_t> end_ns,
                          const RingSpan& ring, const Wants& wants, std::size_t batch) {
    ArchiveRun run = byTime ? archive.FromTime(begin_ns, end_ns, ring, wants)
                            : archive.FromSequence(sequence, ring, wants);
    std::vector<Place> places;
    for (std::size_t batches = 0;; ++batches) {
        if (run.entries.size() > batch)
            talo_fuzz::PropertyFailed("a batch holds more than its bound");
        for (const ArchiveEntry& entry : run.entries) {
            places.emplace_back(run.files[entry.file].path, entry.record, entry.sequence);
        }
        if (!run.more) break;
        if (batches > kMostRecords + 2) talo_fuzz::PropertyFailed("a resume's batches do not end");
        archive.NextBatch(run, ring, wants);
    }
    return places;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    (void)Template();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Record header{};
    std::memcpy(header.data(), data, std::min(size, kRecordBytes));
    CheckHeader(header);
    if (size < kRecordBytes + 2) return 0;
    const std::uint8_t how = data[kRecordBytes];
    const std::uint8_t ringByte = data[kRecordBytes + 1];

    talo_fuzz::ClearSandbox();
    const fs::path root = talo_fuzz::SandboxFolder() / "archive";
    const std::array<std::pair<const char*, int>, 4> files = {
        {{"HHZ", kDay}, {"HHN", kDay}, {"HHZ", kDay + 1}, {"HHZ", kDay - 1}}};
    std::array<std::string, files.size()> written;
    for (std::size_t at = kRecordBytes + 2, records = 0; at + 3 <= size && records < kMostRecords;
         at += 3, ++records) {
        const std::size_t file = data[at] % files.size();
        const auto& [channel, day] = files[file];
        const std::int64_t start_ns =
            kYearStart_ns + (day - 1) * kDay_ns + std::int64_t{data[at + 2]} * 300 * kSecond_ns;
        Record bytes = Made(Number(data[at + 1]), channel, start_ns);
        if ((data[at] & 0x80) != 0) bytes[6] = 'X';
        written[file].append(reinterpret_cast<const char*>(bytes.data()), kRecordBytes);
    }
    for (std::size_t file = 0; file < files.size(); ++file) {
        if (written[file].empty()) continue;
        const fs::path path =
            talo::archive::DayFilePath(root, kCodes, files[file].first, 2026, files[file].second);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(written[file].data(), static_cast<std::streamsize>(written[file].size()));
    }

    const bool byTime = (how & 1) != 0;
    const std::uint32_t sequence = Number(static_cast<std::uint8_t>(how >> 1));
    const std::int64_t begin_ns =
        kYearStart_ns + (kDay - 2) * kDay_ns + std::int64_t{how >> 1} * 3000 * kSecond_ns;
    std::optional<std::int64_t> end_ns;
    if ((ringByte & 0x80) != 0) end_ns = begin_ns + 40'000 * kSecond_ns;
    const RingSpan ring = ringByte % 64 == 0 ? RingSpan{} : RingSpan{Number(ringByte), 5};
    const bool oneChannel = (how & 0x40) != 0;
    const Wants wants = [oneChannel](const RecordHeader& read) {
        return !oneChannel || read.channel == "HHZ";
    };

    const ArchiveRecords whole(root, kCodes, kMostRecords + 1);
    const std::vector<Place> expected =
        Resume(whole, byTime, sequence, begin_ns, end_ns, ring, wants, kMostRecords + 1);
    for (const std::size_t batch : {1, 2, 3, 5}) {
        const ArchiveRecords batched(root, kCodes, batch);
        if (Resume(batched, byTime, sequence, begin_ns, end_ns, ring, wants, batch) != expected) {
            talo_fuzz::PropertyFailed("a resume read in batches gives other records");
        }
    }
    for (const auto& [file, record, number] : expected) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(record) * static_cast<std::streamoff>(kRecordBytes));
        Record bytes{};
        in.read(reinterpret_cast<char*>(bytes.data()), kRecordBytes);
        const std::optional<RecordHeader> read = ReadRecordHeader(bytes);
        if (!in || !read || read->sequence != number) {
            talo_fuzz::PropertyFailed("a record given is not one of its number");
        }
    }
    return 0;
}
