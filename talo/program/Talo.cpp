#include "talo/state/Talo.h"

#include "talo/acquisition/Acquisition.h"
#include "talo/acquisition/Sampler.h"
#include "talo/acquisition/StaLtaTrigger.h"
#include "talo/alerts/Alerts.h"
#include "talo/archive/DayFiles.h"
#include "talo/archive/RecordFeed.h"
#include "talo/display/Alarm.h"
#include "talo/display/ErrorHandler.h"
#include "talo/display/SavedEventPanel.h"
#include "talo/drivers/StationDrivers.h"
#include "talo/events/Dispatcher.h"
#include "talo/events/PointFeed.h"
#include "talo/program/Service.h"
#include "talo/program/StationFeed.h"
#include "talo/seedlink/Server.h"
#include "talo/web/WebMonitor.h"

namespace talo {

Talo::Talo(platform::Machine& machineOfRun, std::string commandLineText)
    : machine(machineOfRun),
      console(machineOfRun),
      commandLine(std::move(commandLineText)),
      ownedDrivers(std::make_unique<drivers::StationDrivers>(machineOfRun)),
      drivers(*ownedDrivers),
      ownedPointFeed(std::make_unique<events::PointFeed>()),
      pointFeed(*ownedPointFeed),
      ownedDispatcher(std::make_unique<events::Dispatcher>()),
      dispatcher(*ownedDispatcher),
      ownedSampler(std::make_unique<acquisition::Sampler>(machineOfRun, *ownedPointFeed)),
      sampler(*ownedSampler),
      samplerView(*ownedSampler) {
    runTimeErrorHandler = display::RunTimeErrorHandler;
    // The order of the screen's writes, the tones and the feeds' notices
    // after an event: the panel and the list first, then the alarm, then the
    // other threads, then the sampler (which follows a new number of
    // conversions a point before the feeds restart at its rate), then the
    // feeds' own start and restart, and last the service manager.
    dispatcher.AddListener(display::ShowStationEvent);
    dispatcher.AddListener(display::SoundAlarmForEvent);
    dispatcher.AddListener(events::FeedToOtherThreads);
    dispatcher.AddListener(acquisition::FollowStationEvent);
    dispatcher.AddListener(program::RunFeedsForStationEvent);
    // The service manager hears that the station is ready once its feeds run.
    dispatcher.AddListener(program::FollowStationEventForService);
}

// The parts end in the reverse order of their members: the web monitor and
// the feed before the day files and the SeedLink server they write to.
Talo::~Talo() = default;

}  // namespace talo
