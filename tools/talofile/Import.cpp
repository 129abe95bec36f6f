// talofile import: turn a miniSEED recording into an event file.

#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

int Run(Arguments&) {
    throw UsageError("import is not built yet");
}

}  // namespace

const Subcommand kImport = {"import", "turn a miniSEED recording into an event file",
                            "Usage: talofile import ...\n", Run};

}  // namespace talofile
