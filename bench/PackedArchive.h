#pragma once
// Days of a fast station's continuous archive for the benchmarks, written
// once by the station's own day files (talo/archive/DayFiles.h) into
// /dev/shm (or the temporary folder), and removed with the object: each
// stream's day of a random walk packed as the station packs it (Steim-2,
// 512-byte records, by libmseed), then numbered in the order a station makes
// them (the streams in turn). The newest records are kept as a ring holds
// them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "talo/archive/Records.h"
#include "talo/archive/SdsArchive.h"

namespace bench {

struct PackedArchiveShape {
    std::string name;  // of its folder: talo-bench-NAME-XXXXXX
    talo::archive::StreamCodes codes;
    std::vector<std::string> channels;
    double rate_hz = 0;         // each stream's
    std::int64_t start_ns = 0;  // the first day's UTC midnight
    int days = 1;
    std::size_t keepNewest = 0;  // the newest records kept in memory
};

class PackedArchive {
  public:
    explicit PackedArchive(PackedArchiveShape shape);
    ~PackedArchive();
    PackedArchive(const PackedArchive&) = delete;
    PackedArchive& operator=(const PackedArchive&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    // The newest records (at most keepNewest), as the ring holds them.
    const std::vector<talo::archive::Record>& Newest() const { return newest_; }
    std::uint64_t Records() const { return records_; }
    std::uint64_t Samples() const { return samples_; }
    // Every day file, in the order written.
    const std::vector<std::filesystem::path>& Files() const { return files_; }

  private:
    std::filesystem::path root_;
    std::vector<talo::archive::Record> newest_;
    std::vector<std::filesystem::path> files_;
    std::uint64_t records_ = 0;
    std::uint64_t samples_ = 0;
};

}  // namespace bench
