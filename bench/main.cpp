// Runs every benchmark, then prints the benchmark table (docs/PERFORMANCE.md
// keeps the latest). Google Benchmark's own flags work as usual, for example
// --benchmark_filter=Loop to run some of them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "BenchTable.h"

namespace {

// Each goal the project keeps, with the benchmark that measures it.
const std::vector<bench::TableRow> kRows = {
    {"Acquisition loop, 3 seismometers, text mode, unpaced", "BM_AcquisitionLoop", "Mpoints/s",
     "M points/s", nullptr, nullptr, 20, false, ">= 20 M points/s"},
    {"Acquisition loop against the minimal loop (walk, stores, counts)", "BM_AcquisitionLoop",
     "Mpoints/s", "M points/s", "BM_MinimalLoop", "Mpoints/s", 0.5, false,
     ">= 0.5 of the minimal loop"},
    {"Acquisition loop with the sampler owning the schedule, against the same loop taking each "
     "point straight from its source (no backlog, nothing taken while a handler holds it)",
     "BM_AcquisitionLoop", "Mpoints/s", "M points/s", "BM_AcquisitionLoop", "straight_Mpoints/s",
     0.9, false, ">= 0.9 of the straight loop"},
    {"Acquisition loop with a station-events subscriber taking every point on its own thread "
     "(waking every millisecond)",
     "BM_AcquisitionLoop", "subscribed_Mpoints/s", "M points/s", "BM_AcquisitionLoop", "Mpoints/s",
     0.9, false, ">= 0.9 of the loop without one"},
    {"Acquisition loop on a virtual clock at 1 M conversions/s with the record feed and the "
     "archive's day files on",
     "BM_AcquisitionLoopFeeds", "archived_Mpoints/s", "M points/s", "BM_AcquisitionLoopFeeds",
     "off_Mpoints/s", 0.9, false, ">= 0.9 of the same loop with them off"},
    {"Acquisition loop on a virtual clock at 1 M conversions/s with the archive and the SeedLink "
     "server on, no client",
     "BM_AcquisitionLoopFeeds", "served_Mpoints/s", "M points/s", "BM_AcquisitionLoopFeeds",
     "off_Mpoints/s", 0.9, false, ">= 0.9 of the same loop with them off"},
    {"Acquisition loop on a virtual clock at 1 M conversions/s with the archive and the SeedLink "
     "server on, ten clients on loopback taking every record",
     "BM_AcquisitionLoopFeeds", "served10_Mpoints/s", "M points/s", "BM_AcquisitionLoopFeeds",
     "off_Mpoints/s", 0.9, false, ">= 0.9 of the same loop with them off"},
    {"Acquisition loop on a virtual clock at 1 M conversions/s with the recursive STA/LTA "
     "trigger and its band-pass (order 4) on the monitored seismometer, against the same loop "
     "with the count trigger",
     "BM_AcquisitionLoopTrigger", "recursive_Mpoints/s", "M points/s", "BM_AcquisitionLoopTrigger",
     "Mpoints/s", 0.9, false, ">= 0.9 of the count-trigger loop"},
    {"Acquisition loop on a virtual clock at 1 M conversions/s with the classic STA/LTA trigger "
     "and its band-pass (order 4) on the monitored seismometer, against the same loop with the "
     "count trigger",
     "BM_AcquisitionLoopTrigger", "classic_Mpoints/s", "M points/s", "BM_AcquisitionLoopTrigger",
     "Mpoints/s", 0.9, false, ">= 0.9 of the count-trigger loop"},
    {"Acquisition loop with the trace plotter, graphics mode, unpaced", "BM_AcquisitionLoop",
     "plotting_Mpoints/s", "M points/s", "BM_AcquisitionLoop", "Mpoints/s", 0.8, false,
     ">= 0.8 of the text-mode loop"},
    {"Conversions through the DAS-16 driver, the bus and the simulated board, unpaced",
     "BM_Das16Conversions", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions through the DAS-4 driver, the bus and the simulated board, unpaced",
     "BM_Das4Conversions", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions through the DACA support routine and the simulated DAAC device",
     "BM_DacaConversions", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 0 (8-bit) through its routine, the bus and the board",
     "BM_PortConversions/type:0", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 3 (COLLECT, printer port) through its routine, the bus and the board",
     "BM_PortConversions/type:3", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 4 (sign-magnitude) through its routine, the bus and the board",
     "BM_PortConversions/type:4", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 5 (14-bit multiplexed) through its routine, the bus and the board",
     "BM_PortConversions/type:5", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 7 (12-bit multiplexed) through its routine, the bus and the board",
     "BM_PortConversions/type:7", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 8 (left-justified, calibrated delay) through its routine, the bus and "
     "the board",
     "BM_PortConversions/type:8", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Conversions of type 9 (AD110) through its routine, the bus and the board",
     "BM_PortConversions/type:9", "Mconversions/s", "M conversions/s", nullptr, nullptr, 10, false,
     ">= 10 M conversions/s"},
    {"Station paced at 100 conversions/s, real clock, headless", "BM_PacedStationCpu/rate:100",
     "cpu_percent", "% of one core", nullptr, nullptr, 1, true, "< 1% of one core"},
    {"Station paced at 100 conversions/s, real clock, headless, against a bare paced loop at "
     "the same rate over the same seconds (it only sleeps to each conversion's time)",
     "BM_PacedStationCpu/rate:100", "cpu_percent", "% of one core", "BM_PacedStationCpu/rate:100",
     "bare_cpu_percent", 1.5, true, "<= 1.5 times the bare loop's"},
    {"Station paced at 1000 conversions/s, real clock, headless, against a bare paced loop at "
     "the same rate over the same seconds",
     "BM_PacedStationCpu/rate:1000", "cpu_percent", "% of one core", "BM_PacedStationCpu/rate:1000",
     "bare_cpu_percent", 1.5, true, "<= 1.5 times the bare loop's"},
    {"Station paced at 100 conversions/s, real clock, headless, with the continuous archive",
     "BM_PacedStationArchivedCpu", "cpu_percent", "% of one core", nullptr, nullptr, 1, true,
     "< 1% of one core"},
    {"The sampler's own thread (as on the machine's ports) on a simulated DAS-16 of three "
     "seismometers at 1000 conversions/s each, real clock, a busy thread on every core: its "
     "latest point after its scheduled time",
     "BM_OwnThreadTiming", "latest_ms", "ms", nullptr, nullptr, 1, true, "<= 1 ms"},
    {"The same run: points more than 1 ms late (or the schedule started anew)",
     "BM_OwnThreadTiming", "over_1ms", "points", nullptr, nullptr, 0, true, "none"},
    {"The same run: a bare sleeper beside it at the same priority, rate and load (it only "
     "sleeps to each time), the machine's own lateness at the latest",
     "BM_OwnThreadTiming", "bare_latest_ms", "ms", nullptr, nullptr, std::nan(""), true,
     "none: what the machine gives"},
    {"The sampler's backlog holding an hour of three seismometers at 1000 conversions/s each "
     "(10.8 M points, a station held an hour on the virtual clock): the resident memory it added",
     "BM_BacklogHour", "held_MB", "MB", nullptr, nullptr, 24, true,
     "<= 24 MB (2 bytes a point and little more)"},
    {"Sampling rate the paced station measures with 50 browsers polling its web monitor, "
     "against none",
     "BM_WebMonitorFiftyBrowsers", "rate", "points/s", "BM_WebMonitorQuiet", "rate", 0.99, false,
     ">= 0.99 of the rate without browsers"},
    {"Station paced at 100/s in a window under Xvfb", "BM_WindowStationCpu", "cpu_percent",
     "% of one core", nullptr, nullptr, 3, true, "< 3% of one core"},
    {"talofile export --format sac of 400 event files, against Debian's mseed2sac on the same "
     "samples in miniSEED",
     "BM_TalofileExportSac", "Msamples/s", "M samples/s", "BM_Mseed2sac", "Msamples/s", 1, false,
     ">= mseed2sac's samples/s"},
    {"SeedLink server: records the feed hands to its ring, no client (a station makes a few a "
     "second)",
     "BM_SeedLinkTakeNoClient", "krecords/s", "k records/s", nullptr, nullptr, 10, false,
     ">= 10 k records/s"},
    {"SeedLink server: records the feed hands to its ring, ten clients on loopback taking every "
     "one",
     "BM_SeedLinkTakeTenClients", "krecords/s", "k records/s", nullptr, nullptr, 10, false,
     ">= 10 k records/s"},
    {"SeedLink resume from the archive of a week of a 500 conversions/s station by number "
     "(499000 records): what the client's cursor holds",
     "BM_SeedLinkWeekResumeByNumber", "held_kB", "kB", nullptr, nullptr, 64, true,
     "<= 64 kB (4 MB for 64 clients)"},
    {"SeedLink resume from the archive of a week by number: the peak of resident memory over its "
     "first scan",
     "BM_SeedLinkWeekResumeByNumber", "scan_peak_MB", "MB", nullptr, nullptr, 4, true, "<= 4 MB"},
    {"SeedLink resume from the archive of a week by number: every record read and made a packet",
     "BM_SeedLinkWeekResumeByNumber", "resume_s", "s", nullptr, nullptr, 10, true, "<= 10 s"},
    {"SeedLink resume from the archive of a week by time (585000 records): every record read and "
     "made a packet",
     "BM_SeedLinkWeekResumeByTime", "resume_s", "s", nullptr, nullptr, 10, true, "<= 10 s"},
    {"SeedLink 4 live feed of the station paced at 100 conversions/s, real clock: from a point's "
     "conversion to its arrival in a record of miniSEED 3 at a client on loopback, the median "
     "over three minutes",
     "BM_SeedLink4LiveLatency", "median_s", "s", nullptr, nullptr, 1.0, true, "<= 1.0 s"},
    {"The same run: the 99th percentile", "BM_SeedLink4LiveLatency", "p99_s", "s", nullptr, nullptr,
     1.5, true, "<= 1.5 s"},
};

}  // namespace

