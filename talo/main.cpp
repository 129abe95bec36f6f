// The station program: builds the machine from the environment and the context,
// runs start-up (which hands over to acquisition), and turns every end of the
// program into its exit status.

#include <exception>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>

#include "platform/Machine.h"
#include "platform/ProgramEnd.h"
#include "talo/Talo.h"
#include "talo/startup/CommandLine.h"
#include "talo/startup/Startup.h"

namespace {

constexpr int kExitBadEnvironment = 2;

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<platform::Machine> machine;
    try {
        machine = platform::Machine::FromEnvironment();
    } catch (const std::exception& error) {
        std::cerr << "talo: " << error.what() << '\n';
        return kExitBadEnvironment;
    }

    const std::size_t argumentCount = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argumentCount);
    talo::Talo talo(*machine, talo::startup::BuildCommandLine(arguments));
    int status = platform::kExitError;
    try {
        talo::startup::RunStartup(talo);
    } catch (const platform::ProgramEnd& end) {
        if (!end.hostMessage.empty()) std::cerr << "talo: " << end.hostMessage << '\n';
        status = end.status;
    } catch (const std::exception& error) {
        // Nothing should arrive here; say what did rather than vanish.
        std::cerr << "talo: unexpected failure: " << error.what() << '\n';
        status = platform::kExitError;
    }
    machine->Finish();
    return status;
}
