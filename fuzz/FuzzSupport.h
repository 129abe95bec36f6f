#pragma once
// What every fuzz target shares: a sandbox folder made once per process, files
// that cannot reach the host outside it, a headless machine over them, and a
// console that answers from a list.
//
// The process works inside the sandbox (it is the current folder, and every
// drive letter stands for it); the fault hook refuses any operation on a host
// path outside it, so that a fuzzed "/etc/..." or "C:\..\.." is an error of the
// station, never a read or write of the host. A name may still be looked up
// (resolving a path finds existing components), but nothing outside the
// sandbox is opened, created, renamed, deleted or listed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/KeyScript.h"
#include "platform/LineInput.h"
#include "platform/Machine.h"

namespace talo_fuzz {

// The sandbox folder: made on first use, removed when the process exits.
const std::filesystem::path& SandboxFolder();

// Makes the sandbox the current folder. Called from LLVMFuzzerInitialize;
// libFuzzer must then be given absolute corpus and artifact paths.
void EnterSandbox();

// Files whose every drive letter and printer stay inside the sandbox.
platform::Files SandboxFiles();

// Writes `bytes` to `name` inside the sandbox (replacing it).
void WriteSandboxFile(std::string_view name, std::string_view bytes);
// Removes every file of the sandbox (not the sandbox itself).
void ClearSandbox();

// A headless machine on a virtual clock (2026-03-27 14:37:00) whose keyboard
// plays `script`, with SandboxFiles.
std::unique_ptr<platform::Machine> HeadlessMachine(std::vector<platform::KeyScriptItem> script);

// A console whose answers come from a list; when the list is used up the
// program ends as a headless run with nothing left to read does.
class ListConsole : public platform::Console {
  public:
    explicit ListConsole(std::deque<std::string> answers) : answers_(std::move(answers)) {}
    void Print(std::string_view text) override;
    void NewLine() override;
    std::string ReadLine() override;

    std::size_t shownCharacters = 0;  // what was printed, counted only

  private:
    std::deque<std::string> answers_;
};

// The lines of a text (split at LF, a CR before it dropped).
std::vector<std::string> SplitLines(std::string_view text);

// The fuzzer's bytes as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the process with a message when a property of the code does not hold:
// libFuzzer keeps the input as a crash.
[[noreturn]] void PropertyFailed(std::string_view what);

}  // namespace talo_fuzz
