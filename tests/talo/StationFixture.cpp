#include "StationFixture.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/HeadlessBackend.h"
#include "platform/KeyScript.h"

namespace talo_test {

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("talo-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TemporaryFolder::Write(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write the test file " + (path_ / name).string());
}

std::string TemporaryFolder::Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Station::Station(const std::string& keyScript, const std::string& printerTarget) {
    platform::MachineSettings settings;
    settings.display = platform::DisplayKind::kHeadless;
    settings.lpt1 = printerTarget;
    auto backend =
        std::make_unique<platform::HeadlessBackend>(platform::ParseKeyScript(keyScript, "test"));
    machine = std::make_unique<platform::Machine>(
        settings, std::move(backend), platform::Clock::Virtual({2026, 3, 27, 14, 37, 0}),
        platform::Files(platform::DriveMap(), platform::Printer(settings.lpt1)));
    talo = std::make_unique<talo::Talo>(*machine, "");
}

}  // namespace talo_test
