#pragma once
// The directory finder: the name of the first directory that a path (which may
// hold wildcards) names.

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace talo::startup {

// The name of the first directory entry matching `path`, or the empty text when
// the path names only plain files or nothing. A drive root has no entry, so it
// gives the empty text too.
std::string FindDirectory(const platform::Files& files, std::string_view path);

}  // namespace talo::startup
