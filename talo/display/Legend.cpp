// The function-key legend: rows 5 to 14, one line per key, each at most 25
// characters (unless a value overflows its field) so that it stays clear of
// the trace frame from column 27.

#include <cstdint>
#include <string>

#include "common/templates/Template.h"
#include "talo/display/Screen.h"
#include "talo/services/TextHelpers.h"
#include "talo/state/Talo.h"

namespace talo::display {

namespace {

constexpr int kLegendRowBeforeF1 = 4;  // F<key> is on row 4 + key
constexpr std::size_t kLegendWidth = 25;

}  // namespace

std::string UserCommandLabel(std::string_view prefix, std::string_view command) {
    // The appended blank lets a final " /" read as the file, too.
    const std::string label =
        std::string(prefix) + services::ReplaceAll(std::string(command) + " ", " / ", " <File> ");
    return label.substr(0, kLegendWidth);
}

std::string LegendText(const StationSettings& settings, int key) {
    switch (key) {
        case 1:
            return "F1 Erase Marked File";
        case 2:
            return settings.DataTraceLabel;
        case 3:
            return common::FillTemplate("F3 A/D Conv per samp ###",
                                        {std::int64_t{settings.SamplesPerDataPoint}});
        case 4:
            return common::FillTemplate("F4 Null Range Width ##.#%", {settings.NoiseRangeToIgnore});
        case 5:
            return "F5 DOS Command";
        case 6:
            return common::FillTemplate("F6 Save path: \\        \\", {settings.SavePathAsGiven});
        case 7:
            return "F7 Monitor Next Device";
        case 8:
            return UserCommandLabel("F8 ", settings.UserCommand1);
        case 9:
            return settings.UserCommand2.empty() ? std::string()
                                                 : UserCommandLabel("F9 ", settings.UserCommand2);
        case 10:
            return "F10 Safe Quit";
        default:
            return {};
    }
}

void DrawLegendLine(Talo& talo, int key) {
    const std::string text = LegendText(talo.settings, key);
    if (text.empty()) return;  // F9 without a command, or no such key
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kLegendRowBeforeF1 + key, 1);
    screen.Print(text);
}

}  // namespace talo::display
