/*
 * Finds a station's day files in an archive on disk and works out which record number the station
 * goes on after. The walk down the year, network, station and channel folders picks files by name,
 * the last whole record of each is read, and the numbers found are weighed by time and count, then
 * against the sequence file. No state is held between calls. A folder that cannot be listed ends
 * only its own part of the walk, without an exception.
 */
#include "talo/archive/SdsArchive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common/miniseed/MiniSeedRecords.h"
#include "platform/Notices.h"

namespace talo::archive {

namespace {

namespace fs = std::filesystem;

constexpr int kSequenceDigits = 6;
// Two numbers closer than this round the wrap are told apart by their order.
constexpr std::uint32_t kHalfTheSequence = kLastSequence / 2;
// With libmseed's usual HPTMODULUS of 1,000,000 a tick is 1000 ns; the whole-number division is
// exact only for a divisor of 1,000,000,000.
constexpr std::int64_t kNanosecondsPerHpTick = 1'000'000'000 / HPTMODULUS;
// More than a sequence file ever holds: a longer one holds no number.
constexpr std::size_t kSequenceFileMost = 16;

// The year folders under root, newest first.
std::vector<std::pair<int, fs::path>> YearFolders(const fs::path& root) {
    std::vector<std::pair<int, fs::path>> years;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int year = 0;
        const auto [stop, parsed] = std::from_chars(name.data(), name.data() + name.size(), year);
        // from_chars stops at the first character it cannot use: the stop test turns away 20x4,
        // the size test 02024.
        if (parsed == std::errc() && stop == name.data() + name.size() && name.size() == 4) {
            years.emplace_back(year, it->path());
        }
    }
    std::sort(years.begin(), years.end(), [](const auto& a, const auto& b) { return a > b; });
    return years;
}

// A day file's name, NET.STA.LOC.CHAN.D.YEAR.DAY after `prefix` (NET.STA.):
// the stream and the day; nothing for another name.
std::optional<StationDayFile> DayFileName(const std::string& name, const std::string& prefix) {
    // ".D.YEAR.DAY": 11 characters.
    constexpr std::size_t kTail = 11;
    // Tested first, so that the subtraction below cannot wrap round and the tail starts at least
    // three characters after the prefix.
    if (name.size() < prefix.size() + 3 + kTail || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    // XX.TALO..SHZ.D.2024.045 has 23 characters, so tail is 12: the stream is the first 12, the
    // year sits at 15 to 18 and the day at 20 to 22.
    const std::size_t tail = name.size() - kTail;
    if (name.compare(tail, 3, ".D.") != 0 || name[tail + 7] != '.') return std::nullopt;
    StationDayFile file;
    const char* text = name.data();
    const auto year = std::from_chars(text + tail + 3, text + tail + 7, file.year);
    const auto day = std::from_chars(text + tail + 8, text + name.size(), file.dayOfYear);
    if (year.ec != std::errc() || year.ptr != text + tail + 7 || day.ec != std::errc() ||
        day.ptr != text + name.size() || file.dayOfYear < 1 || file.dayOfYear > 366) {
        return std::nullopt;
    }
    file.stream = name.substr(0, tail);
    return file;
}

// A time of libmseed in nanoseconds since 1970; nothing beyond their range.
std::optional<std::int64_t> Nanoseconds(hptime_t time) {
    constexpr auto kMost = std::numeric_limits<std::int64_t>::max() / kNanosecondsPerHpTick;
    const auto ticks = static_cast<std::int64_t>(time);
    // Tested before the multiplication, because a signed product that overflows is undefined
    // behaviour.
    if (ticks > kMost || ticks < -kMost) return std::nullopt;
    return ticks * kNanosecondsPerHpTick;
}

// Reads the last whole record of `file` into `last`; false when there is none
// or libmseed does not read it.
bool ReadLastRecord(const fs::path& file, LastRecord& last) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size < static_cast<std::uintmax_t>(kRecordBytes)) return false;
    last.records = size / kRecordBytes;
    std::ifstream in(file, std::ios::binary);
    // Steps over a torn tail: for two and a half records, records is 2 and the read starts one
    // record in. The size test above keeps records - 1 from wrapping.
    in.seekg(static_cast<std::streamoff>((last.records - 1) * kRecordBytes));
    std::array<char, kRecordBytes> bytes{};
    if (!in.read(bytes.data(), bytes.size())) return false;
    const std::optional<std::uint32_t> sequence = RecordSequence(bytes.data());
    if (!sequence) return false;
    try {
        const miniseed::TraceGroup group = miniseed::ReadRecords(bytes);
        if (group->numtraces < 1) return false;
        // A header's year runs to 65535, nanoseconds since 1970 to 2262: a
        // record dated beyond is passed over, as a damaged one is.
        const std::optional<std::int64_t> start = Nanoseconds(group->traces->starttime);
        const std::optional<std::int64_t> end = Nanoseconds(miniseed::EndOf(*group->traces));
        if (!start || !end) return false;
        last.sequence = *sequence;
        last.start_ns = *start;
        last.end_ns = *end;
        return true;
    } catch (const miniseed::RecordError&) {
        return false;
    }
}

}  // namespace

