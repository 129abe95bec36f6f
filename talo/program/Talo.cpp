#include "talo/state/Talo.h"

#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"
#include "talo/display/ErrorHandler.h"
#include "talo/drivers/StationDrivers.h"
#include "talo/events/StationEvents.h"
#include "talo/seedlink/Server.h"
#include "talo/web/WebMonitor.h"

namespace talo {

Talo::Talo(platform::Machine& machineOfRun, std::string commandLineText)
    : machine(machineOfRun),
      console(machineOfRun),
      commandLine(std::move(commandLineText)),
      ownedDrivers(std::make_unique<drivers::StationDrivers>(machineOfRun)),
      drivers(*ownedDrivers),
      ownedStationEvents(std::make_unique<events::StationEvents>()),
      stationEvents(*ownedStationEvents) {
    runTimeErrorHandler = display::RunTimeErrorHandler;
}

// The parts end in the reverse order of their members: the web monitor and
// the feed before the day files and the SeedLink server they write to.
Talo::~Talo() = default;

}  // namespace talo
