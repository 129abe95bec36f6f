/*
 * Loads event files and turns their header fields into text and a duration. ReadEvent fails only
 * when the file cannot be read or is too short to decode, so a caller that needs a genuine event
 * with points passes the image on to RequireEventFile. Both report failure as a common::FileError
 * carrying the path. The text helpers print header values without checking their ranges.
 */
#include "common/eventexport/EventFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

namespace eventexport {

namespace fs = std::filesystem;

namespace {

// Pads but does not cut: 7 gives "07" and 123 stays "123"; the buffer holds any int.
std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

eventformat::EventImage ReadEvent(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw common::FileError(path.string(),
                                fs::exists(path, error) ? "is no plain file" : "no such file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw common::FileError(path.string(),
                                std::string("cannot be read: ") + std::strerror(errno));
    }
    // Room for what the file holds, up to the longest image and one byte more.
    const std::uintmax_t size = fs::file_size(path, error);
    // The spare byte lets an oversized file arrive longer than the largest image instead of cut to
    // a length that looks complete. A file of 100 bytes gets a buffer of 101; an unknown size gets
    // the full room.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::uintmax_t>(error ? eventformat::kLargestEventFileBytes + 1 : size + 1,
                                 eventformat::kLargestEventFileBytes + 1)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Reaching the end early is normal with the spare byte and sets the fail bit, so only bad()
    // counts as an error.
    if (in.bad()) throw common::FileError(path.string(), "cannot be read");
    const auto image = eventformat::DecodeEventImage(bytes);
    if (!image) {
        throw common::FileError(path.string(), "is no event file: " + std::to_string(bytes.size()) +
                                                   " bytes, too short for the 7-byte prefix");
    }
    return *image;
}

void RequireEventFile(const fs::path& path, const eventformat::EventImage& image) {
    const std::vector<std::string> problems = eventformat::Problems(image);
    // Only these three checks reject the image; other entries in problems do not throw. They also
    // rely on Problems listing at least one entry whenever one of them fails, as front() needs it.
    if (image.mark != eventformat::kImageMark ||
        image.words.size() < static_cast<std::size_t>(eventformat::kHeaderWords) ||
        image.header.HeaderMark != eventformat::kHeaderMark) {
        throw common::FileError(path.string(), "is no event file: " + problems.front());
    }
    if (image.header.PointCount() == 0) {
        throw common::FileError(path.string(), "holds no recorded points (RecordedEnd " +
                                                   std::to_string(image.header.RecordedEnd) + ")");
    }
}

std::string OrientationText(const eventformat::EventHeader& header) {
    const int code = header.OrientationCode;
    // Takes visible ASCII only: 65 gives "A", while a space or 0 gives "?".
    if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
    return "?";
}

std::string DateText(const eventformat::EventHeader& header) {
    return std::to_string(header.Year) + "-" + TwoDigits(header.Month) + "-" +
           TwoDigits(header.Day);
}

std::string StartTimeText(const eventformat::EventHeader& header) {
    return TwoDigits(header.StartHour) + ":" + TwoDigits(header.StartMinute) + ":" +
           TwoDigits(header.StartSecond);
}

std::string EndTimeText(const eventformat::EventHeader& header) {
    return TwoDigits(header.EndHour) + ":" + TwoDigits(header.EndMinute) + ":" +
           TwoDigits(header.EndSecond);
}

int RecordingSeconds(const eventformat::EventHeader& header) {
    constexpr int kSecondsOfDay = 86400;
    const int start = header.StartHour * 3600 + header.StartMinute * 60 + header.StartSecond;
    const int end = header.EndHour * 3600 + header.EndMinute * 60 + header.EndSecond;
    // The header's dates are not used, so an end before the start is taken as past midnight:
    // 23:59:50 to 00:00:20 is 20 - 86390 = -86370, and adding a day gives 30. Equal times give 0,
    // and whole days are lost.
    return ((end - start) % kSecondsOfDay + kSecondsOfDay) % kSecondsOfDay;
}

}  // namespace eventexport
