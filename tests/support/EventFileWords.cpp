/*
 * Decodes the words of an event file, from bytes in memory or straight from the file.
 */
#include "EventFileWords.h"

#include "TemporaryFolder.h"

namespace test_support {

std::vector<std::int16_t> EventFileWords(const std::string& bytes) {
    std::vector<std::int16_t> words;
    for (std::size_t b = kEventFilePrefixBytes; b + 1 < bytes.size(); b += 2) {
        // Through unsigned char a byte of 0x80 or more cannot spread its sign over the other:
        // 0x0C, 0x62 give 25100.
        const auto low = static_cast<unsigned char>(bytes[b]);
        const auto high = static_cast<unsigned char>(bytes[b + 1]);
        words.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8U))));
    }
    return words;
}

std::vector<std::int16_t> ReadEventFileWords(const std::filesystem::path& file) {
    return EventFileWords(ReadFile(file));
}

}  // namespace test_support
