// The signal of the simulated boards, TALO_SIGNAL: the setting's text, and a
// miniSEED recording given as mseed:FILE, which is read, scaled and sampled.
// The first byte chooses: even, the input is the setting itself; odd, the
// rest is the bytes of a miniSEED file in the sandbox. Properties: a refusal
// is std::invalid_argument (nothing else escapes), and a source that was made
// samples within -1 to +1 (or 0) at any time, for every board channel.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "platform/signals/SignalSetting.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string setting = rest;
    if (data[0] % 2 == 1) {
        talo_fuzz::WriteSandboxFile("RECORD.MSD", rest);
        setting = "mseed:" + (talo_fuzz::SandboxFolder() / "RECORD.MSD").string();
    }
    try {
        const auto source = platform::MakeSignalSource(setting);
        for (int channel = -1; channel <= 16; ++channel) {
            for (const double time_s : {0.0, 0.37, 1.0, 59.9, 3600.5, 1e6, -5.0}) {
                const double value = source->Sample(channel, time_s);
                if (!(value >= -1.0 && value <= 1.0)) {
                    talo_fuzz::PropertyFailed("TALO_SIGNAL \"" + setting.substr(0, 40) +
                                              "\" sampled " + std::to_string(value));
                }
            }
        }
    } catch (const std::invalid_argument&) {
        // A setting or a file the station refuses, with its message.
    }
    return 0;
}
