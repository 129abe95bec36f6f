#pragma once
// The program context of the station: every record the station keeps for its
// whole run, and the machine it runs on. One Talo lives from the start of main
// to the end of the program; routines take it (or just the records they need).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/LineInput.h"
#include "platform/Machine.h"
#include "talo/acquisition/AcquisitionState.h"
#include "talo/acquisition/SimulatedHardware.h"
#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"
#include "talo/display/Commands.h"
#include "talo/display/Plotter.h"
#include "talo/display/SavedFileList.h"
#include "talo/drivers/StationDrivers.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/events/StationEvents.h"
#include "talo/seedlink/Server.h"
#include "talo/startup/ActivityLog.h"
#include "talo/startup/KeywordTable.h"
#include "talo/startup/StationSettings.h"
#include "talo/state/Version.h"
#include "talo/web/WebMonitor.h"

namespace talo {

struct Talo {
    Talo(platform::Machine& machineOfRun, std::string commandLineText)
        : machine(machineOfRun),
          console(machineOfRun),
          commandLine(std::move(commandLineText)),
          drivers(machineOfRun) {}
    Talo(const Talo&) = delete;
    Talo& operator=(const Talo&) = delete;

    platform::Machine& machine;
    platform::ScreenConsole console;  // prompts and answers on the station's screen
    const std::string_view versionText = kVersionText;

    // ------------------------------------------------ start-up and configuration
    std::string commandLine;  // the command tail: leading blanks removed, a-z upper-cased
    StationSettings settings;
    SeismometerSlots slots;
    startup::KeywordTable keywords;
    startup::SystemDate date;  // the date last read by ReadSystemDate

    // ------------------------------------------------ run-time error handling
    // The name of the input file being opened (the options file at start-up);
    // the missing-file answer of the error handler replaces it before a retry.
    std::string inputFileName;
    // While the error handler runs, key and timer commands wait.
    bool errorHandlerActive = false;

    // ------------------------------------------------ acquisition
    AcquisitionState acquisition;             // buffers, trigger counts, replay, current point
    drivers::StationDrivers drivers;          // the DAS-4, DAS-16 and DACA routines and their words
    acquisition::ConverterHardware hardware;  // the boards (or ports) of NORMAL mode

    // ------------------------------------------------ event files
    eventfiles::NamingState naming;

    // ------------------------------------------------ display and commands
    SavedFileList savedFiles;
    display::CommandState commands;
    display::PlotterState plotter;  // the trace, its history and the screen image

    // ------------------------------------------------ subscribers
    // Every converted point and the station's events, to whoever listens.
    events::StationEvents stationEvents;

    // ------------------------------------------------ the continuous archive
    // Made when acquisition starts (TALO_ARCHIVE, TALO_SEEDLINK); the day
    // files and the SeedLink server outlive the feed, which hands them its
    // last records when it stops.
    std::unique_ptr<seedlink::Server> seedlinkServer;
    std::unique_ptr<archive::DayFiles> dayFiles;
    std::unique_ptr<archive::RecordFeed> recordFeed;
    std::uint32_t lastRecordSequence = 0;  // of a feed stopped (a restart goes on after it)

    // ------------------------------------------------ the web monitor
    // Made when acquisition starts (TALO_HTTP); its server runs on its own thread.
    std::unique_ptr<web::WebMonitor> webMonitor;
};

}  // namespace talo
