// talofile export: write event files as miniSEED, SAC or CSV.

#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

int Run(Arguments&) {
    throw UsageError("export is not built yet");
}

}  // namespace

const Subcommand kExport = {"export", "write event files as miniSEED, SAC or CSV",
                            "Usage: talofile export ...\n", Run};

}  // namespace talofile
