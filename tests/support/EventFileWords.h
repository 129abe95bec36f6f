#pragma once
// The words of an event file as the station writes it: a 7-byte prefix, then
// 16-bit signed words, low byte first (header words 0 to 99, then the samples).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

constexpr std::size_t kEventFilePrefixBytes = 7;

// The words after the prefix; a last odd byte is not a word and is left out.
std::vector<std::int16_t> EventFileWords(const std::string& bytes);
// The words of the event file `file`; none when it is missing.
std::vector<std::int16_t> ReadEventFileWords(const std::filesystem::path& file);

}  // namespace test_support
