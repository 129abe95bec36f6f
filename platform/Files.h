#pragma once
// Files and paths with the rules of DOS.
//
// A DOS path ("C:\QUAKES\", "quakes\93086AZ.ABC") and a host path
// ("/var/lib/talo/x.opt") both work. Backslashes separate components; a drive
// letter stands for the host folder of TALO_DRIVE_<letter> (default: the current
// folder). Every existing component is found without regard to letter case; a
// component that does not exist yet keeps the case it was given, so new files
// are created as named. "LPT1:" (any case) is the printer. A path without a
// drive letter is relative to the current folder (the DOS current directory),
// and one starting with "\" starts there too: the current folder is the root
// of the default drive. ".." never climbs above a drive's folder.
//
// Every failure leaves through DosError with the number DOS would have given
// (53 file not found, 76 path not found, 75 access denied, 61 disk full, ...).
// Tests inject failures through SetFaultHook, the one seam all operations pass.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosError.h"
#include "platform/Printer.h"

namespace platform {

// Which host folder each drive letter stands for.
class DriveMap {
  public:
    // Every letter maps to `defaultFolder` unless set otherwise.
    explicit DriveMap(std::filesystem::path defaultFolder = std::filesystem::current_path());
    // Reads TALO_DRIVE_A .. TALO_DRIVE_Z; unset letters map to the current folder.
    static DriveMap FromEnvironment();
    void Set(char letter, std::filesystem::path folder);
    const std::filesystem::path& FolderOf(char letter) const;  // letter in either case

  private:
    std::vector<std::filesystem::path> folders_;  // 26 entries, A..Z
};

// DOS wildcard match of one name (no folders): "*" and "?" with the DOS rules
// for the base name and the extension, letter case ignored. "*" and "*.*" match
// every name; characters after a "*" in a part must still match ("*Z.ABC").
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Whether `name` has the form of the temporary file of an atomic write: a name,
// ".tmp-" and 6 letters or digits.
bool IsTemporaryFileName(std::string_view name);

// One entry found by a directory search.
struct FoundEntry {
    std::string name;  // as the file system stores it
    bool isDirectory = false;
};

// Kind of operation, for the fault hook.
enum class FileOperation { kOpenRead, kCreate, kWrite, kAppend, kRename, kDelete, kSearch };

// Returns an error number to make the operation fail, or nothing to let it run.
using FaultHook = std::function<std::optional<int>(FileOperation, const std::filesystem::path&)>;

// The error (75, as DOS gave for a folder) of a path that names a folder, a
// named pipe, a device or the like where a plain file is wanted. Kind() says
// which, in an operator's words: "a folder", "a named pipe", "a device", ...
class NotAFileError : public DosError {
  public:
    NotAFileError(std::string kind, const std::string& what)
        : DosError(dos_error::kPathFileAccessError, what), kind_(std::move(kind)) {}
    const std::string& Kind() const { return kind_; }

  private:
    std::string kind_;
};

// Reads a text file line by line. Lines end in CR LF (as DOS wrote them) or in
// LF; a last line without an end counts; a Ctrl-Z ends the text.
class TextReader {
  public:
    explicit TextReader(std::ifstream stream);
    // Reads the open plain file `fd` (owned from here on), at most `size` bytes:
    // the size it had when it was opened.
    TextReader(int fd, std::uintmax_t size);
    bool AtEnd();
    // Next line without its end; false at the end of the file.
    bool ReadLine(std::string& line);
    // The file's size in bytes when it was opened; 0 for a reader made from a stream.
    std::uintmax_t Size() const { return size_; }

  private:
    std::unique_ptr<std::streambuf> buffer_;
    std::unique_ptr<std::istream> stream_;
    std::uintmax_t size_ = 0;
    bool ended_ = false;
};

class Files {
  public:
    Files(DriveMap drives, Printer printer);

