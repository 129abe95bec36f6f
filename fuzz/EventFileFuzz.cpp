// Fuzz target: an event file as talofile reads it. The bytes are decoded
// (DecodeEventImage), judged (Problems), their header read on its own
// (ReadHeader) and rendered as talofile info renders it, in words and as JSON.
// Properties: the recorded points lie within the words the image holds, a
// file judged sound holds every point its RecordedEnd announces, its head
// and size alone (DecodeEventHead) tell the same problems and points, and
// the JSON is one object with no raw control character in it that Boost.JSON
// reads back (valid UTF-8 included), its station name the header's in UTF-8.
// The summary of the points (talofile info's) is worked out too: its onsets
// and ends lie in the recording, its peaks in the 16-bit range, and its JSON
// reads back.

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>

#include <boost/json.hpp>

#include "FuzzSupport.h"
#include "common/codepage/CodePage437.h"
#include "common/eventformat/EventFormat.h"
#include "tools/talofile/Info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto image = eventformat::DecodeEventImage(bytes);
    if (!image) {
        if (size >= static_cast<std::size_t>(eventformat::kImagePrefixBytes)) {
            talo_fuzz::PropertyFailed("a file with the whole prefix was not decoded");
        }
        return 0;
    }
    const std::vector<std::string> problems = eventformat::Problems(*image);
    const std::span<const std::int16_t> points = image->Points();
    if (points.size() + eventformat::kFirstDataWord > image->words.size() && !points.empty()) {
        talo_fuzz::PropertyFailed("the points reach past the words of the image");
    }
    if (problems.empty() && points.size() != static_cast<std::size_t>(image->header.PointCount())) {
        talo_fuzz::PropertyFailed("a sound file lacks points its RecordedEnd announces");
    }
    const auto head = eventformat::DecodeEventHead(bytes, size);
    if (!head || eventformat::Problems(*head) != problems ||
        eventformat::HeldPoints(*head) != points.size() ||
        eventformat::HeldPoints(*image) != points.size()) {
        talo_fuzz::PropertyFailed("the head and the size tell other problems or points");
    }
    const eventformat::EventHeader header = eventformat::ReadHeader(image->words);
    if (header.RecordedEnd != image->header.RecordedEnd ||
        header.StationName != image->header.StationName) {
        talo_fuzz::PropertyFailed("ReadHeader reads other values than the decoded header");
    }
    std::ostringstream words;
    talofile::PrintWords(words, "FUZZ.DAT", *image, problems);
    const std::string json = talofile::JsonOf("FUZZ.DAT", *image, problems);
    if (json.empty() || json.front() != '{' || json.back() != '}') {
        talo_fuzz::PropertyFailed("the JSON is no object");
    }
    for (const char c : json) {
        if (static_cast<unsigned char>(c) < 0x20) {
            talo_fuzz::PropertyFailed("the JSON holds a raw control character");
        }
    }
    boost::json::error_code error;
    const boost::json::value read = boost::json::parse(json, error);
    if (error) talo_fuzz::PropertyFailed("Boost.JSON cannot read the JSON back");
    if (read.at("header").at("StationNameChars").as_string() !=
        common::Utf8FromCodePage437(image->header.StationName)) {
        talo_fuzz::PropertyFailed("the station name reads back as another text");
    }
    // The summary of whatever points the file holds, at the rate its times give.
    const talofile::FileSummary summary = talofile::SummaryOf("FUZZ.DAT", *image, 5896.8, "");
    talofile::PrintSummary(words, summary);
    if (summary.summary) {
        for (const eventsummary::SeismometerSummary& s : summary.summary->seismometers) {
            const double recorded = static_cast<double>(points.size()) / summary.rate_hz;
            if (s.onset_s && (*s.onset_s < 0 || *s.onset_s > recorded + 0.01)) {
                talo_fuzz::PropertyFailed("an onset lies outside the recording");
            }
            if (s.end_s && s.onset_s && *s.end_s + 0.01 < *s.onset_s) {
                talo_fuzz::PropertyFailed("an event ends before its onset");
            }
            if (s.peakCounts < 0 || s.peakCounts > 65535) {
                talo_fuzz::PropertyFailed("a peak lies outside the 16-bit range");
            }
        }
        if (summary.summary->duration_s && *summary.summary->duration_s < 0) {
            talo_fuzz::PropertyFailed("a duration is below 0");
        }
    } else if (problems.empty() && summary.none.empty()) {
        talo_fuzz::PropertyFailed("a sound file has no summary and no reason");
    }
    const std::string withSummary = talofile::JsonOf("FUZZ.DAT", *image, problems, &summary);
    boost::json::parse(withSummary, error);
    if (error) talo_fuzz::PropertyFailed("Boost.JSON cannot read the summary's JSON back");
    return 0;
}