// Works in three stages: the library takes its flags out of the command line, the chosen
// benchmarks run while the reporter receives their results, and the table is made from those
// results and kRows. The benchmarks need no mention here, because each BENCHMARK line registers
// its function during static initialisation, before main starts. A new benchmark file therefore
// only has to be linked in. It must be linked as an object, since a linker may drop an
// unreferenced member of a static library, and its benchmarks with it.
int main(int argc, char** argv) {
    // Removes the flags the library knows from argv and lowers argc to match, which is why argc
    // goes in by address. With --benchmark_filter=Loop as the only argument, argc falls from 2 to
    // 1. This has to come before the check below, which would otherwise take valid flags for
    // unknown ones.
    benchmark::Initialize(&argc, argv);
    // Whatever is left after the program's name is an argument the library did not recognise. It
    // is reported and the program ends with status 1 before any benchmark starts, so that a
    // mistyped flag does not cost a whole run: the paced benchmarks go by the real clock and take
    // their time even when nobody wants the figures.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Lives in main and not in a narrower scope because it is used twice: the library calls it
    // during the run, and PrintTable reads its Runs() afterwards.
    bench::TableReporter reporter;
    // The reporter passed here takes the place of the library's default console reporter, and the
    // library does not take ownership of it. The call returns when the last chosen benchmark has
    // ended. A benchmark that calls SkipWithError still reports a run, but one without its
    // figures: BM_WindowStationCpu, for example, returns before it sets cpu_percent when there is
    // neither Xvfb nor DISPLAY.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ends the library's part, so no benchmark may be run after this. The results are still at
    // hand, since the table is made from the reporter, which is main's own object.
    benchmark::Shutdown();

    std::string table;
    // kRows goes in whole whatever the filter chose, so it can hold rows whose benchmarks did not
    // run. The rows refer to benchmarks and counters by plain strings, which the compiler cannot
    // check: renaming the counter "rate" in the web monitor's benchmark means changing its row
    // too. The row for bare_latest_ms has NaN as its goal because it states none. Every ordered
    // comparison with NaN is false, so a plain "figure <= goal" test would count that row as
    // missed.
    const bool met = bench::PrintTable(reporter.Runs(), kRows, table);
    // Comes after the run, so that the table stands in one piece below whatever was printed while
    // the benchmarks ran.
    std::cout << "\nThe benchmark table:\n\n" << table;
    // The table itself marks the rows concerned; this line tells a reader at the end of a long
    // output to look for them.
    if (!met) std::cout << "\nA goal was missed (a row says NO).\n";
    // A missed goal does not change the exit status: 1 is returned only for an unrecognised
    // argument. A script that wants to act on the goals has to look for the message above in the
    // output, not at the status.
    return 0;
}
