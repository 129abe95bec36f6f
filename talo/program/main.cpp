// The station program: builds the machine from the environment and the context,
// runs start-up (which hands over to acquisition), and turns every end of the
// program into its exit status.

#include <unistd.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "common/miniseed/MiniSeedRecords.h"
#include "platform/HostOptions.h"
#include "platform/Machine.h"
#include "platform/Notices.h"
#include "platform/ProgramEnd.h"
#include "platform/ServiceManager.h"
#include "talo/acquisition/Acquisition.h"
#include "talo/program/Alerting.h"
#include "talo/program/Service.h"
#include "talo/program/Startup.h"
#include "talo/program/StationFeed.h"
#include "talo/startup/CommandLine.h"
#include "talo/startup/FeedEnvironment.h"
#include "talo/state/Talo.h"
#include "talo/state/Version.h"
#include "talo/web/WebMonitor.h"

int main(int argc, char** argv) {
    const std::size_t argumentCount = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argumentCount);
    if (platform::AsksForVersion(arguments)) {
        std::cout << "talo " << talo::kVersionText << '\n';
        return platform::kExitOrdinary;
    }

    // Signals end the program its own way: the event being recorded is saved,
    // the end logged and the screen dump written.
    platform::Machine::CatchEndSignals();
    // The archive's thread and the web monitor's both use libmseed.
    miniseed::RouteLog();
    std::string commandLine = talo::startup::BuildCommandLine(arguments);
    // Help asked for with standard output a pipe or a file goes there too, as
    // other programs' help does, and opens no window for a screen nobody reads.
    const bool helpToOutput = talo::startup::AsksForHelp(commandLine) && isatty(STDOUT_FILENO) == 0;
    std::unique_ptr<platform::Machine> machine;
    talo::FeedSettings feeds;
    try {
        // The feeds' settings first: a bad one is refused before a window opens.
        feeds = talo::startup::FeedSettingsFromEnvironment();
        platform::MachineSettings settings = platform::MachineSettings::FromEnvironment();
        if (helpToOutput && settings.display == platform::DisplayKind::kAutomatic) {
            settings.display = platform::DisplayKind::kHeadless;
        }
        machine = platform::Machine::FromSettings(std::move(settings));
    } catch (const std::exception& error) {
        platform::SayOnStandardError(error.what(), platform::Priority::kError);
        return platform::kExitBadSetting;
    }
    if (helpToOutput) {
        for (const std::string& line : talo::startup::HelpScreenLines(talo::kVersionText)) {
            std::cout << line << '\n';
        }
        std::cout.flush();
    }

    talo::Talo talo(*machine, std::move(commandLine));
    talo.feeds = std::move(feeds);
    // Under systemd (NOTIFY_SOCKET) the station tells it how it stands.
    talo::program::StartService(talo, platform::SystemdServiceManager());
    int status = platform::kExitError;
    std::string message;
    try {
        talo::program::RunStartup(talo);
    } catch (const platform::ProgramEnd& end) {
        message = end.hostMessage;
        status = end.status;
    } catch (const std::exception& error) {
        // Nothing should arrive here; say what did rather than vanish.
        message = std::string("unexpected failure: ") + error.what();
        status = platform::kExitError;
    }
    // The service manager hears first that the station stops: the rest may
    // take a moment.
    talo::program::StopService(talo);
    // The points taken so far go to the feeds.
    talo::acquisition::StopSampler(talo);
    // Browsers still connected are closed before the station goes.
    talo::web::StopWebMonitor(talo);
    // The events saved so far still get their alerts, for a few seconds.
    talo::program::StopAlerts(talo);
    // The archive's last records go to disk and to the SeedLink clients at every
    // end of the program.
    try {
        talo::program::StopStationFeed(talo);
    } catch (const std::exception& error) {
        platform::SayOnStandardError(std::string("the archive's last records: ") + error.what(),
                                     platform::Priority::kError);
    }
    // The status of an end that a signal asked for tells the signal (128 +
    // its number), but for a service's stop, SIGTERM: systemd's ordinary end.
    const int signal = machine->EndSignal();
    const bool serviceStop = machine->Settings().service && signal == SIGTERM;
    if (signal != 0 && status == platform::kExitOrdinary && !serviceStop)
        status = platform::kExitSignalBase + signal;
    // The terminal is given back first, so that the message stays readable.
    machine->Finish();
    if (!message.empty()) {
        platform::SayOnStandardError(message, status == platform::kExitOrdinary
                                                  ? platform::Priority::kInfo
                                                  : platform::Priority::kError);
    }
    if (signal != 0) {
        platform::SayOnStandardError(platform::EndSignalMessage(signal),
                                     platform::Priority::kNotice);
    }
    return status;
}
