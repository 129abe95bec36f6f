#pragma once
// Reading event files whole, as talofile and the web monitor read them, and
// the words a person reads for their headers.

#include <filesystem>
#include <string>

#include "common/eventformat/EventFormat.h"
#include "common/fileerror/FileError.h"

namespace eventexport {

// The event file at `path`: at most the prefix, the longest image and one
// byte more (so that bytes after the image are noticed). A FileError when it
// cannot be read, is no plain file, or is shorter than the 7-byte prefix.
eventformat::EventImage ReadEvent(const std::filesystem::path& path);

// A FileError unless the image is an event file that can be exported: the
// image mark, and a header (the first of Problems, when there are any that
// make its points unusable).
void RequireEventFile(const std::filesystem::path& path, const eventformat::EventImage& image);

// "Z" for an orientation code 90, "?" for one that is no letter.
std::string OrientationText(const eventformat::EventHeader& header);
// "2026-03-27"
std::string DateText(const eventformat::EventHeader& header);
// "14:37:00" of the start, and of the end.
std::string StartTimeText(const eventformat::EventHeader& header);
std::string EndTimeText(const eventformat::EventHeader& header);
// The seconds from the header's start time to its end time: whole seconds, an
// end earlier in the day than the start being on the day after.
int RecordingSeconds(const eventformat::EventHeader& header);

}  // namespace eventexport
