#pragma once
// The codes a station's data goes under in the networks' formats.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace miniseed {

// A SEED station code from a station's name or ID: its first five ASCII
// letters and digits, in upper case; "TALO" when it has none.
std::string StationCode(std::string_view name);

// The SEED band code of a short-period seismometer (corner period under
// 10 s), as the station's seismometers are, sampled at `rate_hz`: G from
// 1000 Hz, D from 250, E from 80, S from 10, M above 1, L from 0.5, V from
// 0.05, U from 0.005, R below.
char BandCode(double rate_hz);

// Band code, H (a seismometer), and the orientation: Z, N or E, else its
// first letter or digit, else the seismometer's number counted from 1.
std::string ChannelCode(double rate_hz, std::string_view orientation, int seismometer);

// NET.STA.LOC: network 1-2, station 1-5, location 0-2 letters or digits.
struct StreamCodes {
    std::string network = "XX";
    std::string station;
    std::string location;
};

// A stream id "NET.STA.LOC" (upper-cased); nothing when a code is too long,
// empty where it may not be, or holds other than letters and digits.
std::optional<StreamCodes> ParseStreamId(std::string_view text);

// The SDS day file of a stream under `root`:
// YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DAY (DAY of the year, three digits).
std::filesystem::path SdsDayFilePath(const std::filesystem::path& root, const StreamCodes& codes,
                                     std::string_view channel, int year, int dayOfYear);

}  // namespace miniseed
