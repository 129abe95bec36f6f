#pragma once
// Runs the built station for a soak: headless, on the virtual clock, in a
// work folder of its own, and while it runs samples what it holds of the
// machine (resident memory, open files) together with how far its station
// time has come (the activity log's last line).

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SoakChecks.h"

namespace soak {

struct ProcessSample {
    double wall_s = 0;                       // since the start
    long rss_kB = 0;                         // VmRSS
    int openFiles = 0;                       // entries of /proc/PID/fd
    std::optional<StationTime> stationTime;  // of the log's last line; none before the first
};

struct SoakRunSettings {
    std::filesystem::path program;
    std::filesystem::path work;  // the station's current folder
    std::filesystem::path root;  // beside it: key script, standard output and error
    std::map<std::string, std::string> environment;  // the TALO_* settings of the run
    std::string keyScript;
    std::filesystem::path logFile;  // the activity log, to follow the station's progress
    std::chrono::milliseconds sampleEvery{10};
    std::chrono::seconds timeout{600};  // of wall time; then the station is killed
};

struct SoakRunResult {
    int status = -1;  // exit status; -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it
    bool timedOut = false;
    double wall_s = 0;
    std::vector<ProcessSample> samples;
    std::vector<std::string> openFilesAtLargest;  // what the fds were when most were open
    std::string errors;                           // its standard error
};

// Starts the station and waits for its end, sampling it. Throws when it cannot
// be started.
SoakRunResult RunStationForSoak(const SoakRunSettings& settings);

}  // namespace soak
