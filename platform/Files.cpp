// Files and paths with the rules of DOS, on the host's file system.
//
// Path choices: "X:" selects the folder of drive X (a path after it, with or
// without a leading backslash, starts at that folder, and ".." never climbs
// above it). A path starting with "/" is a host path. A path starting with "\"
// and no drive starts at the root of the default drive, which is the current
// folder. Any other path is relative to the current folder (the DOS current
// directory is the host's), and no drive map applies to it.

#include "platform/Files.h"

#include "platform/DosError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr int kDriveCount = 26;
constexpr mode_t kNewFileMode = 0666;  // the umask then applies, as for any new file
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 &&
           path[1] == ':';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

fs::path CurrentFolder() {
    std::error_code error;
    fs::path folder = fs::current_path(error);
    return error ? fs::path("/") : folder;
}

// Absolute and without a trailing separator, so that ".." can tell the drive root.
fs::path NormalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    absolute = absolute.lexically_normal();
    if (absolute.has_relative_path() && !absolute.has_filename()) {
        absolute = absolute.parent_path();
    }
    return absolute;
}

// The entry of `folder` named `component`: the exact name when it exists, else
// the first name (in sorted order) equal to it without regard to case, else
// `component` as given.
fs::path FindComponent(const fs::path& folder, const std::string& component) {
    std::error_code error;
    fs::path exact = folder / component;
    if (fs::exists(fs::symlink_status(exact, error))) {
        return exact;
    }
    std::optional<std::string> found;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (EqualsIgnoringCase(name, component) && (!found || name < *found)) {
            found = std::move(name);
        }
    }
    return folder / (found ? *found : component);
}

// A wildcard path cut before its last component ("C:\QUAKES\" and "*.ABC").
struct WildcardParts {
    std::string_view folder;
    std::string_view pattern;
};

WildcardParts SplitWildcardPath(std::string_view path) {
    const std::size_t cut = path.find_last_of("\\/");
    if (cut != std::string_view::npos) {
        return {path.substr(0, cut + 1), path.substr(cut + 1)};
    }
    if (HasDriveLetter(path)) {
        return {path.substr(0, 2), path.substr(2)};
    }
    return {{}, path};
}

// The entries of `folder` that match `pattern`, sorted by name; none when the
// folder cannot be listed.
std::vector<FoundEntry> ListMatching(const fs::path& folder, std::string_view pattern,
                                     bool includeDirectories) {
    std::vector<FoundEntry> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (!WildcardMatch(pattern, name)) {
            continue;
        }
        std::error_code statusError;
        const fs::file_status status = entry->status(statusError);  // follows links
        if (statusError) {
            continue;
        }
        if (fs::is_regular_file(status)) {
            found.push_back({std::move(name), false});
        } else if (includeDirectories && fs::is_directory(status)) {
            found.push_back({std::move(name), true});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    return found;
}

// Owns one host file descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes now; returns 0 or the errno of close (a full disk often shows only here).
    int Close() {
        const int result = ::close(std::exchange(fd_, -1));
        return result == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Writes all bytes; returns 0 or the errno of the failing write.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

std::string Quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

DosError PathNotFound(const fs::path& folder) {
    return DosError(dos_error::kPathNotFound, "Path not found: the folder " + Quoted(folder) +
                                                  " does not exist; create it or correct the path");
}

// The error for an open that failed with `hostErrno`.
DosError OpenFailure(const fs::path& hostPath, int hostErrno, const std::string& purpose) {
    if (hostErrno == ENOENT || hostErrno == ENOTDIR) {
        std::error_code error;
        const fs::path folder = hostPath.parent_path();
        if (hostErrno == ENOTDIR || !fs::is_directory(folder, error)) {
            return PathNotFound(folder);
        }
        return DosError(dos_error::kFileNotFound, "File not found: " + hostPath.string());
    }
    return DosErrorFromErrno(hostErrno, "Cannot open " + Quoted(hostPath) + " " + purpose);
}

// What a directory entry that is not a plain file is, in an operator's words.
std::string KindOfEntry(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a plain file";
}

NotAFileError NotAFile(const fs::path& hostPath, mode_t mode = S_IFDIR) {
    const std::string kind = KindOfEntry(mode);
    return NotAFileError(
        kind, "Path/File access error: " + Quoted(hostPath) + " is " + kind + ", not a file");
}

// Clears O_NONBLOCK again once a plain file is known to be open: a regular
// file ignores the flag, but what reads or writes it next need not know that.
void MakeBlocking(const Descriptor& file, const fs::path& hostPath) {
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw DosErrorFromErrno(errno, "Cannot examine " + Quoted(hostPath));
    }
}

// The plain file open at `file`, or the NotAFileError for what it is.
void RequirePlainFile(const Descriptor& file, const fs::path& hostPath) {
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw DosErrorFromErrno(errno, "Cannot examine " + Quoted(hostPath));
    }
    if (!S_ISREG(info.st_mode)) {
        throw NotAFile(hostPath, info.st_mode);
    }
}

