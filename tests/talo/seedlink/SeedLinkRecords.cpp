/*
 * Builds miniSEED test records with libmseed and reads their samples back. MakeRecord packs a run
 * of counting samples and copies the bytes, with matching header fields, into an archive::Record;
 * MakeRecords calls it repeatedly to imitate a feed of several channels. Archive appends a
 * record's bytes to a day file, and Samples unpacks such bytes so that a test can compare what
 * went in with what came out.
 */
#include "SeedLinkRecords.h"

#include <libmseed.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace talo::seedlink::testing {

namespace {

// The buffer belongs to libmseed, so the bytes are copied here. Assigning replaces what an earlier
// call left, which is why MakeRecord also checks the number of records.
void Keep(char* record, int length, void* data) {
    auto& out = *static_cast<std::string*>(data);
    out.assign(record, static_cast<std::size_t>(length));
}

// A code longer than ten characters is cut; strncpy then writes no terminator, so the last byte is
// set by hand.
void Copy(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

archive::Record MakeRecord(std::uint32_t sequence, const std::string& channel,
                           std::int64_t start_ns, int samples, std::int32_t first) {
    std::vector<std::int32_t> values(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) values[static_cast<std::size_t>(i)] = first + i;
    MSRecord* msr = msr_init(nullptr);
    Copy(msr->network, kCodes.network);
    Copy(msr->station, kCodes.station);
    Copy(msr->location, kCodes.location);
    Copy(msr->channel, channel);
    msr->dataquality = 'D';
    // hptime_t counts microseconds, so the packed header drops a finer remainder that
    // record.start_ns keeps.
    msr->starttime = static_cast<hptime_t>(start_ns / 1000);
    msr->samprate = 100;
    msr->reclen = archive::kRecordBytes;
    msr->encoding = DE_STEIM2;
    msr->byteorder = 1;
    msr->sequence_number = static_cast<int32_t>(sequence);
    msr->datasamples = values.data();
    msr->numsamples = samples;
    msr->sampletype = 'i';
    std::string bytes;
    int64_t packed = 0;
    // The flush argument 1 makes libmseed write out a record that the samples do not fill.
    const int records = msr_pack(msr, &Keep, &bytes, &packed, 1, 0);
    // msr_free would free datasamples as well, but that memory belongs to the vector.
    msr->datasamples = nullptr;
    msr_free(&msr);
    if (records != 1 || bytes.size() != archive::kRecordBytes) {
        throw std::runtime_error("the test record did not pack into one record");
    }
    archive::Record record;
    record.sequence = sequence;
    record.network = kCodes.network;
    record.station = kCodes.station;
    record.location = kCodes.location;
    record.channel = channel;
    record.start_ns = start_ns;
    // The end is the time of the last sample: 100 samples 10 ms apart end 990 ms after the start.
    record.end_ns = start_ns + static_cast<std::int64_t>(samples - 1) * 10'000'000;
    record.rate_hz = 100;
    record.samples = samples;
    std::memcpy(record.bytes.data(), bytes.data(), bytes.size());
    return record;
}

std::vector<archive::Record> MakeRecords(std::uint32_t sequence, int count,
                                         const std::vector<std::string>& channels,
                                         std::int64_t start_ns) {
    std::vector<archive::Record> records;
    for (int i = 0; i < count; ++i) {
        const std::string& channel = channels[static_cast<std::size_t>(i) % channels.size()];
        // With two channels, records 0 and 1 get step 0 and records 2 and 3 step 1, whose samples
        // run on from 100. The channel count is a divisor, so the list must not be empty.
        const auto step = static_cast<std::int64_t>(i / static_cast<int>(channels.size()));
        records.push_back(MakeRecord(sequence, channel, start_ns + step * 1'000'000'000, 100,
                                     static_cast<std::int32_t>(step * 100)));
        sequence = archive::NextSequence(sequence);
    }
    return records;
}

void Archive(const std::filesystem::path& root, const archive::Record& record) {
    using namespace std::chrono;
    const auto time = sys_time<nanoseconds>(nanoseconds(record.start_ns));
    const year_month_day date{floor<days>(time)};
    const int year = static_cast<int>(date.year());
    // Counted from 1 at the record's start in UTC: 27 March 2026 is 85 days after 1 January, so
    // day 86.
    const int day =
        static_cast<int>(
            (sys_days(date) - sys_days(std::chrono::year(year) / January / 1)).count()) +
        1;
    const std::filesystem::path file =
        archive::DayFilePath(root, kCodes, record.channel, year, day);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(record.bytes.data()), archive::kRecordBytes);
}

std::vector<std::int32_t> Samples(const std::string& record) {
    std::string copy = record;
    MSRecord* msr = nullptr;
    std::vector<std::int32_t> samples;
    // Bytes that do not unpack give an empty vector rather than an exception.
    if (msr_unpack(copy.data(), static_cast<int>(copy.size()), &msr, 1, 0) == MS_NOERROR) {
        const auto* data = static_cast<const std::int32_t*>(msr->datasamples);
        samples.assign(data, data + msr->numsamples);
    }
    msr_free(&msr);
    return samples;
}

}  // namespace talo::seedlink::testing
