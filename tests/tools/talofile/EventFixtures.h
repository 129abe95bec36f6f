#pragma once
// Event files for the tests, written with the station's own writer: the
// header by eventformat::WriteHeader, the file by EncodeEventFile.

#include <cstdint>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"

namespace talofile_test {

// A sound new-format event of `points` points: a small wave around the null,
// recorded on 2026-03-27 from 14:37:00 to 14:37:00 + points / 100 s.
inline eventformat::EventHeader SampleHeader(int points, char orientation = 'Z') {
    eventformat::EventHeader header;
    header.Year = 2026;
    header.Month = 3;
    header.Day = 27;
    header.StartHour = 14;
    header.StartMinute = 37;
    header.StartSecond = 0;
    const int seconds = points / 100;
    header.EndHour = 14;
    header.EndMinute = static_cast<std::int16_t>(37 + seconds / 60);
    header.EndSecond = static_cast<std::int16_t>(seconds % 60);
    header.RecordedEnd = static_cast<std::int16_t>(eventformat::kFirstDataWord + points);
    header.AdcValueAtZeroVolts = 0;
    header.OrientationCode = orientation;
    header.LatitudeDegrees = -35;
    header.LatitudeThousandths = -250;
    header.LongitudeDegrees = 8;
    header.LongitudeThousandths = 542;
    header.StationName = "Demo Station";
    header.AnalogToDigitalConverterType = 6;
    header.AdcValueAtMinVolts = -2048;
    header.AdcValueAtMaxVolts = 2047;
    header.SamplesPerDataPoint = 1;
    header.MagCorrWhole = -1;
    header.MagCorrTenThousandths = 7000;
    return header;
}

// The words of an event: the header, then points i -> (i % 200) - 100.
inline std::vector<std::int16_t> EventWords(eventformat::EventHeader header) {
    std::vector<std::int16_t> words(static_cast<std::size_t>(header.RecordedEnd), 0);
    std::int16_t lowest = 32767, highest = -32768;
    for (std::size_t i = eventformat::kFirstDataWord; i < words.size(); ++i) {
        words[i] = static_cast<std::int16_t>(static_cast<int>(i % 200) - 100);
        lowest = std::min(lowest, words[i]);
        highest = std::max(highest, words[i]);
    }
    header.SeismometerMinimum = lowest;
    header.SeismometerMaximum = highest;
    eventformat::WriteHeader(header, words);
    return words;
}

inline std::string EventFileBytes(const eventformat::EventHeader& header) {
    const std::vector<std::int16_t> words = EventWords(header);
    const std::vector<std::uint8_t> bytes = eventformat::EncodeEventFile(words, header.RecordedEnd);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace talofile_test
