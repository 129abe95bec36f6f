#pragma once
// The program context of the station: every record the station keeps for its
// whole run, and the machine it runs on. One Talo lives from the start of main
// to the end of the program; routines take it (or just the records they need).
//
// The records are the plain headers of this folder. The parts with routines of
// their own (the drivers, the station events, the sampler, the archive's day
// files and feed, the SeedLink server, the web monitor, the alerts, the service) are only declared
// here: the context owns them, and program/Talo.cpp, which knows every part, makes and ends them.
// So a change to a subsystem's header rebuilds the files that use the subsystem, not every file
// that takes the context.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/LineInput.h"
#include "platform/Machine.h"
#include "talo/state/AcquisitionState.h"
#include "talo/state/CommandState.h"
#include "talo/state/ConverterHardware.h"
#include "talo/state/FeedSettings.h"
#include "talo/state/KeywordsFound.h"
#include "talo/state/NamingState.h"
#include "talo/state/PlotterState.h"
#include "talo/state/SamplerView.h"
#include "talo/state/SamplingState.h"
#include "talo/state/SavedFileList.h"
#include "talo/state/StationSettings.h"
#include "talo/state/SystemDate.h"
#include "talo/state/Version.h"

namespace talo::acquisition {
class Sampler;
class StaLtaTrigger;
}  // namespace talo::acquisition
namespace talo::drivers {
struct StationDrivers;
}
namespace talo::events {
class Dispatcher;
class PointFeed;
}  // namespace talo::events
namespace talo::seedlink {
class Server;
}
namespace talo::archive {
class DayFiles;
class RecordFeed;
}  // namespace talo::archive
namespace talo::web {
class WebMonitor;
}
namespace talo::program {
class Service;
}
namespace talo::alerts {
class Alerts;
}

namespace talo {

struct Talo {
    Talo(platform::Machine& machineOfRun, std::string commandLineText);
    ~Talo();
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
    FeedSettings feeds;         // the archive, the streams' codes, SeedLink, the web monitor
    services::SystemDate date;  // the date last read by ReadSystemDate

    // ------------------------------------------------ run-time error handling
    // The name of the input file being opened (the options file at start-up);
    // the missing-file answer of the error handler replaces it before a retry.
    std::string inputFileName;
    // While the error handler runs, key and timer commands wait.
    bool errorHandlerActive = false;
    // The handler a failed file or device operation goes to (the error seam,
    // services/ErrorSeam.h): it ends the program or returns for a retry.
    // Installed when the context is made: display::RunTimeErrorHandler.
    void (*runTimeErrorHandler)(Talo& talo, int errorNumber, int line) = nullptr;

    // ------------------------------------------------ acquisition
    AcquisitionState acquisition;  // buffers, trigger counts, replay, current point
    std::unique_ptr<drivers::StationDrivers> ownedDrivers;
    drivers::StationDrivers& drivers;         // the DAS-4, DAS-16 and DACA routines and their words
    acquisition::ConverterHardware hardware;  // the boards (or ports) of NORMAL mode
    // TALO.STA's STA/LTA trigger, made when acquisition starts; none for the
    // count trigger.
    std::unique_ptr<acquisition::StaLtaTrigger> trigger;

    // ------------------------------------------------ event files
    eventfiles::NamingState naming;

    // ------------------------------------------------ display and commands
    SavedFileList savedFiles;
    display::CommandState commands;
    display::PlotterState plotter;  // the trace, its history and the screen image

    // ------------------------------------------------ subscribers
    // Every converted point and the station's events, to whoever listens.
    std::unique_ptr<events::PointFeed> ownedPointFeed;
    events::PointFeed& pointFeed;
    // The station events on the station's thread, to the listeners the
    // context was made with (program/Talo.cpp), in their order.
    std::unique_ptr<events::Dispatcher> ownedDispatcher;
    events::Dispatcher& dispatcher;

    // ------------------------------------------------ sampling
    // The sampler owns the conversion schedule and takes every point at its
    // time into the point feed and its backlog, which the loop works
    // through; what it keeps for the point sources is its record, `sampling`.
    // Made after the parts it uses (the drivers, the hardware, the point
    // feed), it ends before them.
    SamplingState sampling;
    std::unique_ptr<acquisition::Sampler> ownedSampler;
    acquisition::Sampler& sampler;
    const SamplerView& samplerView;  // the loop's clock and the backlog, for the other parts

    // ------------------------------------------------ the continuous archive
    // Made when acquisition starts (TALO_ARCHIVE, TALO_SEEDLINK); the day
    // files and the SeedLink server outlive the feed, which hands them its
    // last records when it stops.
    std::unique_ptr<seedlink::Server> seedlinkServer;
    std::unique_ptr<archive::DayFiles> dayFiles;
    std::unique_ptr<archive::RecordFeed> recordFeed;
    // The live records of a second, for the SeedLink server: a feed of their
    // own, so that the archive's never waits for them.
    std::unique_ptr<archive::RecordFeed> liveFeed;
    std::uint32_t lastRecordSequence = 0;        // of a feed stopped (a restart goes on after it)
    std::uint64_t lastLiveNumber = 0;            // of the live feed stopped
    std::uint64_t pointsLostByFeedsStopped = 0;  // the feed's losses before a restart

    // ------------------------------------------------ the web monitor
    // Made when acquisition starts (TALO_HTTP); its server runs on its own thread.
    std::unique_ptr<web::WebMonitor> webMonitor;

    // ------------------------------------------------ the alerts
    // Made when acquisition starts (TALO_ON_EVENT, TALO_WEBHOOKS); their own threads.
    std::unique_ptr<alerts::Alerts> alerts;

    // ------------------------------------------------ the service
    // Made at the start when a service manager (systemd) listens: it hears
    // that the station is ready, how it stands, and that its loop turns.
    std::unique_ptr<program::Service> service;
};

}  // namespace talo