StreamCodes DefaultStreamCodes(std::string_view stationId) {
    StreamCodes codes;
    codes.station = miniseed::StationCode(stationId);
    return codes;
}

fs::path DayFilePath(const fs::path& root, const StreamCodes& codes, std::string_view channel,
                     int year, int dayOfYear) {
    return miniseed::SdsDayFilePath(root, codes, channel, year, dayOfYear);
}

// Records are found by their offset in the file, so one appended behind a torn tail would be read
// from the wrong place: the cut has to come before the append. A size that cannot be read gives 0,
// as a missing file does; a cut that fails throws.
std::uintmax_t CutBackTornRecord(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return 0;
    const std::uintmax_t whole = size - size % kRecordBytes;
    if (whole == size) return 0;
    fs::resize_file(file, whole, error);
    if (error) {
        throw std::runtime_error("cannot cut the torn last record of " + file.string() + ": " +
                                 error.message() + "; check the archive folder's permissions");
    }
    return size - whole;
}

// Reads up to six bytes with no length to check against, so the caller must have them there.
// 000042 gives 42; a blank, a sign or all zeros gives nothing.
std::optional<std::uint32_t> RecordSequence(const char* header) {
    std::uint32_t sequence = 0;
    for (int n = 0; n < kSequenceDigits; ++n) {
        if (header[n] < '0' || header[n] > '9') return std::nullopt;
        sequence = sequence * 10 + static_cast<std::uint32_t>(header[n] - '0');
    }
    if (sequence == 0) return std::nullopt;
    return sequence;
}

std::vector<StationDayFile> StationDayFiles(const fs::path& root, const StreamCodes& codes) {
    std::vector<StationDayFile> files;
    const std::string prefix = codes.network + "." + codes.station + ".";
    for (const auto& [year, yearFolder] : YearFolders(root)) {
        std::error_code error;
        const fs::path station = yearFolder / codes.network / codes.station;
        for (fs::directory_iterator channel(station, error), end; !error && channel != end;
             channel.increment(error)) {
            // Its own error code: a plain file among the channel folders cannot be listed, and
            // that must not end the walk over the other channels.
            std::error_code inner;
            for (fs::directory_iterator file(channel->path(), inner), stop; !inner && file != stop;
                 file.increment(inner)) {
                std::optional<StationDayFile> day =
                    DayFileName(file->path().filename().string(), prefix);
                std::error_code kind;
                // is_regular_file follows links, so a link to a plain file is taken, and the
                // folders' names are not compared with the file's; OwnDayFiles is the stricter
                // choice.
                if (day && file->is_regular_file(kind)) {
                    day->path = file->path();
                    files.push_back(std::move(*day));
                }
            }
        }
    }
    return files;
}

// Rebuilds the path the station would write from each name and keeps the file only where both
// match. Then the file and the four folders above it, up to the year, must be no links; `root`
// itself is not looked at.
std::vector<StationDayFile> OwnDayFiles(const fs::path& root, const StreamCodes& codes) {
    std::vector<StationDayFile> own;
    // The folders between the root and the files, each looked at once.
    std::map<fs::path, bool> realFolders;
    const auto real = [&](const fs::path& folder) {
        const auto [known, added] = realFolders.try_emplace(folder, false);
        if (added) {
            std::error_code error;
            known->second = fs::symlink_status(folder, error).type() == fs::file_type::directory;
        }
        return known->second;
    };
    for (StationDayFile& file : StationDayFiles(root, codes)) {
        // NET.STA.LOC.CHAN: the location and the channel.
        const std::string rest =
            file.stream.substr(codes.network.size() + codes.station.size() + 2);
        // XX.TALO.00.SHZ leaves 00.SHZ here: dot is 2, the location 00 and the channel SHZ. An
        // empty location leaves .SHZ, with dot 0.
        const std::size_t dot = rest.find('.');
        if (dot == std::string::npos || rest.find('.', dot + 1) != std::string::npos) continue;
        const StreamCodes stream{codes.network, codes.station, rest.substr(0, dot)};
        if (file.path !=
            DayFilePath(root, stream, rest.substr(dot + 1), file.year, file.dayOfYear)) {
            continue;
        }
        std::error_code error;
        if (fs::symlink_status(file.path, error).type() != fs::file_type::regular) continue;
        const fs::path channel = file.path.parent_path();
        const fs::path station = channel.parent_path();
        const fs::path network = station.parent_path();
        if (real(channel) && real(station) && real(network) && real(network.parent_path())) {
            own.push_back(std::move(file));
        }
    }
    return own;
}

std::vector<LastRecord> LastRecords(const fs::path& root, const StreamCodes& codes) {
    std::vector<LastRecord> records;
    for (const StationDayFile& file : StationDayFiles(root, codes)) {
        LastRecord last;
        last.stream = file.stream;
        last.year = file.year;
        last.dayOfYear = file.dayOfYear;
        if (ReadLastRecord(file.path, last)) records.push_back(std::move(last));
    }
    return records;
}

