#pragma once
// The subcommands of talofile, one file each.

#include "tools/talofile/Cli.h"

namespace talofile {

extern const Subcommand kInfo;        // Info.cpp
extern const Subcommand kExport;      // Export.cpp
extern const Subcommand kImport;      // Import.cpp
extern const Subcommand kPlot;        // Plot.cpp
extern const Subcommand kStationXml;  // StationXmlCommand.cpp

}  // namespace talofile
