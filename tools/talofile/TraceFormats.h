#pragma once
// The formats talofile export writes a trace in besides miniSEED
// (eventexport::EncodeMiniSeed): SAC and CSV.

#include <cstdint>
#include <string>
#include <vector>

#include "common/eventexport/ExportTrace.h"

namespace talofile {

// SAC binary, little-endian, header version 6: the samples as floats.
std::vector<std::uint8_t> EncodeSac(const eventexport::Trace& trace);
// A header line, then one line a sample: seconds from the start, the UTC
// time in ISO 8601, the counts.
std::string EncodeCsv(const eventexport::Trace& trace);

}  // namespace talofile
