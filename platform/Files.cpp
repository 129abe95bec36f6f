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
#include <random>
#include <stdexcept>
#include <utility>

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr int kDriveCount = 26;
constexpr mode_t kNewFileMode = 0666;  // the umask then applies, as for any new file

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

DosError NotAFile(const fs::path& hostPath) {
    return DosError(dos_error::kPathFileAccessError,
                    "Path/File access error: " + Quoted(hostPath) + " is a folder, not a file");
}

// Opens a regular file for reading; raises 53, 76, 75 (also for a folder), ...
Descriptor OpenForReading(const fs::path& hostPath) {
    Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        throw OpenFailure(hostPath, errno, "for reading");
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw DosErrorFromErrno(errno, "Cannot examine " + Quoted(hostPath));
    }
    if (S_ISDIR(info.st_mode)) {
        throw NotAFile(hostPath);
    }
    return file;
}

Descriptor OpenForWriting(const fs::path& hostPath, int flags, const std::string& purpose) {
    Descriptor file(::open(hostPath.c_str(), flags | O_WRONLY | O_CLOEXEC, kNewFileMode));
    if (file.Get() < 0) {
        throw OpenFailure(hostPath, errno, purpose);
    }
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
class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& target) : file_(-1) {
        // Created exclusively under a random name (as mkstemp does) but with the
        // ordinary mode, so the umask applies and the replaced file is not 0600.
        static constexpr std::string_view kLetters =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        constexpr int kAttempts = 100;
        constexpr int kSuffixLength = 6;
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            std::string name = target.filename().string() + ".tmp-";
            for (int i = 0; i < kSuffixLength; ++i) {
                name += kLetters[pick(random)];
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

TextReader::TextReader(std::ifstream stream) : stream_(std::move(stream)) {}

bool TextReader::AtEnd() {
    if (ended_) {
        return true;
    }
    const int next = stream_.peek();
    return next == std::ifstream::traits_type::eof() || next == kCtrlZ;
}

bool TextReader::ReadLine(std::string& line) {
    line.clear();
    if (ended_ || !std::getline(stream_, line)) {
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
    OpenForReading(hostPath);
    std::ifstream stream(hostPath, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        throw OpenFailure(hostPath, errno, "for reading");
    }
    return TextReader(std::move(stream));
}

std::vector<std::uint8_t> Files::ReadWhole(std::string_view path) const {
    const fs::path hostPath = ResolveFile(path, FileOperation::kOpenRead);
    Descriptor file = OpenForReading(hostPath);
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> block{};
    for (;;) {
        const ssize_t count = ::read(file.Get(), block.data(), block.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw DosErrorFromErrno(errno, "Cannot read " + Quoted(hostPath));
        }
        if (count == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), block.begin(), block.begin() + count);
    }
}

bool Files::CanOpen(std::string_view path) const noexcept {
    try {
        if (path.empty()) {
            return false;
        }
        const fs::path hostPath = Resolve(path);
        CheckFault(FileOperation::kOpenRead, hostPath);
        Descriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        return file.Get() >= 0 && ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode);
    } catch (...) {
        return false;
    }
}

void Files::WriteWhole(std::string_view path, std::span<const std::uint8_t> bytes) const {
    const fs::path hostPath = ResolveFile(path, FileOperation::kCreate);
    Descriptor file = OpenForWriting(hostPath, O_CREAT | O_TRUNC, "for writing");
    CheckFault(FileOperation::kWrite, hostPath);
    WriteAndClose(file, bytes, hostPath);
}

void Files::WriteWholeAtomic(std::string_view path, std::span<const std::uint8_t> bytes) const {
    const fs::path hostPath = ResolveFile(path, FileOperation::kCreate);
    if (!hostPath.has_filename()) {
        throw NotAFile(hostPath);
    }
    TemporaryFile temporary(hostPath);
    CheckFault(FileOperation::kWrite, hostPath);
    Descriptor& file = temporary.File();
    if (const int error = WriteAll(file.Get(), bytes.data(), bytes.size()); error != 0) {
        throw DosErrorFromErrno(error, "Cannot write " + Quoted(temporary.Path()));
    }
    if (::fsync(file.Get()) != 0) {
        throw DosErrorFromErrno(errno, "Cannot flush " + Quoted(temporary.Path()) + " to disk");
    }
    if (const int error = file.Close(); error != 0) {
        throw DosErrorFromErrno(error, "Cannot finish writing " + Quoted(temporary.Path()));
    }
    CheckFault(FileOperation::kRename, hostPath);
    if (::rename(temporary.Path().c_str(), hostPath.c_str()) != 0) {
        throw DosErrorFromErrno(
            errno, "Cannot put " + Quoted(temporary.Path()) + " in place of " + Quoted(hostPath));
    }
    temporary.Commit();
    SyncFolder(hostPath.parent_path());
}

void Files::AppendLine(std::string_view path, std::string_view line) const {
    if (IsPrinter(path)) {
        CheckFault(FileOperation::kAppend, fs::path(path));
        printer_.PrintLine(line);
        return;
    }
    const fs::path hostPath = ResolveFile(path, FileOperation::kAppend);
    Descriptor file = OpenForWriting(hostPath, O_CREAT | O_APPEND, "for appending");
    std::string record(line);
    record += "\r\n";
    WriteAndClose(file,
                  std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
                  hostPath);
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