std::optional<std::uint32_t> NewestOfLastRecords(const std::vector<LastRecord>& records) {
    if (records.empty()) return std::nullopt;
    const LastRecord& anchor = *std::max_element(
        records.begin(), records.end(),
        [](const LastRecord& a, const LastRecord& b) { return a.start_ns < b.start_ns; });
    // The station's records of each day, then of the days after each day.
    std::map<std::pair<int, int>, std::uint64_t> ofDay;
    for (const LastRecord& record : records)
        ofDay[{record.year, record.dayOfYear}] += record.records;
    std::map<std::pair<int, int>, std::uint64_t> after;
    std::uint64_t later = 0;
    // Going from the newest day back, days 10, 11 and 12 with 100, 50 and 20 records get 70, 20
    // and 0 later ones.
    for (auto day = ofDay.rbegin(); day != ofDay.rend(); ++day) {
        after[day->first] = later;
        later += day->second;
    }
    std::uint32_t newest = anchor.sequence;
    std::uint32_t furthest = 0;
    for (const LastRecord& record : records) {
        const std::uint32_t ahead = SequenceDistance(anchor.sequence, record.sequence);
        // furthest starts at 0, so the anchor itself drops out here. A distance of half the range
        // or more means that the record lies behind the anchor.
        if (ahead <= furthest || ahead >= kHalfTheSequence) continue;
        // The numbers from it round to the anchor, had it been made a lap before.
        const std::uint64_t sinceALap = kLastSequence - ahead;
        // With the anchor at 500 and a record numbered 520, ahead is 20 and sinceALap is
        // kLastSequence - 20. The record counts as newer only while the days after its own hold
        // fewer than half that many records, all streams together.
        if (after[{record.year, record.dayOfYear}] >= sinceALap / 2) continue;
        newest = record.sequence;
        furthest = ahead;
    }
    return newest;
}

fs::path SequenceFilePath(const fs::path& root, const StreamCodes& codes) {
    return root / ("." + codes.network + "." + codes.station + ".sequence");
}

// Starts as seven line ends and fills the first six from the right, so 42 becomes 000042 and the
// last line end stays. The fixed length lets a new number overwrite the old one in place; above
// 999999 the leading digits would be lost.
std::string SequenceFileText(std::uint32_t sequence) {
    std::string text(kSequenceDigits + 1, '\n');
    for (int digit = kSequenceDigits - 1; digit >= 0; --digit) {
        text[static_cast<std::size_t>(digit)] = static_cast<char>('0' + sequence % 10);
        sequence /= 10;
    }
    return text;
}

std::optional<std::uint32_t> ParseSequenceFile(std::string_view text) {
    if (text.size() == kSequenceDigits + 1 && text.back() == '\n') text.remove_suffix(1);
    // RecordSequence takes no length, so the size is settled first. A carriage return before the
    // line end makes eight characters, which gives nothing.
    if (text.size() != kSequenceDigits) return std::nullopt;
    return RecordSequence(text.data());
}

std::optional<std::uint32_t> NewestSequence(const fs::path& root, const StreamCodes& codes) {
    return NewestSequence(root, codes, LastRecords(root, codes));
}

std::optional<std::uint32_t> NewestSequence(const fs::path& root, const StreamCodes& codes,
                                            const std::vector<LastRecord>& last) {
    const std::optional<std::uint32_t> records = NewestOfLastRecords(last);
    const fs::path file = SequenceFilePath(root, codes);
    // Used only in the notices for which kept stays empty; records is then what is returned, so
    // the number named is the one the caller gets.
    const std::string goOn = records
                                 ? "the numbers go on after the newest record of the day files, " +
                                       std::to_string(*records)
                                 : std::string("the numbers start from 1");
    std::optional<std::uint32_t> kept;
    std::error_code error;
    // symlink_status does not follow a link, so a dangling one counts as present and ends in the
    // second notice. With neither the file nor any records nothing is said.
    if (!fs::exists(fs::symlink_status(file, error))) {
        if (records) {
            platform::Notice("archive: the sequence file " + file.string() +
                                 " is missing (an archive copied without it, or left by an older "
                                 "talo): " +
                                 goOn + "; it is made anew",
                             platform::Priority::kNotice);
        }
    } else {
        std::ifstream in(file, std::ios::binary);
        std::string text(kSequenceFileMost, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // A short file sets the fail bit, as expected, and gcount tells what was read; a file that
        // did not open leaves the text empty. A longer one fills all 16 characters and is turned
        // away by its length.
        text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        kept = ParseSequenceFile(text);
        if (!kept) {
            platform::Notice("archive: the sequence file " + file.string() +
                                 " holds no sequence number (six digits and a line end): " + goOn +
                                 "; it is written anew",
                             platform::Priority::kNotice);
        }
    }
    if (!kept) return records;
    if (!records) return kept;
    // With 120 from the records, 125 in the file is 5 ahead and wins; 118 is almost a whole lap
    // ahead, which means behind, so 120 stands.
    const std::uint32_t ahead = SequenceDistance(*records, *kept);
    return ahead > 0 && ahead < kHalfTheSequence ? kept : records;
}

}  // namespace talo::archive
