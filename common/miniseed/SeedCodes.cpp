#include "common/miniseed/SeedCodes.h"

#include <cctype>

namespace miniseed {

namespace {
constexpr std::size_t kStationCodeLength = 5;
}  // namespace

std::string StationCode(std::string_view name) {
    std::string code;
    for (const char c : name) {
        if (code.size() == kStationCodeLength) break;
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte)) code += static_cast<char>(std::toupper(byte));
    }
    return code.empty() ? "TALO" : code;
}

}  // namespace miniseed
