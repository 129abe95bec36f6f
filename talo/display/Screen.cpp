// The fixed items of the monitoring screen: header, location line, date line,
// clock, device line, buffer indicator and the prompt line; on the graphics
// screen the plot frame and the data banner; the message window.

#include "talo/display/Screen.h"

#include <cstdint>
#include <string>

#include "common/templates/Template.h"
#include "talo/display/Plotter.h"
#include "talo/eventfiles/FileNames.h"
#include "talo/events/Dispatcher.h"
#include "talo/services/ActivityLog.h"
#include "talo/services/TextHelpers.h"
#include "talo/services/TimeOfDay.h"
#include "talo/state/Talo.h"
#include "talo/state/Version.h"

namespace talo::display {

namespace {

constexpr int kSamplingRateRow = 3;
constexpr int kSecondsPerHour = 3600;
constexpr int kSecondsPerMinute = 60;

constexpr int kHeaderRow = 1;
constexpr int kDateColumn = 1;
constexpr int kClockColumn = 18;
constexpr int kProductColumn = 28;
constexpr int kDeviceColumn = 51;
constexpr int kLocationRow = 2;
constexpr int kBufferLabelColumn = 63;
constexpr int kBufferIndicatorColumn = 79;
constexpr int kNoticeColumn = 38;
constexpr int kNoticeFirstRow = 9;
constexpr int kNoticeSecondRow = 10;
constexpr int kBannerRow = 3;  // on the plot frame's top edge
constexpr int kRandomBannerColumn = 44;
constexpr int kFileBannerColumn = 37;
constexpr int kFirstLegendKey = 1;
constexpr int kLastLegendKey = 10;
constexpr int kStatusBlanks = 51;            // the part of the prompt line a new screen blanks
constexpr std::size_t kClockCharacters = 5;  // "HH:MM"
constexpr int kFebruary = 2;

constexpr std::string_view kLocationTemplate =
    "Loc: \\             \\ (\\ \\)  Lat: ####.###\\ \\ Long: ####.###\\ \\";
constexpr std::string_view kDeviceTemplate = "Addr\x10 ### Chan\x10 ### Orient\x10 &";
constexpr std::string_view kBufferLabel = "Current Buffer\x10";
constexpr std::string_view kNoticeFirst = " Graphics Adapter Not Installed";
constexpr std::string_view kNoticeSecond = "or DisplayLines=0 option selected";
constexpr std::string_view kRandomBanner = "** ARTIFICIAL DATA **";

void WriteAt(Talo& talo, int row, int column, std::string_view text) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(row, column);
    screen.Print(text);
}

}  // namespace

std::string LocationLine(const StationSettings& settings) {
    return common::FillTemplate(
        kLocationTemplate,
        {settings.StationName, settings.StationID, settings.LatitudeAbsolute,
         settings.LatitudeHemisphere, settings.LongitudeAbsolute, settings.LongitudeHemisphere});
}

std::string DeviceLine(const SeismometerSlot& slot) {
    return common::FillTemplate(kDeviceTemplate, {std::int64_t{slot.Address},
                                                  std::int64_t{slot.Channel}, slot.Orientation});
}

std::string DateLine(std::string_view dateText) {
    std::string date(dateText);
    // Whatever separators the system gave, the line shows dashes.
    if (date.size() > 2) date[2] = '-';
    if (date.size() > 5) date[5] = '-';
    const services::SystemDate parts = services::DateFromText(date);
    int dayOfYear = eventfiles::DayOfYear(parts.Month, parts.Day);
    if (parts.Month > kFebruary) dayOfYear += eventfiles::LeapDay(parts.Year);
    return common::FillTemplate("& (&)", {date, eventfiles::ThreeDigitText(dayOfYear)});
}

namespace {

// The banner of the data source on the frame's top edge. A long replay file
// name is cut at the end of the row: the row must not wrap onto row 4.
void DrawDataBanner(Talo& talo) {
    const StationSettings& settings = talo.settings;
    if (settings.OperatingMode == OperatingModeCode::kRandom) {
        WriteAt(talo, kBannerRow, kRandomBannerColumn, kRandomBanner);
    } else if (settings.OperatingMode == OperatingModeCode::kFile) {
        const std::string banner =
            "** DATA FROM FILE " + services::UpperCase(talo.acquisition.inputFileName) + " **";
        constexpr auto kRoom =
            static_cast<std::size_t>(platform::DisplayState::kColumns - kFileBannerColumn + 1);
        WriteAt(talo, kBannerRow, kFileBannerColumn, std::string_view(banner).substr(0, kRoom));
    }
}

}  // namespace

