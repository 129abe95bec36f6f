/*
 * Builds the text of an options file from one shared list of entry lines. A named base copies that
 * list and rewrites or adds lines for its own kind of station; a test then changes the copy
 * through calls that return the same object and so can be chained, and Text joins the lines at the
 * end. Changing or removing an entry goes through Find, which throws for a keyword without a line,
 * so a typing slip in a test fails there instead of leaving the options unchanged.
 */
#include "StationOptions.h"

#include <algorithm>
#include <stdexcept>

namespace e2e {

namespace {

// The entries every base has, in the order of a station that passes every
// start-up check; the bases change some of the values.
std::vector<std::string> RequiredEntries() {
    // There are 33 entries, and tests rely on the number: the one on the 47-entry limit adds 14,
    // and the listing test expects 39 after adding 8 and hiding 2.
    return {
        "OperatingMode = Random",
        "StationName = Test Station",
        "FirstSeismometerAddress = &H300",
        "FirstSeismometerOrientation = Z",
        "SecondSeismometerAddress = 0",
        "SecondSeismometerOrientation = N",
        "ThirdSeismometerAddress = 0",
        "ThirdSeismometerOrientation = E",
        "AnalogToDigitalConverterType = 0",
        "AdcValueAtZeroVolts = 2048",
        "AdcValueAtMinVolts = 0",
        "AdcValueAtMaxVolts = 4095",
        "SamplesPerDataPoint = 1",
        "NoiseRangeToIgnore = 10",
        "SampleCountToSaveFile = 50",
        "DisplayLines = 4",
        "DisplayCompression = 1",
        "SavePath = QUAKES\\",
        "CopyPath = A:\\",
        "DirectoryProgram = DIR",
        "RecordingLatitude = 47.5",
        "RecordingLongitude = -8.25",
        "TemporaryBufferSize = 2000",
        "SeismometerToMonitor = Z",
        "FirstSeismometerChannel = 0",
        "SecondSeismometerChannel = 0",
        "ThirdSeismometerChannel = 0",
        "StationID = ABC",
        "UserCommand1 = ls -l /",
        "UserCommand2 =",
        "FileFormat = New",
        "ActivityLog = Yes",
        "ActivityLogFile = TALO.LOG",
    };
}

}  // namespace

StationOptions StationOptions::Passing() {
    std::vector<std::string> lines = RequiredEntries();
    lines.insert(lines.begin(), "* A test station");
    StationOptions options(std::move(lines));
    // Set writes whatever it is given after the equals sign, so a remark goes in as part of the
    // value.
    options.Set("OperatingMode", "Random  artificial data");
    options.Set("SavePath", "QUAKES\\  where events go");
    return options;
}

StationOptions StationOptions::Random() {
    StationOptions options(RequiredEntries());
    options.Set("TemporaryBufferSize", "100").Set("DisplayCompression", "7");
    options.Set("SecondSeismometerChannel", "1").Set("ThirdSeismometerChannel", "2");
    return options;
}

StationOptions StationOptions::Naming() {
    StationOptions options(RequiredEntries());
    options.Set("TemporaryBufferSize", "100").Set("DisplayLines", "0").Set("UserCommand1", "ls");
    // Find runs before the insertion, so its iterator is still valid when insert uses it. Add
    // would put the pattern at the end of the file instead.
    options.lines_.insert(options.Find("FileFormat") + 1, "FileNamePattern = YY-JJJ-H-T-O.III");
    return options;
}

StationOptions StationOptions::Demo() {
    StationOptions options(RequiredEntries());
    options.Set("StationName", "Demo Station");
    options.Set("RecordingLatitude", "47.3769").Set("RecordingLongitude", "8.5417");
    options.Add("FileNameDisplay = Long");
    options.Add("FileNamePattern = YY-JJJ-H-T-O.III");
    options.Add("BeepOnFileSave = No");
    return options;
}

StationOptions& StationOptions::Set(const std::string& keyword, const std::string& value) {
    *Find(keyword) = keyword + " = " + value;
    return *this;
}

StationOptions& StationOptions::Remove(const std::string& keyword) {
    lines_.erase(Find(keyword));
    return *this;
}

StationOptions& StationOptions::Add(const std::string& line) {
    lines_.push_back(line);
    return *this;
}

StationOptions& StationOptions::ThreeSeismometers() {
    Set("SecondSeismometerAddress", "&H300").Set("SecondSeismometerChannel", "1");
    return Set("ThirdSeismometerAddress", "&H300").Set("ThirdSeismometerChannel", "2");
}

std::string StationOptions::Text(const std::string& lineEnd) const {
    std::string text;
    for (const std::string& line : lines_) text += line + lineEnd;
    return text;
}

std::vector<std::string>::iterator StationOptions::Find(const std::string& keyword) {
    const auto line = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
        // The blank makes the keyword match as a whole word: "ActivityLog " does not find the
        // ActivityLogFile line. An entry without that blank, such as "OperatingMode=File", is not
        // found either, and of two entries with the same keyword the first is taken.
        return l.starts_with(keyword + " ");
    });
    if (line == lines_.end()) {
        throw std::invalid_argument("the station's options have no entry for " + keyword +
                                    ": check the keyword, or Add the line if the base lacks it");
    }
    return line;
}

}  // namespace e2e
