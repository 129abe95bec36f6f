#pragma once
// The renderings of talofile info, callable on their own (the fuzz target of
// the event-file reader renders what it reads).

#include <ostream>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"

namespace talofile {

// The header of `image` in words a person reads, and its problems, under the line `file`.
void PrintWords(std::ostream& out, const std::string& file, const eventformat::EventImage& image,
                const std::vector<std::string>& problems);
// The same as one JSON object.
std::string JsonOf(const std::string& file, const eventformat::EventImage& image,
                   const std::vector<std::string>& problems);

}  // namespace talofile
