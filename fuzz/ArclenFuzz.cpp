// Fuzz target: arclen's location file and its answers.
//
// Input: the text of ARCLEN.DAT, a NUL, then the operator's answers, one a
// line. Without a NUL there is no location file and every line is an answer.
// The location file is written into the sandbox and arclen runs as a whole
// (help aside) against it; its lines also go through the location-file rules
// directly, and every answer through the number reading.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "arclen/Arclen.h"
#include "arclen/LocationFile.h"
#include "common/templates/Number.h"
#include "platform/ProgramEnd.h"

namespace {

constexpr std::size_t kMostAnswers = 32;

void CheckNumberReading(std::string_view text) {
    const common::NumberReading reading = common::ReadNumber(text);
    if (reading.length > text.size()) {
        talo_fuzz::PropertyFailed("a number reading took more characters than the text has");
    }
    if (!reading.found && (reading.length != 0 || reading.value != 0)) {
        talo_fuzz::PropertyFailed("a reading without a number took characters or gave a value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = talo_fuzz::AsText(data, size);
    const std::size_t split = input.find('\0');
    const bool hasFile = split != std::string_view::npos;
    const std::string_view fileText = hasFile ? input.substr(0, split) : std::string_view{};
    const std::string_view answerText = hasFile ? input.substr(split + 1) : input;

    talo_fuzz::ClearSandbox();
    if (hasFile) talo_fuzz::WriteSandboxFile("ARCLEN.DAT", fileText);

    const std::vector<std::string> fileLines = talo_fuzz::SplitLines(fileText);
    (void)arclen::ParseLocationLines(arclen::kDataFileName, fileLines);
    for (const std::string& line : fileLines) CheckNumberReading(line);

    std::deque<std::string> answers;
    for (std::string& line : talo_fuzz::SplitLines(answerText)) {
        CheckNumberReading(line);
        if (answers.size() < kMostAnswers) answers.push_back(std::move(line));
    }
    talo_fuzz::ListConsole console(std::move(answers));
    const platform::Files files = talo_fuzz::SandboxFiles();
    try {
        (void)arclen::RunArclen("", console, files);
    } catch (const platform::ProgramEnd&) {
        // The answers ran out before the second location was complete.
    }
    return 0;
}
