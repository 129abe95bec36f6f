#pragma once
// Many files at once: the operands, folders among them, as a list of files,
// and the progress of a batch on standard error.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace talofile {

// The files the operands name, in their order: a file as it is, a folder as
// the plain files in it and below it whose names end with one of
// `extensions` (any letter case; every file when empty), by name. An operand
// that does not exist is a FileError.
std::vector<std::filesystem::path> ExpandInputs(const std::vector<std::string>& operands,
                                                const std::vector<std::string>& extensions);

// Whether a name is an event file's by the station's naming (its extension is
// three letters, as "ABC" of 26-086-14-1-Z.ABC, and it is not one of the
// station's own files such as TALO.OPT, TALO.STA, TALO.LOG or $QUAKES.BAT).
bool LooksLikeEventFileName(const std::filesystem::path& path);

// The progress of a batch, on standard error when it is a terminal: after a
// moment, "talofile VERB: N of M files" on one line, rewritten as it goes,
// and the line cleared at the end.
class Progress {
  public:
    Progress(std::string verb, std::size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Done(std::size_t count);

  private:
    std::string verb_;
    std::size_t total_;
    bool shown_ = false;
    bool onTerminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastShown_;
};

}  // namespace talofile
