/*
 * Turns one-line reports into standard-error lines and either writes them at once or keeps them in
 * a bounded queue while a hold is on. Notice formats the line first, then decides under the lock
 * shared with HoldNotices and ReleaseNotices, which guards the flag, the queue and the drop count.
 * SayOnStandardError bypasses that lock and the queue. The format depends on whether standard
 * error is the journal's stream, found by comparing its device and inode with JOURNAL_STREAM.
 */
#include "platform/Notices.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

struct NoticeState {
    std::mutex lock;
    bool held = false;
    std::deque<std::string> kept;
    std::size_t dropped = 0;
};

NoticeState& State() {
    // Built on the first call; the language makes that initialization thread-safe, so notices may
    // come from several threads at once.
    static NoticeState state;
    return state;
}

// Read once: standard error does not change its file while the program runs.
bool StandardErrorIsJournal() {
    static const bool journal = [] {
        struct stat status {};
        if (::fstat(STDERR_FILENO, &status) != 0) return false;
        return IsJournalStream(std::getenv("JOURNAL_STREAM"), status.st_dev, status.st_ino);
    }();
    return journal;
}

// sd-daemon's prefixes, as the journal reads them.
const char* JournalPrefix(Priority priority) {
    switch (priority) {
        case Priority::kError:
            return SD_ERR;
        case Priority::kWarning:
            return SD_WARNING;
        case Priority::kNotice:
            return SD_NOTICE;
        case Priority::kInfo:
            break;
    }
    return SD_INFO;
}

std::string Line(std::string_view line, Priority priority) {
    return StandardErrorLine(line, priority, StandardErrorIsJournal(), true);
}

void Write(const std::string& text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool IsJournalStream(const char* journalStream, dev_t device, ino_t inode) {
    if (journalStream == nullptr) return false;
    // "DEVICE:INODE" in decimal digits, as systemd writes it: no blank, no sign.
    const std::string_view text(journalStream);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    const auto number = [](std::string_view digits) -> std::optional<std::uintmax_t> {
        std::uintmax_t value = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value);
        // The whole piece must be digits that fit: "9:1234" gives 9 and 1234, while "9:12:4" fails
        // because the second piece, "12:4", stops at its colon. Empty and overflowing numbers are
        // refused too.
        if (digits.empty() || error != std::errc() || stop != end) return std::nullopt;
        return value;
    };
    const std::optional<std::uintmax_t> streamDevice = number(text.substr(0, colon));
    const std::optional<std::uintmax_t> streamInode = number(text.substr(colon + 1));
    return streamDevice && streamInode && *streamDevice == static_cast<std::uintmax_t>(device) &&
           *streamInode == static_cast<std::uintmax_t>(inode);
}

std::string StandardErrorLine(std::string_view line, Priority priority, bool journal,
                              bool stamped) {
    std::string text;
    if (journal) {
        text = JournalPrefix(priority);
    } else {
        text = "talo: ";
        if (stamped) {
            const std::time_t now = std::time(nullptr);
            std::tm utc{};
            // The reentrant form, as threads format their lines before taking the lock.
            gmtime_r(&now, &utc);
            // The stamp takes 21 characters and the terminating null, as in "2024-01-02T03:04:05Z
            // ".
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
            text += stamp;
        }
    }
    text += line;
    text += '\n';
    return text;
}

void Notice(std::string_view line, Priority priority) {
    NoticeState& state = State();
    // Stamped here, so a kept notice shows when it was raised, not when it was released.
    std::string text = Line(line, priority);
    const std::lock_guard<std::mutex> guard(state.lock);
    if (!state.held) {
        Write(text);
        return;
    }
    // With 1000 kept, the next notice pushes out the oldest and counts it.
    if (state.kept.size() == kHeldNotices) {
        state.kept.pop_front();
        ++state.dropped;
    }
    state.kept.push_back(std::move(text));
}

void HoldNotices() {
    NoticeState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.held = true;
}

void ReleaseNotices() {
    NoticeState& state = State();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.held = false;
    // Written before the kept lines, since the dropped ones were older. It uses Write because
    // Notice would lock the same non-recursive mutex again.
    if (state.dropped > 0) {
        Write(Line(std::to_string(state.dropped) +
                       " older notices were dropped while the screen held the terminal",
                   Priority::kWarning));
    }
    // The lock stays held throughout, so a new notice cannot get ahead of the kept ones.
    for (const std::string& text : state.kept) Write(text);
    state.kept.clear();
    state.dropped = 0;
}

void SayOnStandardError(std::string_view line, Priority priority) {
    Write(StandardErrorLine(line, priority, StandardErrorIsJournal(), false));
}

}  // namespace platform