// Opens a plain file for reading; raises 53, 76, 75 (also for a folder, a
// named pipe or a device: O_NONBLOCK keeps the open of a pipe without a writer
// from waiting for one), ...
Descriptor OpenForReading(const fs::path& hostPath) {
    Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.Get() < 0) {
        throw OpenFailure(hostPath, errno, "for reading");
    }
    RequirePlainFile(file, hostPath);
    MakeBlocking(file, hostPath);
    return file;
}

void WriteAndClose(Descriptor& file, std::span<const std::uint8_t> bytes,
                   const fs::path& hostPath) {
    if (const int error = WriteAll(file.Get(), bytes.data(), bytes.size()); error != 0) {
        throw DosErrorFromErrno(error, "Cannot write " + Quoted(hostPath));
    }
    if (const int error = file.Close(); error != 0) {
        throw DosErrorFromErrno(error, "Cannot finish writing " + Quoted(hostPath));
    }
}

// A temporary file beside the file it will replace, removed unless Commit()ed.
// The generator of temporary names, seeded once for the run: the names need
// only differ, and O_EXCL keeps each one from meeting a file already there.
std::mt19937& TemporaryNameRandom() {
    static std::mt19937 random(std::random_device{}());
    return random;
}

class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& target) : file_(-1) {
        // Created exclusively under a random name (as mkstemp does) but with the
        // ordinary mode, so the umask applies and the replaced file is not 0600.
        // O_EXCL never follows a link: a link at the chosen name is a name in use.
        constexpr int kAttempts = 100;
        std::mt19937& random = TemporaryNameRandom();
        std::uniform_int_distribution<std::size_t> pick(0, kTemporaryLetters.size() - 1);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = target.filename().string() + std::string(kTemporaryMark);
            for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) {
                name += kTemporaryLetters[pick(random)];
            }
            path_ = target.parent_path() / name;
            const int fd =
                ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
            if (fd >= 0) {
                file_ = Descriptor(fd);
                return;
            }
            if (errno != EEXIST) {
                throw OpenFailure(path_, errno, "to write a new version of " + Quoted(target));
            }
        }
        throw DosError(dos_error::kDeviceIoError,
                       "Cannot create a temporary file beside " + Quoted(target));
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!committed_) {
            if (file_.Get() >= 0) {
                file_.Close();
            }
            ::unlink(path_.c_str());
        }
    }
    Descriptor& File() { return file_; }
    const fs::path& Path() const { return path_; }
    void Commit() { committed_ = true; }

  private:
    fs::path path_;
    Descriptor file_;
    bool committed_ = false;
};

void SyncFolder(const fs::path& folder) {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0) {
        throw DosErrorFromErrno(errno, "Cannot open the folder " + Quoted(folder));
    }
    // EINVAL: the file system keeps no separate folder data to flush.
    if (::fsync(directory.Get()) != 0 && errno != EINVAL) {
        throw DosErrorFromErrno(errno, "Cannot flush the folder " + Quoted(folder));
    }
}

}  // namespace

bool IsTemporaryFileName(std::string_view name) {
    if (name.size() <= kTemporaryMark.size() + kTemporarySuffixLength) return false;
    const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
    const std::string_view mark = name.substr(
        name.size() - kTemporarySuffixLength - kTemporaryMark.size(), kTemporaryMark.size());
    return mark == kTemporaryMark && std::all_of(suffix.begin(), suffix.end(), [](char c) {
               return kTemporaryLetters.find(c) != std::string_view::npos;
           });
}

