// talofile plot: draw the seismograms of event files as PNG, SVG or PDF.

#include "tools/talofile/Subcommands.h"

namespace talofile {

namespace {

int Run(Arguments&) {
    throw UsageError("plot is not built yet");
}

}  // namespace

const Subcommand kPlot = {"plot", "draw the seismograms of event files as PNG, SVG or PDF",
                          "Usage: talofile plot ...\n", Run};

}  // namespace talofile
