#pragma once
// Notices: one-line reports of the station's background work (the archive,
// the live feed) for its operator, from any thread. They go to standard
// error, with the UTC time, as they come; while a backend holds the terminal
// for its screen they are kept (the newest kHeldNotices of them) and written
// when it lets go, so that no line lands in the middle of the screen.
//
// They are not the station's activity log: the log keeps the station's own
// lines, as ever.

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr std::size_t kHeldNotices = 1000;

// Writes (or keeps) one notice; thread-safe.
void Notice(std::string_view line);
// While held, notices are kept; releasing writes those kept, in order, and a
// line saying how many older ones were dropped if any were.
void HoldNotices();
void ReleaseNotices();

}  // namespace platform