// ---------------------------------------------------------------- DriveMap

DriveMap::DriveMap(fs::path defaultFolder) : folders_(kDriveCount, NormalFolder(defaultFolder)) {}

DriveMap DriveMap::FromEnvironment() {
    DriveMap drives;
    std::string name = "TALO_DRIVE_X";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        name.back() = letter;
        const char* folder = std::getenv(name.c_str());
        if (folder != nullptr && *folder != '\0') {
            drives.Set(letter, folder);
        }
    }
    return drives;
}

void DriveMap::Set(char letter, fs::path folder) {
    if (std::isalpha(static_cast<unsigned char>(letter)) == 0) {
        throw std::invalid_argument(std::string("DriveMap: not a drive letter: ") + letter);
    }
    folders_[std::toupper(static_cast<unsigned char>(letter)) - 'A'] = NormalFolder(folder);
}

const fs::path& DriveMap::FolderOf(char letter) const {
    if (std::isalpha(static_cast<unsigned char>(letter)) == 0) {
        throw std::invalid_argument(std::string("DriveMap: not a drive letter: ") + letter);
    }
    return folders_[std::toupper(static_cast<unsigned char>(letter)) - 'A'];
}

// ---------------------------------------------------------------- TextReader

namespace {

// Reads an open file descriptor through a small buffer, never more than a
// given number of bytes in all.
class DescriptorBuffer : public std::streambuf {
  public:
    DescriptorBuffer(Descriptor file, std::uintmax_t limit)
        : file_(std::move(file)), remaining_(limit) {}

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uintmax_t>(buffer_.size(), remaining_));
        if (wanted == 0) return traits_type::eof();
        ssize_t count = 0;
        do {
            count = ::read(file_.Get(), buffer_.data(), wanted);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) return traits_type::eof();  // a failing read ends the text
        remaining_ -= static_cast<std::uintmax_t>(count);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
        return traits_type::to_int_type(*gptr());
    }

  private:
    Descriptor file_;
    std::uintmax_t remaining_;
    std::array<char, 8192> buffer_{};
};

}  // namespace

TextReader::TextReader(std::ifstream stream)
    : stream_(std::make_unique<std::ifstream>(std::move(stream))) {}

TextReader::TextReader(int fd, std::uintmax_t size)
    : buffer_(std::make_unique<DescriptorBuffer>(Descriptor(fd), size)),
      stream_(std::make_unique<std::istream>(buffer_.get())),
      size_(size) {}

bool TextReader::AtEnd() {
    if (ended_) {
        return true;
    }
    const int next = stream_->peek();
    return next == std::istream::traits_type::eof() || next == kCtrlZ;
}

bool TextReader::ReadLine(std::string& line) {
    line.clear();
    if (ended_ || !std::getline(*stream_, line)) {
        line.clear();
        return false;
    }
    if (const std::size_t stop = line.find(kCtrlZ); stop != std::string::npos) {
        ended_ = true;
        line.resize(stop);
        if (stop == 0) {
            return false;
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// ---------------------------------------------------------------- Files

Files::Files(DriveMap drives, Printer printer)
    : drives_(std::move(drives)), printer_(std::move(printer)) {}

fs::path Files::Resolve(std::string_view path) const {
    fs::path current;
    fs::path floor;  // ".." stops here: the root of the drive or of the host
    std::string_view rest = path;
    if (HasDriveLetter(path)) {
        current = drives_.FolderOf(path[0]);
        floor = current;
        rest.remove_prefix(2);
    } else if (!path.empty() && path[0] == '/') {
        current = "/";
        floor = current;
    } else if (!path.empty() && path[0] == '\\') {
        current = CurrentFolder();  // the root of the default drive
        floor = current;
    } else {
        current = CurrentFolder();
        floor = current.root_path();
    }

    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        const std::string_view component = rest.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (current != floor) {
                current = current.parent_path();
            }
            continue;
        }
        current = FindComponent(current, std::string(component));
    }
    if (!rest.empty() && IsSeparator(rest.back())) {
        current /= "";  // keeps the trailing separator: the path names a folder
    }
    return current;
}

bool Files::IsPrinter(std::string_view path) {
    return EqualsIgnoringCase(path, "LPT1:") || EqualsIgnoringCase(path, "LPT1");
}

fs::path Files::ResolveFile(std::string_view path, FileOperation operation) const {
    if (path.empty()) {
        throw DosError(dos_error::kBadFileName, "Bad file name: the file name is empty");
    }
    fs::path hostPath = Resolve(path);
    CheckFault(operation, hostPath);
    return hostPath;
}

fs::path Files::ResolveFolder(std::string_view folderText) const {
    return folderText.empty() ? CurrentFolder() : Resolve(folderText);
}

TextReader Files::OpenText(std::string_view path) const {
    const fs::path hostPath = ResolveFile(path, FileOperation::kOpenRead);
    // The host's own open tells the reasons apart (missing file, folder, access).
    Descriptor file = OpenForReading(hostPath);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw DosErrorFromErrno(errno, "Cannot examine " + Quoted(hostPath));
    }
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    return TextReader(file.Release(), size);
}

