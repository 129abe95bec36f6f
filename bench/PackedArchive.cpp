/*
 * Builds a synthetic archive on disk, all of it in the constructor. For each day, every channel's
 * random walk is packed by libmseed into records held in memory; these are then taken from the
 * channels in turn, renumbered, and handed to the day files. The same pass counts records and
 * samples and keeps the newest records. At the end the folder is scanned for the files written,
 * and the destructor removes the whole tree.
 */
#include "PackedArchive.h"

#include <libmseed.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "talo/archive/DayFiles.h"

namespace bench {

namespace {

constexpr std::int64_t kDay_ns = 86'400'000'000'000;

// Callback for mst_pack: `out` is the channel's vector. The bytes are copied because libmseed
// reuses its buffer for the next record.
void KeepPacked(char* bytes, int length, void* out) {
    static_cast<std::vector<std::string>*>(out)->emplace_back(bytes,
                                                              static_cast<std::size_t>(length));
}

}  // namespace

PackedArchive::PackedArchive(PackedArchiveShape shape) {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    // mkdtemp replaces the six X's in place, so the name must end with them and be writable.
    std::string name = (base / ("talo-bench-" + shape.name + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make " + name);
    root_ = name;
    talo::archive::DayFiles files(root_);
    std::uint32_t sequence = 0;
    // The fixed seed gives the same data on every run; the state carries on across channels and
    // days, so their walks differ.
    std::uint64_t walk = 12345;
    for (int day = 0; day < shape.days; ++day) {
        std::vector<std::vector<std::string>> packed(shape.channels.size());
        for (std::size_t c = 0; c < shape.channels.size(); ++c) {
            MSTrace* trace = mst_init(nullptr);
            std::strcpy(trace->network, shape.codes.network.c_str());
            std::strcpy(trace->station, shape.codes.station.c_str());
            std::strcpy(trace->location, shape.codes.location.c_str());
            std::strcpy(trace->channel, shape.channels[c].c_str());
            trace->dataquality = 'D';
            trace->samprate = shape.rate_hz;
            trace->sampletype = 'i';
            // libmseed counts time in microseconds, hence the division.
            trace->starttime = (shape.start_ns + day * kDay_ns) / 1000;
            const auto samples = static_cast<std::size_t>(shape.rate_hz * 86'400);
            // Allocated with malloc because mst_free releases the samples with free.
            auto* values = static_cast<std::int32_t*>(std::malloc(samples * sizeof(std::int32_t)));
            std::int32_t value = 0;
            for (std::size_t i = 0; i < samples; ++i) {
                walk = walk * 6364136223846793005ULL + 1442695040888963407ULL;
                // The remainder is 0 to 62, so each step lies between -31 and 31; a remainder of
                // 40 moves the value by +9.
                value += static_cast<std::int32_t>((walk >> 33) % 63) - 31;
                values[i] = value;
            }
            trace->datasamples = values;
            trace->numsamples = trace->samplecnt = static_cast<std::int64_t>(samples);
            std::int64_t count = 0;
            // Byte order 1 is big-endian, which the sample count read from bytes 30 and 31 below
            // relies on. The flush flag also packs the last, partly filled record.
            mst_pack(trace, KeepPacked, &packed[c], talo::archive::kRecordBytes, DE_STEIM2, 1,
                     &count, 1, 0, nullptr);
            mst_free(&trace);
        }
        std::vector<std::int64_t> samplesBefore(shape.channels.size(), 0);
        // Round k takes record k of each channel that has one: channels with 3 and 2 records give
        // A0 B0 A1 B1 A2. The first round that finds none ends the day.
        for (std::size_t k = 0;; ++k) {
            bool any = false;
            for (std::size_t c = 0; c < shape.channels.size(); ++c) {
                if (k >= packed[c].size()) continue;
                any = true;
                talo::archive::Record record;
                sequence = talo::archive::NextSequence(sequence);
                record.sequence = sequence;
                std::memcpy(record.bytes.data(), packed[c][k].data(), record.bytes.size());
                // Writes the number over the record's first six bytes as decimal digits, from the
                // right: 123 becomes 000123.
                std::uint32_t rest = sequence;
                for (int digit = 5; digit >= 0; --digit) {
                    record.bytes[static_cast<std::size_t>(digit)] =
                        static_cast<std::uint8_t>('0' + rest % 10);
                    rest /= 10;
                }
                record.network = shape.codes.network;
                record.station = shape.codes.station;
                record.location = shape.codes.location;
                record.channel = shape.channels[c];
                record.rate_hz = shape.rate_hz;
                record.samples = record.bytes[30] << 8 | record.bytes[31];
                // Worked out from the count of samples since midnight, so rounding does not build
                // up from record to record. The end is the last sample's time: 400 samples at 100
                // Hz end 3.99 s after the start.
                record.start_ns =
                    shape.start_ns + day * kDay_ns +
                    std::llround(static_cast<double>(samplesBefore[c]) * 1e9 / shape.rate_hz);
                record.end_ns =
                    record.start_ns + std::llround((record.samples - 1) * 1e9 / shape.rate_hz);
                samplesBefore[c] += record.samples;
                samples_ += static_cast<std::uint64_t>(record.samples);
                files.Take(record);
                if (shape.keepNewest > 0) {
                    newest_.push_back(std::move(record));
                    // Trimming only past twice the limit avoids shifting the vector for every
                    // record. With a limit of 3, the seventh record drops the oldest 3 and leaves
                    // 4; the trim after the last day brings it down to the limit.
                    if (newest_.size() > 2 * shape.keepNewest) {
                        newest_.erase(
                            newest_.begin(),
                            newest_.begin() + static_cast<std::ptrdiff_t>(shape.keepNewest));
                    }
                }
                ++records_;
            }
            if (!any) break;
        }
    }
    if (newest_.size() > shape.keepNewest) {
        newest_.erase(newest_.begin(),
                      newest_.end() - static_cast<std::ptrdiff_t>(shape.keepNewest));
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            files_.push_back(entry.path());
        }
    }
    // The directory iterator gives no set order, so the paths are sorted.
    std::sort(files_.begin(), files_.end());
}

PackedArchive::~PackedArchive() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

}  // namespace bench
