#pragma once
// Notices: one-line reports of the station's background work (the archive,
// the live feed) for its operator, from any thread. They go to standard
// error, with the UTC time, as they come; while a backend holds the terminal
// for its screen they are kept (the newest kHeldNotices of them) and written
// when it lets go, so that no line lands in the middle of the screen.
//
// When standard error is the journal's stream (a systemd service), each line
// starts with its priority as sd-daemon writes it ("<4>" for a warning) and
// without the time, which the journal keeps itself; so `journalctl -p
// warning` finds the failures.
//
// They are not the station's activity log: the log keeps the station's own
// lines, as ever.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kHeldNotices = 1000;

// How much a line matters, by syslog's numbers, which the journal keeps.
enum class Priority : int { kError = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// Writes (or keeps) one notice; thread-safe. Failures are warnings or errors.
void Notice(std::string_view line, Priority priority = Priority::kInfo);
// While held, notices are kept; releasing writes those kept, in order, and a
// line saying how many older ones were dropped if any were.
void HoldNotices();
void ReleaseNotices();

// Writes "talo: " and the line to standard error at once, never held: the
// program's own last words (a refused setting, how it ended).
void SayOnStandardError(std::string_view line, Priority priority);

// Whether `journalStream` (JOURNAL_STREAM's "DEVICE:INODE", as systemd sets
// it) names the file of that device and inode; false for no value.
bool IsJournalStream(const char* journalStream, dev_t device, ino_t inode);
// The line as it goes to standard error: "<N>" and the line for the journal,
// else "talo: ", the UTC time (when `stamped`) and the line; ended by "\n".
std::string StandardErrorLine(std::string_view line, Priority priority, bool journal, bool stamped);

}  // namespace platform