std::vector<std::uint8_t> Files::ReadWhole(std::string_view path) const {
    return ReadAtMost(path, std::numeric_limits<std::size_t>::max());
}

std::vector<std::uint8_t> Files::ReadAtMost(std::string_view path, std::size_t maxBytes) const {
    const fs::path hostPath = ResolveFile(path, FileOperation::kOpenRead);
    Descriptor file = OpenForReading(hostPath);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> block{};
    while (bytes.size() < maxBytes) {
        const std::size_t wanted = std::min(block.size(), maxBytes - bytes.size());
        const ssize_t count = ::read(file.Get(), block.data(), wanted);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DosErrorFromErrno(errno, "Cannot read " + Quoted(hostPath));
        }
        if (count == 0) {
            break;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + count);
    }
    return bytes;
}

bool Files::CanOpen(std::string_view path) const noexcept {
    try {
        if (path.empty()) {
            return false;
        }
        const fs::path hostPath = Resolve(path);
        CheckFault(FileOperation::kOpenRead, hostPath);
        // O_NONBLOCK: a named pipe at the name answers at once instead of waiting.
        Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        struct stat info {};
        return file.Get() >= 0 && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode);
    } catch (...) {
        return false;
    }
}

fs::path Files::ResolveNewFile(std::string_view path) const {
    // The last component must name a file of its own: "." or ".." would
    // resolve to a folder, and the temporary file would land beside that folder.
    const std::size_t cut = path.find_last_of("\\/:");
    const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    if (last.empty() || last == "." || last == "..") {
        CheckFault(FileOperation::kCreate, Resolve(path));
        throw DosError(dos_error::kBadFileName,
                       "Bad file name: " + Quoted(fs::path(std::string(path))) +
                           " does not end in a file name");
    }
    const fs::path hostPath = ResolveFile(path, FileOperation::kCreate);
    if (!hostPath.has_filename()) {
        throw NotAFile(hostPath);
    }
    return hostPath;
}

void Files::Replace(const fs::path& hostPath, std::span<const std::uint8_t> bytes,
                    bool flushToDisk) const {
    TemporaryFile temporary(hostPath);
    CheckFault(FileOperation::kWrite, hostPath);
    Descriptor& file = temporary.File();
    if (const int error = WriteAll(file.Get(), bytes.data(), bytes.size()); error != 0) {
        throw DosErrorFromErrno(error, "Cannot write " + Quoted(temporary.Path()));
    }
    if (flushToDisk && ::fsync(file.Get()) != 0) {
        throw DosErrorFromErrno(errno, "Cannot flush " + Quoted(temporary.Path()) + " to disk");
    }
    if (const int error = file.Close(); error != 0) {
        throw DosErrorFromErrno(error, "Cannot finish writing " + Quoted(temporary.Path()));
    }
    CheckFault(FileOperation::kRename, hostPath);
    // rename replaces the name itself: a link there goes, its target stays.
    if (::rename(temporary.Path().c_str(), hostPath.c_str()) != 0) {
        throw DosErrorFromErrno(
            errno, "Cannot put " + Quoted(temporary.Path()) + " in place of " + Quoted(hostPath));
    }
    temporary.Commit();
    if (flushToDisk) {
        SyncFolder(hostPath.parent_path());
    }
}

