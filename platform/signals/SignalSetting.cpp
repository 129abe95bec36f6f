/*
 * Turns the text of a TALO_SIGNAL value into the signal source it describes, in two steps. The
 * parser splits the text at its first colon into a kind and a value, and checks the value without
 * opening a file. The factory then builds the source from the parsed variant, so a malformed
 * setting is refused before a recording is read. Refusals of either step are std::invalid_argument
 * and quote the whole setting.
 */
#include "platform/signals/SignalSetting.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "platform/signals/MiniSeedSignal.h"
#include "platform/signals/QuakesSignal.h"
#include "platform/signals/SineSignal.h"

namespace platform {

namespace {

// Ends without a full stop, since each message that appends it adds its own.
constexpr const char* kForms =
    "use quakes, quakes:SEED (a whole number), quakes:SEED:noise (its background without "
    "the quakes), sine:HZ (a frequency above 0) or mseed:FILE (a miniSEED recording)";
constexpr std::string_view kQuakeFree = "noise";

std::invalid_argument Refusal(const std::string& setting, const std::string& what) {
    return std::invalid_argument("TALO_SIGNAL is \"" + setting + "\": " + what);
}

}  // namespace

SignalSetting ParseSignalSetting(const std::string& setting) {
    // Only the first colon splits, so a mseed path may hold further colons. Without a colon,
    // substr(0, npos) makes the whole setting the kind.
    const std::size_t colon = setting.find(':');
    const std::string kind = setting.substr(0, colon);
    const bool hasValue = colon != std::string::npos;
    const std::string value = hasValue ? setting.substr(colon + 1) : std::string();
    const char* begin = value.data();
    const char* end = value.data() + value.size();
    if (kind == "quakes") {
        QuakesSetting quakes;
        if (!hasValue) return quakes;
        // quakes:SEED or quakes:SEED:noise, the background of SEED alone.
        const std::size_t second = value.find(':');
        const std::string seed = value.substr(0, second);
        // Parsing stops at the first character that is no digit, so ptr must reach the seed's end:
        // "12x" stops at x and is refused. A minus sign or a number beyond 64 bits sets error.
        const auto [ptr, error] = std::from_chars(begin, begin + seed.size(), quakes.seed);
        if (seed.empty() || error != std::errc() || ptr != begin + seed.size()) {
            throw Refusal(setting, "the seed \"" + seed +
                                       "\" is not a whole number from 0 to 18446744073709551615; " +
                                       kForms + ".");
        }
        // A second colon commits to a form: "quakes:7:" has an empty one and is refused, not read
        // as seed 7.
        if (second != std::string::npos) {
            const std::string form = value.substr(second + 1);
            if (form != kQuakeFree) {
                throw Refusal(setting, "\"" + form + "\" after the seed is not " +
                                           std::string(kQuakeFree) + "; " + kForms + ".");
            }
            quakes.withQuakes = false;
        }
        return quakes;
    }
    if (kind == "sine") {
        SineSetting sine;
        // from_chars also accepts "inf" and "nan", hence the isfinite check; "1.5Hz" leaves ptr at
        // H.
        const auto [ptr, error] = std::from_chars(begin, end, sine.frequency_hz);
        if (value.empty() || error != std::errc() || ptr != end ||
            !std::isfinite(sine.frequency_hz) || sine.frequency_hz <= 0) {
            throw Refusal(setting, "the frequency \"" + value +
                                       "\" is not a number of hertz above 0, as in sine:1.5; " +
                                       kForms + ".");
        }
        return sine;
    }
    if (kind == "mseed") {
        if (value.empty()) {
            throw Refusal(setting,
                          "no file is named; name a miniSEED file, as in "
                          "mseed:/data/quake.mseed.");
        }
        return MiniSeedSetting{value};
    }
    throw Refusal(setting, std::string("the kind \"") + kind + "\" is unknown; " + kForms + ".");
}

std::unique_ptr<SignalSource> MakeSignalSource(const std::string& setting) {
    const SignalSetting parsed = ParseSignalSetting(setting);
    if (const auto* quakes = std::get_if<QuakesSetting>(&parsed)) {
        signals::QuakesParameters parameters;
        parameters.withQuakes = quakes->withQuakes;
        return std::make_unique<signals::QuakesSignal>(quakes->seed, parameters);
    }
    if (const auto* sine = std::get_if<SineSetting>(&parsed)) {
        return std::make_unique<signals::SineSignal>(sine->frequency_hz);
    }
    // The third and last alternative of the variant, so std::get cannot throw here.
    const auto& file = std::get<MiniSeedSetting>(parsed);
    try {
        return std::make_unique<signals::MiniSeedSignal>(file.path);
    } catch (const std::invalid_argument& error) {
        // The reader's message knows only the file, so it is raised again with the setting around
        // it. Exceptions of other types pass through unchanged.
        throw Refusal(setting, std::string(error.what()) +
                                   "; name a readable miniSEED file that has samples.");
    }
}

}  // namespace platform