void DrawMonitoringScreen(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.ResetWindow();  // the whole screen, whatever band was in use
    screen.Clear();
    // The graphics mode comes up with a clear screen.
    if (talo.settings.GraphicsEnabled) screen.SetMode(platform::DisplayMode::kGraphics);
    DrawHeader(talo);
    DrawClock(talo);
    DrawDateLine(talo);
    for (int key = kFirstLegendKey; key <= kLastLegendKey; ++key) DrawLegendLine(talo, key);
    if (talo.settings.GraphicsEnabled) DrawListFrame(talo);
    DrawDeviceLine(talo);
    WriteAt(talo, kLocationRow, kBufferLabelColumn, kBufferLabel);
    // The trace frame, the data banner and the null-zone marks belong to the
    // graphics screen; the text screen says why they are missing.
    if (talo.settings.GraphicsEnabled) {
        screen.Pixels().Rectangle(kTraceLeft_px, kTraceTop_px, kTraceRight_px, kTraceBottom_px,
                                  true);
        DrawDataBanner(talo);
        DrawNullMarks(talo);
    } else {
        WriteAt(talo, kNoticeFirstRow, kNoticeColumn, kNoticeFirst);
        WriteAt(talo, kNoticeSecondRow, kNoticeColumn, kNoticeSecond);
    }
    WriteAt(talo, kPromptRow, 1, std::string(kStatusBlanks, ' '));
}

void DrawHeader(Talo& talo) {
    WriteAt(talo, kHeaderRow, kProductColumn,
            std::string(kProductName) + " " + std::string(talo.versionText));
    WriteAt(talo, kLocationRow, 1, LocationLine(talo.settings));
}

void DrawDateLine(Talo& talo) {
    WriteAt(talo, kHeaderRow, kDateColumn, DateLine(talo.machine.GetClock().DateText()));
}

void DrawClock(Talo& talo) {
    WriteAt(talo, kHeaderRow, kClockColumn,
            talo.machine.GetClock().TimeText().substr(0, kClockCharacters));
}

void DrawDeviceLine(Talo& talo) {
    const auto monitored = static_cast<std::size_t>(talo.settings.MonitoredIndex);
    WriteAt(talo, kHeaderRow, kDeviceColumn, DeviceLine(talo.slots.at(monitored)));
}

void ClearPromptLine(Talo& talo) {
    WriteAt(talo, kPromptRow, 1, std::string(kPromptLineBlanks, ' '));
}

void DrawBufferIndicator(Talo& talo) {
    WriteAt(talo, kLocationRow, kBufferIndicatorColumn,
            common::FillTemplate("&", {std::string(1, talo.acquisition.BufferIndicator)}));
}

void OpenMessageWindow(Talo& talo) {
    // Only the graphics screen has a message window; the text screen's dialog
    // prints where the cursor is.
    if (!talo.settings.GraphicsEnabled) {
        talo.commands.MessageWindowOpen = false;
        return;
    }
    talo.commands.MessageWindowOpen = true;
    services::Beep(talo);
    SaveScreenImage(talo);
    platform::DisplayState& screen = talo.machine.Screen();
    screen.SetWindow(kFileListFirstRow, kFileListLastRow);
    screen.Clear();
}

void CloseMessageWindow(Talo& talo) {
    platform::DisplayState& screen = talo.machine.Screen();
    screen.ResetWindow();
    if (talo.settings.GraphicsEnabled) {
        // The screen as it was before the dialog, trace and all.
        screen.SetMode(platform::DisplayMode::kGraphics);
        RestoreScreenImage(talo);
    } else {
        // The dialog printed over the text screen: draw it anew, as after a shell command.
        DrawMonitoringScreen(talo);
        DrawFileList(talo);
        DrawMarker(talo);
        // The redraw blanks the buffer indicator, and the dialog came during a save ("Q").
        DrawBufferIndicator(talo);
    }
    talo.commands.MessageWindowOpen = false;
}

void ShowSamplingRate(Talo& talo) {
    AcquisitionState& acquisition = talo.acquisition;
    // The time of the loop's points: the rate of the points as they were taken.
    const TimeOfDay time = services::ReadTimeOfDay(talo.samplerView.LoopClock());
    const auto now = static_cast<float>(time.hour * kSecondsPerHour +
                                        time.minute * kSecondsPerMinute + time.second);
    const float elapsed = now - acquisition.CycleStartSeconds;
    // Across midnight, or within one second, the last rate is shown again.
    if (elapsed > 0) {
        acquisition.SamplingRate = static_cast<float>(acquisition.RatePointCount) / elapsed;
        events::StationEvent measured;
        measured.kind = events::StationEventKind::kRateMeasured;
        measured.rate = acquisition.SamplingRate;
        events::RaiseStationEvent(talo, std::move(measured));
    }
    platform::DisplayState& screen = talo.machine.Screen();
    screen.Locate(kSamplingRateRow, 1);
    screen.Print(common::FillTemplate("Sampling Rate: ###.# /sec", {acquisition.SamplingRate}));
    acquisition.CycleStartSeconds = now;
    acquisition.RatePointCount = 0;
}

}  // namespace talo::display
