/*
 * Runs one ARCLEN session on a console: settles where the first point comes from, asks for the
 * second and prints the distance between them. The arguments pass through CommandLineFrom and then
 * ParseCommandLine, which relies on the upper-casing done by the former. RunArclen then either
 * prints the help and stops, or takes the first location from the file reading or from the
 * keyboard. The printing helpers share no state; everything goes through the console they are
 * handed.
 */
#include "arclen/Arclen.h"

#include <cctype>
#include <initializer_list>

#include "arclen/GreatCircle.h"
#include "arclen/LocationFile.h"
#include "common/templates/Template.h"
#include "platform/HostOptions.h"
#include "platform/ProgramEnd.h"

namespace arclen {

namespace {

constexpr std::string_view kNegativeValues =
    "Use NEGATIVE values for SOUTH latitude or WEST longitude.";

// Column of the values in the lines that show the location file's data.
constexpr int kValueColumn = 35;

void PrintLine(platform::Console& console, std::string_view text = {}) {
    console.Print(text);
    console.NewLine();
}

// Blanks up to `column` (counted from 1) of a line that holds `usedLength` characters.
std::string ToColumn(int column, std::size_t usedLength = 0) {
    // The column must be at least 1: the subtraction is converted to an unsigned size, so column 0
    // would ask for an enormous string.
    const std::size_t blanks = static_cast<std::size_t>(column - 1);
    // Compared before subtracting because unsigned sizes wrap below zero. With column 35, a label
    // of 23 characters gets 34 - 23 = 11 blanks; one of 34 or more gets none and the value follows
    // it directly.
    return std::string(blanks > usedLength ? blanks - usedLength : 0, ' ');
}

void PrintAtColumn(platform::Console& console, int column, std::string_view text) {
    PrintLine(console, ToColumn(column) + std::string(text));
}

void PrintLabelled(platform::Console& console, std::string_view label, std::string_view value) {
    PrintLine(console,
              std::string(label) + ToColumn(kValueColumn, label.size()) + std::string(value));
}

void PrintHelp(platform::Console& console) {
    // Copied into a std::string because the lines below join it to literals with +, which a
    // string_view does not offer here.
    const std::string dataFile(kDataFileName);
    for (const std::string& line : std::initializer_list<std::string>{
             "ARCLEN computes the great-circle-arc distance between two points",
             "on the surface of the earth given the latitude and longitude of each.",
             "",
             "",
             "Please use NEGATIVE values for SOUTH latitude or WEST longitude.",
             "",
             "You can enter both locations manually.  Just type ARCLEN for prompts.",
             "",
             "If one location is usually constant, you can avoid typing it in each time",
             "by creating a file called " + dataFile + "  The format of this",
             "file must be exactly as follows:",
             "   Line 1 - Comment describing location 1 - Ex: Varnholt",
             "   Line 2 - Latitude of location 1",
             "   Line 3 - Longitude of location 1",
             "",
             "Command syntax:  ARCLEN [options]",
             "",
             "Options:",
             "  ?   gives help for running the program",
             "  /m  bypasses " + dataFile + " even if it exists",
             "",
             "The manual page arclen(1) tells the rest.",
         }) {
        PrintLine(console, line);
    }
}

void PrintTitle(platform::Console& console) {
    PrintLine(console);
    PrintAtColumn(console, 30, "ARCLEW " + std::string(kVersionText));
    PrintLine(console, "ARCLEN computes the great-circle-arc distance between two points");
    PrintLine(console, "on the surface of the earth given the latitude and longitude of each.");
    PrintLine(console);
    PrintLine(console);
}

void PrintFileLocation(platform::Console& console, std::string_view foundFileName,
                       const FirstLocation& first) {
    PrintLine(console);
    PrintAtColumn(
        console, 10,
        "Data from file " + std::string(foundFileName) + " is being used for first location");
    PrintLine(console);
    PrintLabelled(console, "First location name is:", first.name);
    // Shows the number as parsed, not the text of the file's line, so anything that followed the
    // number there does not appear.
    PrintLabelled(console,
                  "First location latitude is:", common::FreeNumber(first.location.latitude_deg));
    PrintLabelled(console,
                  "First location longitude is:", common::FreeNumber(first.location.longitude_deg));
    PrintLine(console);
}

// Latitude is asked before longitude, matching the order in the location file. AngleFits only
// refuses values whose radians overflow single precision, so a latitude of 95 is accepted.
Location AskLocation(platform::Console& console, std::string_view which) {
    Location location;
    location.latitude_deg = platform::InputNumber(
        console, "What is the LATitude  of the " + std::string(which) + " location, in degrees? ",
        true, AngleFits);
    location.longitude_deg = platform::InputNumber(
        console, "What is the LONGitude of the " + std::string(which) + " location, in degrees? ",
        true, AngleFits);
    return location;
}

Location AskFirstLocation(platform::Console& console) {
    PrintAtColumn(console, 10, "Please enter lat/long of two locations.");
    PrintAtColumn(console, 10, kNegativeValues);
    PrintLine(console);
    // Held in a variable so that a blank line can follow the answers before the second location's
    // prompts.
    Location first = AskLocation(console, "FIRST");
    PrintLine(console);
    return first;
}

Location AskSecondLocation(platform::Console& console) {
    PrintAtColumn(console, 10, "Please enter lat/long of SECOND location.");
    PrintAtColumn(console, 10, kNegativeValues);
    PrintLine(console);
    return AskLocation(console, "SECOND");
}

}  // namespace

// The caller leaves out the program name: a path such as /opt/my/arclen would otherwise contain
// "/M" once upper-cased.
std::string CommandLineFrom(std::span<const char* const> arguments) {
    std::string commandLine;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) commandLine += ' ';
        commandLine += arguments[index];
    }
    // With no arguments, or only blanks, the search gives npos and erase then empties the whole
    // string.
    commandLine.erase(0, commandLine.find_first_not_of(' '));
    // The cast to unsigned char is required, since toupper is undefined for negative char values
    // other than EOF.
    for (char& c : commandLine) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return commandLine;
}

CommandLineOptions ParseCommandLine(std::string_view commandLine) {
    // Both fields are bool and filled by position, so this order must follow the struct's. The
    // searches match substrings: "/MAP" also sets bypassFile.
    return {
        commandLine.find('?') != std::string_view::npos || platform::AsksForHostHelp(commandLine),
        commandLine.find("/M") != std::string_view::npos};
}

int RunArclen(std::string_view commandLine, platform::Console& console,
              const platform::Files& files) {
    const CommandLineOptions options = ParseCommandLine(commandLine);
    // Help wins over "/M" and returns before the location file is looked for.
    if (options.help) {
        PrintHelp(console);
        return platform::kExitOrdinary;
    }

    // Left at its defaults when bypassed: no location and no problem, so the run goes on to the
    // questions without a message, just as when no file is found.
    LocationFileReading fileReading;
    if (!options.bypassFile) fileReading = ReadLocationFile(files);

    PrintTitle(console);
    Location first;
    if (fileReading.first) {
        PrintFileLocation(console, fileReading.foundFileName, *fileReading.first);
        first = fileReading.first->location;
    } else {
        if (!fileReading.problem.empty()) {
            PrintLine(console, fileReading.problem);
            PrintLine(console);
        }
        first = AskFirstLocation(console);
    }
    const Location second = AskSecondLocation(console);

    PrintLine(console);
    PrintLine(console, ResultLine(GreatCircleDistance(first, second)));
    return platform::kExitOrdinary;
}

}  // namespace arclen
