// Fuzz target: the clock's state as the machine reads it for tests,
// TALO_CLOCK_STATE and the file it names. The first byte chooses: even, the
// rest is the setting's text (a file named is not read: it could be anywhere
// on the host); odd, the rest is the file's content, read as the machine's
// minute look reads it. Properties: nothing escapes; a state read or parsed
// is written back by ClockStateText as the same state, its error never
// negative; a file that is not read says why and counts as not synchronised.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzSupport.h"
#include "platform/ClockState.h"

namespace {

void CheckRoundTrip(const platform::ClockState& state, const std::string& input) {
    if (state.estimatedError_us < 0) {
        talo_fuzz::PropertyFailed("a negative error from \"" + input.substr(0, 40) + "\"");
    }
    if (platform::ParseClockState(platform::ClockStateText(state)) != state) {
        talo_fuzz::PropertyFailed("the state of \"" + input.substr(0, 40) +
                                  "\" does not read back as " + platform::ClockStateText(state));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        const std::optional<platform::ClockStateSetting> setting =
            platform::ParseClockStateSetting(rest);
        if (setting && setting->source == platform::ClockStateSetting::Source::kFixed) {
            CheckRoundTrip(setting->fixed, rest);
        }
        return 0;
    }
    talo_fuzz::WriteSandboxFile("CLOCK.TXT", rest);
    platform::ClockStateSetting setting;
    setting.source = platform::ClockStateSetting::Source::kFile;
    setting.file = (talo_fuzz::SandboxFolder() / "CLOCK.TXT").string();
    const platform::ClockReading reading = platform::ReadClockState(setting, true);
    if (reading.failure.empty()) {
        CheckRoundTrip(reading.state, rest);
    } else if (reading.state.synchronised) {
        talo_fuzz::PropertyFailed("a file that was not read counts as synchronised");
    }
    return 0;
}