void Files::WriteWhole(std::string_view path, std::span<const std::uint8_t> bytes) const {
    Replace(ResolveNewFile(path), bytes, false);
}

void Files::WriteWholeAtomic(std::string_view path, std::span<const std::uint8_t> bytes) const {
    Replace(ResolveNewFile(path), bytes, true);
}

void Files::AppendLine(std::string_view path, std::string_view line) const {
    if (IsPrinter(path)) {
        CheckFault(FileOperation::kAppend, fs::path(path));
        printer_.PrintLine(line);
        return;
    }
    const fs::path hostPath = ResolveFile(path, FileOperation::kAppend);
    // O_NOFOLLOW: a link at the name is refused (ELOOP), so that no other file
    // is created or grown through it. A device or a named pipe that the
    // operator names itself (/dev/null) is written as before; O_NONBLOCK
    // refuses a pipe that nobody reads (ENXIO) instead of holding the station.
    Descriptor file(::open(hostPath.c_str(),
                           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                           kNewFileMode));
    if (file.Get() < 0) {
        if (errno == ELOOP) {
            throw NotAFile(hostPath, S_IFLNK);
        }
        throw OpenFailure(hostPath, errno, "for appending");
    }
    MakeBlocking(file, hostPath);
    std::string record(line);
    record += "\r\n";
    WriteAndClose(file,
                  std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
                  hostPath);
}

int Files::RemoveTemporaryFiles(std::string_view folderPath) const {
    // Not passed through the fault hook: injected faults aim at the station's
    // own operations, and this tidying must not take the first of them.
    const fs::path folder = ResolveFolder(folderPath);
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code statusError;
        // symlink_status: a link of that name is no file the station made.
        if (!IsTemporaryFileName(name) ||
            !fs::is_regular_file(entry->symlink_status(statusError)) || statusError) {
            continue;
        }
        if (::unlink(entry->path().c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}

int Files::DeleteMatching(std::string_view wildcardPath) const {
    const WildcardParts parts = SplitWildcardPath(wildcardPath);
    const fs::path folder = ResolveFolder(parts.folder);
    CheckFault(FileOperation::kDelete, folder / parts.pattern);
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw PathNotFound(folder);
    }
    const std::vector<FoundEntry> found = ListMatching(folder, parts.pattern, false);
    if (found.empty()) {
        throw DosError(dos_error::kFileNotFound,
                       "File not found: no file matches " + Quoted(folder / parts.pattern));
    }
    for (const FoundEntry& entry : found) {
        const fs::path hostPath = folder / entry.name;
        if (::unlink(hostPath.c_str()) != 0) {
            throw DosErrorFromErrno(errno, "Cannot delete " + Quoted(hostPath));
        }
    }
    return static_cast<int>(found.size());
}

std::optional<FoundEntry> Files::Search::Next() {
    if (next_ >= entries_.size()) {
        return std::nullopt;
    }
    return entries_[next_++];
}

Files::Search Files::FindFirst(std::string_view wildcardPath, bool includeDirectories) const {
    const WildcardParts parts = SplitWildcardPath(wildcardPath);
    const fs::path folder = ResolveFolder(parts.folder);
    CheckFault(FileOperation::kSearch, folder / parts.pattern);
    Search search;
    if (!parts.pattern.empty()) {
        search.entries_ = ListMatching(folder, parts.pattern, includeDirectories);
    }
    return search;
}

std::vector<fs::path> Files::HostPathsMatching(std::string_view wildcardPath) const {
    const WildcardParts parts = SplitWildcardPath(wildcardPath);
    std::vector<fs::path> paths;
    if (!parts.pattern.empty()) {
        const fs::path folder = ResolveFolder(parts.folder);
        for (const FoundEntry& entry : ListMatching(folder, parts.pattern, false)) {
            paths.push_back(folder / entry.name);
        }
    }
    if (paths.empty()) paths.push_back(Resolve(wildcardPath));
    return paths;
}

void Files::CheckFault(FileOperation operation, const fs::path& hostPath) const {
    if (!faultHook_) {
        return;
    }
    if (const std::optional<int> number = faultHook_(operation, hostPath)) {
        throw DosError(*number,
                       "Injected fault " + std::to_string(*number) + " on " + Quoted(hostPath));
    }
}

}  // namespace platform
