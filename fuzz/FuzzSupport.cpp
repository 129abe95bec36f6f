/*
 * Confines the code under test to one temporary folder and feeds it prepared input. SandboxFolder
 * makes the folder on first call, and the file, printer and machine helpers build their paths from
 * it. HeadlessMachine gets its files from SandboxFiles, so its file operations meet the same fault
 * hook.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/Clock.h"
#include "platform/DosError.h"
#include "platform/HeadlessBackend.h"
#include "platform/ProgramEnd.h"

namespace talo_fuzz {

namespace fs = std::filesystem;

namespace {

fs::path MakeSandbox() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "talo-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("talo fuzz: cannot make the sandbox folder");
        std::abort();
    }
    // Links in the temporary path are resolved here because InsideSandbox compares path text only.
    return fs::canonical(pattern);
}

void RemoveSandbox() {
    std::error_code ignored;
    fs::remove_all(SandboxFolder(), ignored);
}

bool InsideSandbox(const fs::path& hostPath) {
    // With the sandbox at /tmp/s, /tmp/s/a gives "a" and passes, while /tmp/s/../x normalizes to
    // /tmp/x, gives "../x" and is refused. A relative host path gives an empty result and is
    // refused too.
    const fs::path relative = hostPath.lexically_normal().lexically_relative(SandboxFolder());
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

const fs::path& SandboxFolder() {
    static const fs::path folder = [] {
        fs::path made = MakeSandbox();
        std::atexit(RemoveSandbox);
        return made;
    }();
    return folder;
}

void EnterSandbox() {
    fs::current_path(SandboxFolder());
}

platform::Files SandboxFiles() {
    platform::DriveMap drives(SandboxFolder());
    platform::Files files(drives, platform::Printer((SandboxFolder() / "LPT1.TXT").string()));
    files.SetFaultHook([](platform::FileOperation, const fs::path& hostPath) -> std::optional<int> {
        if (InsideSandbox(hostPath)) return std::nullopt;
        return platform::dos_error::kPathNotFound;
    });
    return files;
}

void WriteSandboxFile(std::string_view name, std::string_view bytes) {
    std::ofstream out(SandboxFolder() / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers it.
    if (!out) PropertyFailed("cannot write a file in the sandbox");
}

void ClearSandbox() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(SandboxFolder(), ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
}

std::unique_ptr<platform::Machine> HeadlessMachine(std::vector<platform::KeyScriptItem> script) {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    // The same instant as the virtual clock below; change both together.
    settings.clock = "2026-03-27T14:37:00";
    settings.lpt1 = (SandboxFolder() / "LPT1.TXT").string();
    return std::make_unique<platform::Machine>(
        settings, std::make_unique<platform::HeadlessBackend>(std::move(script)),
        platform::Clock::Virtual({2026, 3, 27, 14, 37, 0}), SandboxFiles());
}

void ListConsole::Print(std::string_view text) {
    shownCharacters += text.size();
}

void ListConsole::NewLine() {
    ++shownCharacters;
}

std::string ListConsole::ReadLine() {
    // Must leave by exception, since front() on an empty deque is undefined.
    if (answers_.empty()) platform::EndProgram(platform::kExitNoInput);
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final LF adds none.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

void PropertyFailed(std::string_view what) {
    // The explicit length is needed because a string_view may lack a terminating NUL.
    std::fprintf(stderr, "talo fuzz: property failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

}  // namespace talo_fuzz
