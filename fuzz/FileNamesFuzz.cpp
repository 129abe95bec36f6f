// Fuzz target: the file-name pattern expanded into event file names, and the
// choice of a free name.
//
// Input lines: 1 the FileNamePattern, 2 the StationID, 3 to 5 the orientations
// of the three seismometers; the bytes after the fifth line give the month,
// day, year, hour and minute of the pass, the sequence number, and how many
// names already exist when a free one is looked for.
//
// Properties: the expansion ends; the search for a free name ends; a name the
// station chooses for the save folder names a file inside that folder (no
// folder separator, drive or climb out of it comes from a station text).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ProgramEnd.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/startup/OptionValues.h"
#include "talo/startup/StartupChecks.h"
#include "talo/state/Talo.h"

namespace {

constexpr std::size_t kTextLines = 5;

struct Input {
    std::vector<std::string> lines;  // kTextLines of them, empty when missing
    std::string_view numbers;        // the bytes after the text lines
};

Input Split(std::string_view text) {
    Input input;
    while (input.lines.size() < kTextLines) {
        const std::size_t end = text.find('\n');
        input.lines.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    input.numbers = text;
    return input;
}

int NumberAt(std::string_view numbers, std::size_t index) {
    return index < numbers.size() ? static_cast<unsigned char>(numbers[index]) : 0;
}

std::string DateText(const talo::CycleDate& date) {
    return talo::eventfiles::TwoDigitText(date.month) + "-" +
           talo::eventfiles::TwoDigitText(date.day) + "-" + std::to_string(date.year);
}

// The chosen name names a file directly inside the save folder (the sandbox);
// a name that cannot be made ("", "." or "..") has taken the fallback name.
void CheckInsideSaveFolder(const talo::Talo& talo, const std::string& name) {
    if (name.empty() || name == "." || name == "..") {
        talo_fuzz::PropertyFailed("the event file name \"" + name + "\" is no file name");
    }
    const std::filesystem::path resolved =
        talo.machine.GetFiles().Resolve(talo.settings.SavePath + name);
    if (resolved.parent_path() != talo_fuzz::SandboxFolder()) {
        talo_fuzz::PropertyFailed("the event file name \"" + name +
                                  "\" leaves the save folder: " + resolved.string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talo_fuzz::EnterSandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = Split(talo_fuzz::AsText(data, size));
    auto machine = talo_fuzz::HeadlessMachine({});
    talo::Talo talo(*machine, "");
    talo::StationSettings& settings = talo.settings;
    talo::startup::SetDefaults(settings, talo.slots);
    talo::startup::SetFileNamePattern(settings, input.lines[0]);
    (void)talo::startup::FileNamePatternFits(settings.FileNamePattern);
    settings.StationID = input.lines[1];
    for (std::size_t s = 0; s < talo.slots.size(); ++s)
        talo.slots[s].Orientation = input.lines[2 + s];
    talo::startup::SetSavePath(settings, "C:\\");

    talo::CycleDate& date = talo.acquisition.cycleDate;
    date.month = NumberAt(input.numbers, 0) % 14;
    date.day = NumberAt(input.numbers, 1) % 33;
    date.year = 1980 + NumberAt(input.numbers, 2);
    date.text = DateText(date);
    talo.acquisition.cycleTime.hour = NumberAt(input.numbers, 3) % 25;
    talo.acquisition.cycleTime.minute = NumberAt(input.numbers, 4) % 61;
    settings.SequenceNumber = NumberAt(input.numbers, 5);
    const int taken = NumberAt(input.numbers, 6);

    try {
        for (int s = 0; s < talo::kSeismometerSlotCount; ++s) {
            (void)talo::eventfiles::ExpandFileNamePattern(talo, s, settings.SequenceNumber);
        }
        // A save folder where the first `taken` names tried already exist.
        int tried = 0;
        const talo::eventfiles::NameSearch search{
            [&](int sequenceNumber) {
                return talo::eventfiles::ExpandFileNamePattern(talo, 0, sequenceNumber);
            },
            [&](const std::string&) { return tried++ < taken; },
            [](const std::string&) {},
        };
        int sequenceNumber = settings.SequenceNumber;
        (void)talo::eventfiles::ChooseFreeName(0, talo.slots[0].Orientation, settings.StationID,
                                               sequenceNumber, talo.naming, search);
        // The station's own choice in the (empty) save folder, every seismometer.
        for (int s = 0; s < talo::kSeismometerSlotCount; ++s) {
            talo::eventfiles::ChooseEventFileName(talo, s);
            CheckInsideSaveFolder(talo, talo.naming.EventFileNames[static_cast<std::size_t>(s)]);
        }
    } catch (const platform::ProgramEnd&) {
        // An unrecognised building block ends the station with its message.
    }
    return 0;
}
