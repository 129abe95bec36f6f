// Fuzz target: a key script read (TALO_KEYS), played on a headless machine,
// and its typed lines taken as answers under the line-input rules.
//
// The input is the key script's text. A script the reader refuses is an
// ordinary outcome (std::invalid_argument naming the line). A script it takes
// is played into the station's console (the headless machine refuses waits
// that add up to more than a run can last): text, number, integer and whole-line
// answers are asked for in turn until the script is used up, which ends the
// run as a headless run ends. Each line of the input also goes through the
// answer rules directly.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "platform/KeyScript.h"
#include "platform/LineInput.h"
#include "platform/ProgramEnd.h"

namespace {

constexpr int kMostAnswers = 64;

void CheckAnswerRules(const std::string& line) {
    (void)platform::ParseTextAnswer(line);
    const std::optional<double> number = platform::ParseNumberAnswer(line);
    const std::optional<int> integer = platform::ParseIntegerAnswer(line);
    if (integer && (*integer < -32768 || *integer > 32767)) {
        talo_fuzz::PropertyFailed("an integer answer outside the 16-bit range was taken");
    }
    if (integer && !number) talo_fuzz::PropertyFailed("an integer answer that is no number");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = talo_fuzz::AsText(data, size);
    for (const std::string& line : talo_fuzz::SplitLines(text)) CheckAnswerRules(line);

    std::vector<platform::KeyScriptItem> script;
    try {
        script = platform::ParseKeyScript(text, "fuzz");
    } catch (const std::invalid_argument&) {
        return 0;
    }
    std::unique_ptr<platform::Machine> machine;
    try {
        machine = talo_fuzz::HeadlessMachine(std::move(script));
    } catch (const std::invalid_argument&) {
        return 0;  // waits no run can last (or that are no number) are refused
    }
    platform::ScreenConsole console(*machine);
    try {
        for (int answer = 0; answer < kMostAnswers; ++answer) {
            switch (answer % 4) {
                case 0:
                    (void)platform::InputText(console, "Text: ", false);
                    break;
                case 1:
                    (void)platform::InputNumber(console, "Number", true);
                    break;
                case 2:
                    (void)platform::InputInteger(console, "Integer", true);
                    break;
                default:
                    (void)platform::ReadWholeLine(console, "Line: ");
                    break;
            }
        }
    } catch (const platform::ProgramEnd&) {
        // The script was used up: a headless run ends so.
    }
    return 0;
}
