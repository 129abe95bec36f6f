// arclen: the great-circle distance utility. Answers come from standard input
// and the screen goes to standard output as plain lines, in a terminal or piped.

#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "arclen/Arclen.h"
#include "platform/Files.h"
#include "platform/HostOptions.h"
#include "platform/ProgramEnd.h"
#include "platform/StreamConsole.h"

int main(int argc, char** argv) {
    const std::size_t argumentCount = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    // An argc of 0 is allowed for: the pointer then stays at argv and the span is empty, instead
    // of starting past the closing null pointer.
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argumentCount);
    // Answered before the console and the files are set up, so asking for the version needs
    // neither.
    if (platform::AsksForVersion(arguments)) {
        std::printf("arclen %s\n", std::string(arclen::kVersionText).c_str());
        return platform::kExitOrdinary;
    }
    // The console and the files are made inside the try, so that an exception from their
    // construction also ends in a message and an error status.
    try {
        platform::StreamConsole console(stdin, stdout, "arclen");
        const platform::Files files(platform::DriveMap::FromEnvironment(),
                                    platform::Printer("|lp"));
        return arclen::RunArclen(arclen::CommandLineFrom(arguments), console, files);
    } catch (const platform::ProgramEnd& end) {
        // Flushed before anything goes to stderr, so that the dialogue comes before the message
        // when both streams share one terminal.
        std::fflush(stdout);
        if (!end.hostMessage.empty()) std::fprintf(stderr, "%s\n", end.hostMessage.c_str());
        return end.status;
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "arclen: %s\n", error.what());
        return platform::kExitError;
    }
}
