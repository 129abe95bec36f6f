#pragma once
// Records as the record feed makes them, for the SeedLink tests: 512-byte
// Steim-2 miniSEED 2 records packed by libmseed, numbered in their headers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "talo/archive/Records.h"
#include "talo/archive/SdsArchive.h"

namespace talo::seedlink::testing {

inline const archive::StreamCodes kCodes{"XX", "TALO", ""};
// 2026-03-27 14:37:00 UTC.
inline constexpr std::int64_t kStart_ns = 1'774'622'220'000'000'000;

// One record of `samples` samples at 100 Hz starting at `start_ns`; the
// samples count up from `first`.
archive::Record MakeRecord(std::uint32_t sequence, const std::string& channel,
                           std::int64_t start_ns, int samples = 100, std::int32_t first = 0);
// Records numbered from `sequence` on (wrapping), a second apart, the
// channels in turn.
std::vector<archive::Record> MakeRecords(std::uint32_t sequence, int count,
                                         const std::vector<std::string>& channels = {"HHZ"},
                                         std::int64_t start_ns = kStart_ns);
// Appends the record to its day file under `root`, as the archive does.
void Archive(const std::filesystem::path& root, const archive::Record& record);
// The samples of a packet's record.
std::vector<std::int32_t> Samples(const std::string& record);

}  // namespace talo::seedlink::testing