    // The host path a DOS or host path stands for (existing components found
    // without regard to case). Never fails; missing components are kept as given.
    std::filesystem::path Resolve(std::string_view path) const;
    static bool IsPrinter(std::string_view path);  // "LPT1:" or "LPT1" in any case

    // The readers open plain files only: a folder, a named pipe or a device
    // raises NotAFileError (75) at once, without waiting on a pipe. A link to a
    // plain file is read as that file.
    TextReader OpenText(std::string_view path) const;  // 53 when missing, 76 path missing
    std::vector<std::uint8_t> ReadWhole(std::string_view path) const;
    // The first `maxBytes` bytes of the file (all of it when shorter).
    std::vector<std::uint8_t> ReadAtMost(std::string_view path, std::size_t maxBytes) const;
    // Existence test by opening for reading: true when a plain file opens.
    bool CanOpen(std::string_view path) const noexcept;

    // Creates or replaces the file with exactly these bytes. The file is made
    // anew in its folder and renamed onto the name, so a symbolic link or a
    // second hard link at the name is replaced, never written through. A last
    // path component that is empty, "." or ".." raises 64 (bad file name).
    void WriteWhole(std::string_view path, std::span<const std::uint8_t> bytes) const;
    // As WriteWhole, and the file never stands half-written under its name:
    // the bytes go to a temporary file in the same folder (the name followed by
    // ".tmp-" and 6 letters or digits), are flushed to disk and renamed into
    // place; a failure removes the temporary file.
    void WriteWholeAtomic(std::string_view path, std::span<const std::uint8_t> bytes) const;
    // Appends one line (ended by CR LF) to a text file, creating it when missing;
    // "LPT1:" prints the line instead. The file is open only within the call.
    // A symbolic link at the name raises 75 (NotAFileError): nothing is created
    // or appended to through it. A named pipe that nobody reads raises 57.
    void AppendLine(std::string_view path, std::string_view line) const;

    // Removes the temporary files that an interrupted WriteWholeAtomic left in
    // the folder (plain files named as IsTemporaryFileName says); returns how
    // many. Best effort: a file that cannot be removed is left and not counted.
    int RemoveTemporaryFiles(std::string_view folderPath) const;

    // Deletes every plain file matching the wildcard path; returns how many.
    // No match raises 53.
    int DeleteMatching(std::string_view wildcardPath) const;

    // Find-first / find-next: the entries of the folder of `wildcardPath` whose
    // names match its last component, in a stable order (by name).
    // With includeDirectories false only plain files are found.
    class Search {
      public:
        std::optional<FoundEntry> Next();

      private:
        friend class Files;
        std::vector<FoundEntry> entries_;
        std::size_t next_ = 0;
    };
    Search FindFirst(std::string_view wildcardPath, bool includeDirectories) const;
    // The host paths of the plain files matching the wildcard path, by name;
    // when none matches, the one host path the text stands for (Resolve).
    std::vector<std::filesystem::path> HostPathsMatching(std::string_view wildcardPath) const;

    // The program is ending on a signal: the printer is waited for no more.
    void StopWaitingForPrinter() { printer_.StopWaiting(); }
    void SetFaultHook(FaultHook hook) { faultHook_ = std::move(hook); }

  private:
    void CheckFault(FileOperation operation, const std::filesystem::path& hostPath) const;
    // Resolve for an operation on one file: an empty name raises 64, then the fault check.
    std::filesystem::path ResolveFile(std::string_view path, FileOperation operation) const;
    // Resolve for a file to be made: its last component must be a name.
    std::filesystem::path ResolveNewFile(std::string_view path) const;
    // Writes `bytes` to a new file beside hostPath and renames it onto hostPath.
    void Replace(const std::filesystem::path& hostPath, std::span<const std::uint8_t> bytes,
                 bool flushToDisk) const;
    // The folder part of a wildcard path; empty text is the current folder.
    std::filesystem::path ResolveFolder(std::string_view folderText) const;

    DriveMap drives_;
    Printer printer_;
    FaultHook faultHook_;
};

}  // namespace platform
