#include "talo/eventfiles/FileNames.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/ProgramEnd.h"
#include "talo/state/Talo.h"

namespace talo::eventfiles {

namespace {

constexpr int kLetterLimit = 36;
constexpr int kTwoDigitLimit = 99;
constexpr int kThreeDigitLimit = 999;
constexpr int kFebruary = 2;

constexpr std::string_view kTryingNextSequence = " already exists!  Trying next sequence number...";
constexpr std::string_view kEndOfAlphabet = "Reached end of alphabet!  Trying ";

// The character of NameAlphabet at 1-based `position`; nothing outside it.
std::string AlphabetLetter(int position) {
    if (position < 1 || position > static_cast<int>(kNameAlphabet.size())) return {};
    return std::string(1, kNameAlphabet[static_cast<std::size_t>(position - 1)]);
}

// Characters `first` (1-based) to first + count - 1 of the text, as far as it goes.
std::string Characters(std::string_view text, std::size_t first, std::size_t count) {
    if (first < 1 || first > text.size()) return {};
    return std::string(text.substr(first - 1, count));
}

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string Padded(std::int32_t number, int digits) {
    std::string text = std::to_string(number);
    if (static_cast<int>(text.size()) < digits) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return text;
}

std::string FallbackName(int counter, std::string_view orientation, std::string_view stationId) {
    return "QDATA" + TwoDigitText(counter) + std::string(orientation) + "." +
           std::string(stationId);
}

std::string OverflowStem(std::int32_t counter, std::string_view orientation) {
    return "QD" + Padded(counter, kOverflowDigits) + std::string(orientation);
}

// A name is one file in SavePath: a folder separator or a drive colon taken
// from a station text (StationID, an orientation, a "(text)" block) would let
// the name reach another folder, and a wildcard ("*", "?") would make every
// later search or deletion of the name match other files; a zero byte would
// cut the name short on the host. Each becomes "_".
std::string WithinTheSaveFolder(std::string name) {
    std::replace_if(
        name.begin(), name.end(),
        [](char c) {
            return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '\0';
        },
        '_');
    return name;
}

// A message on the prompt line, blanked again at once.
void ShowPromptLineMessage(Talo& talo, const std::string& message) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kPromptRow, 1);
    screen.Print(message);
    screen.Locate(kPromptRow, 1);
    screen.Print(std::string(kPromptLineBlanks, ' '));
}

}  // namespace

