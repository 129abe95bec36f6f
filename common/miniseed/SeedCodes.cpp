/*
 * Makes SEED codes from station names, sampling rates and orientations, checks stream ids, and
 * builds the paths of day files. The functions keep no state; the helpers hold the shared rule
 * that a code is ASCII letters and digits within a length. SdsDayFilePath joins its codes as they
 * stand, so they should already have the form ParseStreamId gives.
 */
#include "common/miniseed/SeedCodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace miniseed {

namespace {

constexpr std::size_t kNetworkLength = 2;
constexpr std::size_t kStationCodeLength = 5;
constexpr std::size_t kLocationLength = 2;

bool IsAsciiAlnum(char c) {
    // isalnum is undefined for a negative char, and above 0x7F its answer depends on the locale.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && std::isalnum(byte) != 0;
}

bool IsCode(std::string_view code, std::size_t shortest, std::size_t longest) {
    // An empty code passes when `shortest` is 0, as for a location.
    return code.size() >= shortest && code.size() <= longest &&
           std::all_of(code.begin(), code.end(), IsAsciiAlnum);
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::string StationCode(std::string_view name) {
    std::string code;
    for (const char c : name) {
        if (code.size() == kStationCodeLength) break;
        // Other characters are skipped, not counted: "Mt. Etna-2" gives "MTETN".
        if (IsAsciiAlnum(c)) code += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return code.empty() ? "TALO" : code;
}

char BandCode(double rate_hz) {
    // SEED's band codes of an instrument with a corner period under 10 s.
    if (rate_hz >= 1000) return 'G';
    // The tests run from the highest rate down, so the first that holds decides: 100 Hz falls
    // through to E. Exactly 1 Hz is L, since M needs more.
    if (rate_hz >= 250) return 'D';
    if (rate_hz >= 80) return 'E';
    if (rate_hz >= 10) return 'S';
    if (rate_hz > 1) return 'M';
    if (rate_hz >= 0.5) return 'L';
    if (rate_hz >= 0.05) return 'V';
    if (rate_hz >= 0.005) return 'U';
    return 'R';
}

std::string ChannelCode(double rate_hz, std::string_view orientation, int seismometer) {
    std::string code{BandCode(rate_hz), 'H'};
    const std::string upper = Upper(orientation);
    // Skips leading signs, so "(north)" gives N.
    const auto letter = std::find_if(upper.begin(), upper.end(), IsAsciiAlnum);
    if (letter != upper.end()) {
        code += *letter;
    } else {
        // The clamp keeps the number one digit: 0 gives 1, and 8 or more gives 9.
        code += static_cast<char>('1' + std::clamp(seismometer, 0, 8));
    }
    return code;
}

std::optional<StreamCodes> ParseStreamId(std::string_view text) {
    const std::size_t first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view network = text.substr(0, first);
    const std::string_view station = text.substr(first + 1, second - first - 1);
    // A third dot lands in the location, where IsCode refuses it; "XX.TALO." is valid with an
    // empty location.
    const std::string_view location = text.substr(second + 1);
    if (!IsCode(network, 1, kNetworkLength) || !IsCode(station, 1, kStationCodeLength) ||
        !IsCode(location, 0, kLocationLength)) {
        return std::nullopt;
    }
    return StreamCodes{Upper(network), Upper(station), Upper(location)};
}

std::filesystem::path SdsDayFilePath(const std::filesystem::path& root, const StreamCodes& codes,
                                     std::string_view channel, int year, int dayOfYear) {
    char day[4];
    // The clamp keeps the day to the three digits that fit before the terminator.
    std::snprintf(day, sizeof day, "%03d", std::clamp(dayOfYear, 1, 366));
    const std::string yearText = std::to_string(year);
    const std::string chan(channel);
    // An empty location leaves two dots together, as in XX.TALO..EHZ.D.2024.007.
    return root / yearText / codes.network / codes.station / (chan + ".D") /
           (codes.network + "." + codes.station + "." + codes.location + "." + chan + ".D." +
            yearText + "." + day);
}

}  // namespace miniseed
