// Fuzz target: what a restarted station reads of its archive. The first byte
// gives the length (0 to 16) of the sequence file's text that follows it; the
// rest is the station's only day file. Both are written into an archive in
// the sandbox, and the newest sequence number is read from it.
// Properties: a sequence file's number lies from 1 to 999999 and its text is
// SequenceFileText of it (the line end may be missing); the day file gives at
// most one last record, of its whole records; the number found is that of the
// sequence file or of the day file's last record, and is the sequence file's
// when the day file gives none.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Notices.h"
#include "talo/archive/SdsArchive.h"

namespace {

namespace fs = std::filesystem;
using talo::archive::StreamCodes;

constexpr std::size_t kMostSequenceText = 16;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    // The missing or unreadable sequence file is said each time: kept, not written.
    platform::HoldNotices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input = talo_fuzz::AsText(data, size);
    const std::size_t textSize = std::min<std::size_t>(data[0] % (kMostSequenceText + 1), size - 1);
    const std::string_view text = input.substr(1, textSize);
    const std::string_view dayFile = input.substr(1 + textSize);

    const std::optional<std::uint32_t> kept = talo::archive::ParseSequenceFile(text);
    if (kept) {
        if (*kept < 1 || *kept > talo::archive::kLastSequence) {
            talo_fuzz::PropertyFailed("a sequence file's number lies outside 1 to 999999");
        }
        const std::string written = talo::archive::SequenceFileText(*kept);
        if (text != written && std::string(text) + "\n" != written) {
            talo_fuzz::PropertyFailed("a sequence file read is not the text of its number");
        }
    }

    talo_fuzz::ClearSandbox();
    const fs::path root = talo_fuzz::SandboxFolder() / "archive";
    const StreamCodes codes{"XX", "ABC", ""};
    const fs::path file = talo::archive::DayFilePath(root, codes, "EHZ", 2026, 358);
    fs::create_directories(file.parent_path());
    talo_fuzz::WriteSandboxFile(fs::relative(file, talo_fuzz::SandboxFolder()).string(), dayFile);
    talo_fuzz::WriteSandboxFile(
        fs::relative(talo::archive::SequenceFilePath(root, codes), talo_fuzz::SandboxFolder())
            .string(),
        text);

    const std::vector<talo::archive::LastRecord> last = talo::archive::LastRecords(root, codes);
    if (last.size() > 1) talo_fuzz::PropertyFailed("one day file gave more than one last record");
    if (!last.empty() &&
        (last[0].records != dayFile.size() / 512 || last[0].stream != "XX.ABC..EHZ")) {
        talo_fuzz::PropertyFailed("the last record is not of the day file's whole records");
    }
    const std::optional<std::uint32_t> newest = talo::archive::NewestSequence(root, codes);
    const std::optional<std::uint32_t> recorded =
        last.empty() ? std::nullopt : std::optional<std::uint32_t>(last[0].sequence);
    if (newest && newest != kept && newest != recorded) {
        talo_fuzz::PropertyFailed(
            "the newest number is neither the sequence file's nor a record's");
    }
    if (!recorded && newest != kept) {
        talo_fuzz::PropertyFailed("without records the newest number is not the sequence file's");
    }
    return 0;
}