bool IsFileName(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

std::string TwoDigitText(int number) {
    if (number < 0 || number > kTwoDigitLimit) return "%%";
    return Padded(number, 2);
}

std::string ThreeDigitText(int number) {
    if (number < 0 || number > kThreeDigitLimit) return "%%%";
    return Padded(number, 3);
}

int DayOfYear(int month, int day) {
    static constexpr std::array<int, 12> kDaysBefore = {0,   31,  59,  90,  120, 151,
                                                        181, 212, 243, 273, 304, 334};
    if (month < 1 || month > 12) return day;
    return day + kDaysBefore[static_cast<std::size_t>(month - 1)];
}

int LeapDay(int year) {
    return year % 4 == 0 ? 1 : 0;
}

Expansion ExpandBuildingBlocks(std::span<const std::string> blocks, const NameInputs& inputs,
                               int sequenceNumber, NamingState& naming) {
    Expansion result;
    std::string& name = result.name;
    const std::string_view dateText = inputs.date.text;
    for (const std::string& block : blocks) {
        if (block == "YY") {
            name += Characters(dateText, 9, 2);
        } else if (block == "MM") {
            name += Characters(dateText, 1, 2);
        } else if (block == "DD") {
            name += Characters(dateText, 4, 2);
        } else if (block == "JJJ") {
            int day = DayOfYear(inputs.date.month, inputs.date.day);
            if (inputs.date.month > kFebruary) day += LeapDay(inputs.date.year);
            name += ThreeDigitText(day);
        } else if (block == "HH") {
            name += TwoDigitText(inputs.hour);
        } else if (block == "H") {
            name += AlphabetLetter(inputs.hour + 1);
        } else if (block == "TT") {
            name += TwoDigitText(inputs.minute);
        } else if (block == "T") {
            name += AlphabetLetter(inputs.minute / 2 + 1);
        } else if (block == "O") {
            name += inputs.orientation;
            naming.OrientationPosition = static_cast<int>(name.size());
        } else if (block == "S") {
            name += AlphabetLetter(sequenceNumber);
            naming.HasSequenceBlock = true;
            naming.SequenceLimit = kLetterLimit;
        } else if (block == "SS") {
            name += TwoDigitText(sequenceNumber);
            naming.HasSequenceBlock = true;
            naming.SequenceLimit = kTwoDigitLimit;
        } else if (block == "SSS") {
            name += ThreeDigitText(sequenceNumber);
            naming.HasSequenceBlock = true;
            naming.SequenceLimit = kThreeDigitLimit;
        } else if (block == "II") {
            name += inputs.stationId.substr(0, 2);
        } else if (block == "III") {
            name += inputs.stationId;
        } else if (block == "*") {
            name += ".";
        } else if (block.size() >= 2 && block.front() == '(' && block.back() == ')') {
            name += UpperCase(std::string_view(block).substr(1, block.size() - 2));
        } else {
            result.unrecognisedBlock = block;
            return result;
        }
    }
    return result;
}

std::string ChooseFreeName(int seismometer, std::string_view orientation,
                           std::string_view stationId, int& sequenceNumber, NamingState& naming,
                           const NameSearch& search) {
    // The pattern's own names, as long as its sequence numbers last.
    bool sequenceLeft = !(naming.HasSequenceBlock && sequenceNumber > naming.SequenceLimit);
    while (sequenceLeft) {
        const std::string candidate = search.expand(sequenceNumber);
        // A name that cannot be made takes the fallback name.
        if (!IsFileName(candidate)) break;
        if (!search.exists(candidate)) return candidate;
        ++sequenceNumber;
        sequenceLeft = sequenceNumber <= naming.SequenceLimit;
        if (sequenceLeft) search.show(candidate + std::string(kTryingNextSequence));
    }

    // The fallback names. Only seismometer 0 moves the counter; the others
    // reuse its value, so the files of one event share it.
    std::string candidate;
    for (;;) {
        if (seismometer == 0) {
            naming.FallbackCounter = std::min(naming.FallbackCounter + 1, kFallbackCounterLimit);
        }
        candidate = FallbackName(naming.FallbackCounter, orientation, stationId);
        naming.OrientationPosition = kFallbackOrientationPosition;
        search.show(std::string(kEndOfAlphabet) + candidate + "...");
        if (!search.exists(candidate)) return candidate;
        ++sequenceNumber;
        // A counter that cannot move would give this same name again.
        if (seismometer != 0 || naming.FallbackCounter >= kFallbackCounterLimit) break;
    }

    // The overflow names: a further counter, a new name at every try. The other
    // seismometers start from the value seismometer 0 used last.
    bool firstTry = true;
    for (;;) {
        if (seismometer == 0 || !firstTry || naming.OverflowCounter < kFirstOverflowNumber) {
            ++naming.OverflowCounter;
        }
        firstTry = false;
        const std::string stem = OverflowStem(naming.OverflowCounter, orientation);
        const std::string next = stem + "." + std::string(stationId);
        search.show(candidate + " already exists!  Trying " + next + "...");
        candidate = next;
        naming.OrientationPosition = static_cast<int>(stem.size());
        if (!search.exists(candidate)) return candidate;
    }
}

std::string ExpandFileNamePattern(Talo& talo, int seismometer, int sequenceNumber) {
    const StationSettings& settings = talo.settings;
    NameInputs inputs;
    inputs.date = talo.acquisition.cycleDate;
    inputs.hour = talo.acquisition.cycleTime.hour;
    inputs.minute = talo.acquisition.cycleTime.minute;
    inputs.orientation = talo.slots[static_cast<std::size_t>(seismometer)].Orientation;
    inputs.stationId = settings.StationID;
    const auto blockCount =
        static_cast<std::size_t>(std::clamp(settings.LastBlockIndex + 1, 0, kBuildingBlockSlots));
    Expansion expansion = ExpandBuildingBlocks(
        std::span<const std::string>(settings.BuildingBlocks.data(), blockCount), inputs,
        sequenceNumber, talo.naming);
    if (expansion.unrecognisedBlock) {
        platform::DisplayState& screen = talo.machine.Screen();
        const std::string message =
            "Error in FileNamePattern.  I do not recognize the building block \"" +
            *expansion.unrecognisedBlock + "\"";
        screen.PrintLine(message);
        screen.PrintLine("Please correct the error and try again.");
        platform::EndProgram(platform::kExitError,
                             message + ". Please correct the error and try again.");
    }
    return WithinTheSaveFolder(std::move(expansion.name));
}

void ChooseEventFileName(Talo& talo, int seismometer) {
    const auto s = static_cast<std::size_t>(seismometer);
    NameSearch search{
        [&](int sequenceNumber) {
            return ExpandFileNamePattern(talo, seismometer, sequenceNumber);
        },
        // Any failure to open means the name is free; a real disk fault shows
        // up in the write.
        [&](const std::string& name) {
            return talo.machine.GetFiles().CanOpen(talo.settings.SavePath + name);
        },
        [&](const std::string& message) { ShowPromptLineMessage(talo, message); },
    };
    std::string name = ChooseFreeName(seismometer, WithinTheSaveFolder(talo.slots[s].Orientation),
                                      WithinTheSaveFolder(talo.settings.StationID),
                                      talo.settings.SequenceNumber, talo.naming, search);
    talo.naming.CandidateName = name;
    talo.naming.EventFileNames[s] = std::move(name);
}

}  // namespace talo::eventfiles
