#include "talo/archive/SdsArchive.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace talo::archive {

namespace {

namespace fs = std::filesystem;

constexpr int kSequenceDigits = 6;
// Two numbers closer than this round the wrap are told apart by their order.
constexpr std::uint32_t kHalfTheSequence = kLastSequence / 2;
// Day files written this long before the last one written may hold the
// newest record too (the streams' records are made in turn).
constexpr auto kRecentlyWritten = std::chrono::minutes(10);

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// The year folders under root, newest first.
std::vector<std::pair<int, fs::path>> YearFolders(const fs::path& root) {
    std::vector<std::pair<int, fs::path>> years;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        int year = 0;
        const auto [stop, parsed] = std::from_chars(name.data(), name.data() + name.size(), year);
        if (parsed == std::errc() && stop == name.data() + name.size() && name.size() == 4) {
            years.emplace_back(year, it->path());
        }
    }
    std::sort(years.begin(), years.end(), [](const auto& a, const auto& b) { return a > b; });
    return years;
}

// The day of the year a day file's name ends with (".DDD"); 0 for another name.
int DayOfFile(const std::string& name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return 0;
    int day = 0;
    const char* first = name.data() + name.size() - 3;
    const auto [stop, parsed] = std::from_chars(first, first + 3, day);
    return parsed == std::errc() && stop == first + 3 ? day : 0;
}

// The sequence number of the last whole record of a file.
std::optional<std::uint32_t> LastRecordSequence(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || size < static_cast<std::uintmax_t>(kRecordBytes)) return std::nullopt;
    const std::uintmax_t last = size - size % kRecordBytes - kRecordBytes;
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(last));
    std::array<char, kSequenceDigits> header{};
    if (!in.read(header.data(), header.size())) return std::nullopt;
    return RecordSequence(header.data());
}

}  // namespace

StreamCodes DefaultStreamCodes(std::string_view stationId) {
    StreamCodes codes;
    codes.station = miniseed::StationCode(stationId);
    return codes;
}

std::string ChannelCode(double rate_hz, std::string_view orientation, int seismometer) {
    std::string code{BandCode(rate_hz), 'H'};
    const std::string upper = Upper(orientation);
    const auto letter = std::find_if(upper.begin(), upper.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && std::isalnum(byte) != 0;
    });
    if (letter != upper.end()) {
        code += *letter;
    } else {
        code += static_cast<char>('1' + std::clamp(seismometer, 0, 8));
    }
    return code;
}

fs::path DayFilePath(const fs::path& root, const StreamCodes& codes, std::string_view channel,
                     int year, int dayOfYear) {
    char day[4];
    std::snprintf(day, sizeof day, "%03d", std::clamp(dayOfYear, 1, 366));
    const std::string yearText = std::to_string(year);
    const std::string chan(channel);
    return root / yearText / codes.network / codes.station / (chan + ".D") /
           (codes.network + "." + codes.station + "." + codes.location + "." + chan + ".D." +
            yearText + "." + day);
}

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

std::optional<std::uint32_t> RecordSequence(const char* header) {
    std::uint32_t sequence = 0;
    for (int n = 0; n < kSequenceDigits; ++n) {
        if (header[n] < '0' || header[n] > '9') return std::nullopt;
        sequence = sequence * 10 + static_cast<std::uint32_t>(header[n] - '0');
    }
    if (sequence == 0) return std::nullopt;
    return sequence;
}

std::optional<std::uint32_t> NewestSequence(const fs::path& root, const StreamCodes& codes) {
    // The day files of the station, by when they were last written: the
    // newest record is at the end of one written last (its date may be older
    // when the station's clock was set back).
    std::vector<std::pair<fs::file_time_type, fs::path>> files;
    for (const auto& [year, yearFolder] : YearFolders(root)) {
        std::error_code error;
        const fs::path station = yearFolder / codes.network / codes.station;
        for (fs::directory_iterator channel(station, error), end; !error && channel != end;
             channel.increment(error)) {
            std::error_code inner;
            for (fs::directory_iterator file(channel->path(), inner), stop; !inner && file != stop;
                 file.increment(inner)) {
                if (DayOfFile(file->path().filename().string()) == 0) continue;
                std::error_code time;
                const fs::file_time_type written = fs::last_write_time(file->path(), time);
                if (!time) files.emplace_back(written, file->path());
            }
        }
    }
    if (files.empty()) return std::nullopt;
    const fs::file_time_type newest = std::max_element(files.begin(), files.end())->first;
    std::vector<std::uint32_t> numbers;
    for (const auto& [written, file] : files) {
        if (newest - written > kRecentlyWritten) continue;
        if (const auto sequence = LastRecordSequence(file)) numbers.push_back(*sequence);
    }
    if (numbers.empty()) return std::nullopt;
    // The newest is the one that every other number comes before, round the wrap.
    std::uint32_t best = numbers.front();
    for (const std::uint32_t candidate : numbers) {
        const std::uint32_t ahead = (candidate + kLastSequence - best) % kLastSequence;
        if (ahead > 0 && ahead < kHalfTheSequence) best = candidate;
    }
    return best;
}

}  // namespace talo::archive
