/*
 * Builds the web monitor's JSON answers from the snapshot, facts and listings passed in, keeping
 * no state between calls. Each answer is assembled as a Boost.JSON object and turned into text
 * only at the end, by Answer; EventObject alone hands back the object itself, so that it can be
 * nested. Small helpers settle how a value is told: Decimal rounds fractions, StationText takes
 * the station's own texts, and an empty optional becomes null. PutEventFileMembers is shared by
 * the event listing and the single-file answer, so a file is described alike in both.
 */
#include "talo/web/JsonApi.h"

#include <algorithm>
#include <cstdio>

#include "common/eventexport/ExportTrace.h"
#include "common/json/Json.h"
#include "common/miniseed/RecordPacking.h"

namespace talo::web {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;
using common::StationText;

// Measured values and settings with a fraction are told to 10 significant
// digits, a whole number as an integer.
constexpr int kDigits = 10;

value Decimal(double number) {
    return common::SignificantNumber(number, kDigits);
}
value Decimal(const std::optional<double>& number) {
    // An unset number stays in the answer as null, so a reader finds the same members whether or
    // not the value is known.
    return number ? Decimal(*number) : nullptr;
}
// Null when the size is unknown, which keeps it apart from a real size of 0 bytes.
value Bytes(const std::optional<std::uintmax_t>& bytes) {
    return bytes ? value(static_cast<std::uint64_t>(*bytes)) : nullptr;
}
value TextOrNull(const std::optional<std::string>& text) {
    return text ? value(StationText(*text)) : nullptr;
}

// A damaged file has no miniSEED and no picture: they are not made of it.
void PutEventFileMembers(object& json, const EventFileEntry& file) {
    const bool damaged = !file.problems.empty();
    // Yields no address for a damaged file, which TextOrNull then writes as null: the members
    // "miniseed" and "picture" are present either way. The plain download and the header address
    // don't pass through here and are given for damaged files too.
    const auto made = [&](const std::string& address) {
        return damaged ? std::optional<std::string>() : address;
    };
    json["name"] = StationText(file.name);
    // The header holds the orientation as a character's code, so it is narrowed to a char and told
    // as a one-letter text: 90 becomes "Z".
    json["orientation"] =
        StationText(std::string(1, static_cast<char>(file.header.OrientationCode)));
    json["time"] = file.time;
    json["points"] = static_cast<std::uint64_t>(file.heldPoints);
    json["bytes"] = static_cast<std::uint64_t>(file.bytes);
    json["peakCounts"] = file.peakCounts;
    json["peakPercent"] = Decimal(file.peakPercent);
    // Not a boolean: the text of the problems when there are some, otherwise null.
    json["damaged"] =
        TextOrNull(damaged ? std::optional(ProblemsText(file.problems)) : std::nullopt);
    json["download"] = StationText("/events/" + file.name);
    json["miniseed"] = TextOrNull(made("/events/" + file.name + ".mseed"));
    json["picture"] = TextOrNull(made("/events/" + file.name + ".png"));
    json["header"] = StationText("/api/events/" + file.name);
}

// Whole seconds only, with no zone mark in the text; the fraction is dropped towards the earlier
// second.
std::string ClockText(std::int64_t clock_ns) {
    // Integer division rounds towards zero, which would move a negative time forward, so negative
    // values are shifted first to round down. For -1 ns, (-1 - 999'999'999) / 1'000'000'000 gives
    // -1, not 0; exactly -1'000'000'000 ns also gives -1.
    const std::int64_t seconds =
        clock_ns >= 0 ? clock_ns / 1'000'000'000 : (clock_ns - 999'999'999) / 1'000'000'000;
    const eventexport::CivilTime t = eventexport::CivilFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// An answer's text: its one line.
std::string Answer(const object& json) {
    return common::JsonText(json) + "\n";
}

}  // namespace

std::string StationJson(const StationSnapshot& s, const ServiceFacts& facts,
                        const std::vector<WebEvent>& recent) {
    object json;
    // When this is false the answer is not cut short: the other members are still written from the
    // snapshot as it stands.
    json["ready"] = s.published;
    // This reference points into storage owned by `json`, and adding a member to `json` may move
    // that storage. So each section is filled completely before the next is added to its parent;
    // writing through `settings` after json["state"] exists could touch freed memory. The same
    // holds for `state` and for the arrays nested below.
    object& settings = json["settings"].emplace_object();
    settings["stationName"] = StationText(s.stationName);
    settings["stationId"] = StationText(s.stationId);
    settings["version"] = s.version;
    settings["mode"] = s.mode;
    settings["converterType"] = s.converterType;
    settings["samplesPerDataPoint"] = s.samplesPerDataPoint;
    settings["temporaryBufferSize"] = s.temporaryBufferSize;
    settings["sampleCountToSaveFile"] = s.sampleCountToSaveFile;
    settings["noiseRangeToIgnore"] = Decimal(s.noiseRangeToIgnore);
    settings["alarmLevel"] = s.alarmLevel;
    settings["beepOnFileSave"] = StationText(s.beepOnFileSave);
    settings["latitude"] = Decimal(s.latitude);
    settings["longitude"] = Decimal(s.longitude);
    settings["adcValueAtZeroVolts"] = s.adcValueAtZeroVolts;
    settings["adcValueAtMinVolts"] = s.adcValueAtMinVolts;
    settings["adcValueAtMaxVolts"] = s.adcValueAtMaxVolts;
    array& seismometers = settings["seismometers"].emplace_array();
    for (const SeismometerState& seismometer : s.seismometers) {
        seismometers.push_back(object{
            {"slot", seismometer.slot},
            {"orientation", StationText(seismometer.orientation)},
            {"address", seismometer.address},
            {"channel", seismometer.channel},
            {"monitored", seismometer.monitored},
        });
    }
    object& state = json["state"].emplace_object();
    state["clock"] = ClockText(s.clock_ns);
    state["loopClock"] = ClockText(s.loopClock_ns);
    if (s.holding) {
        state["holding"] = object{
            {"by", StationText(s.holding->by)},
            {"what", s.holding->what},
            {"since", ClockText(s.holding->since_ns)},
            {"text", StationText(s.holding->text)},
        };
    } else {
        state["holding"] = nullptr;
    }
    state["samplingRate"] = Decimal(s.samplingRate);
    // The schedule's own rate, exact: what a remote viewer's trace runs at.
    const int perPoint = std::max(1, s.conversionsPerPoint);
    // Both divisors are held to at least 1, so a count of 0 in the snapshot cannot cause a
    // division by zero. With 480 conversions per second, 4 per point and 3 seismometers, each one
    // gets 480 / (4 * 3) = 40 points per second.
    const int inTurn = std::max(1, s.seismometerCount);  // seismometers read in turn
    if (s.conversionRate_hz) {
        state["schedule"] = object{
            {"conversionsPerSecond", Decimal(*s.conversionRate_hz)},
            {"conversionsPerPoint", perPoint},
            {"seismometers", inTurn},
            {"pointsPerSecond", Decimal(*s.conversionRate_hz / (perPoint * inTurn))},
        };
    } else {
        state["schedule"] = nullptr;
    }
    // The waiting time is the points times the conversions each takes, over the conversion rate:
    // 240 points of 4 conversions at 480 per second are 2 seconds. Without a rate it is null,
    // while the counts are still told.
    state["backlog"] = object{
        {"points", s.backlogPoints},
        {"seconds", s.conversionRate_hz ? Decimal(static_cast<double>(s.backlogPoints) * perPoint /
                                                  *s.conversionRate_hz)
                                        : value(nullptr)},
        {"capacity", s.backlogCapacity},
        {"dropped", s.droppedPoints},
    };
    state["bufferIndicator"] = std::string(1, s.bufferIndicator);
    // Derived from the indicator just above, so the two cannot disagree.
    state["recording"] = s.bufferIndicator == 'Q';
    state["aboveCount"] = s.aboveCount;
    state["belowCount"] = s.belowCount;
    state["alarmStarted"] = s.alarmStarted;
    state["savePath"] = StationText(s.savePath);
    state["diskFreeBytes"] = Bytes(facts.diskFreeBytes);
    state["diskTotalBytes"] = Bytes(facts.diskTotalBytes);
    state["eventsSaved"] = s.eventsSaved;
    state["clockState"] = object{
        {"synchronised", s.clockSynchronised},
        {"estimatedErrorMicroseconds", s.clockError_us},
        {"timingQuality", miniseed::TimingQuality(s.clockSynchronised, s.clockError_us)},
    };
    state["uptimeSeconds"] = Decimal(facts.uptime_s);
    array& events = json["recent"].emplace_array();
    for (const WebEvent& event : recent) {
        // Taken afresh for each event, since growing the array may move the earlier elements.
        object& told = events.emplace_back(object()).as_object();
        told["kind"] = event.kind;
        told["clock"] = ClockText(event.time_ns);
        // Which further members an event has depends on its kind: "files", "rate" or "savePath";
        // any other kind has just its kind and clock.
        if (event.kind == "saved") {
            array& files = told["files"].emplace_array();
            for (const std::string& file : event.files) files.push_back(StationText(file));
        }
        if (event.kind == "rate") told["rate"] = Decimal(event.rate);
        if (event.kind == "savePath") told["savePath"] = StationText(event.text);
    }
    json["streams"] = object{
        {"network", StationText(facts.network)},
        {"station", StationText(facts.stationCode)},
    };
    json["seedlinkPort"] = facts.seedlinkPort ? value(*facts.seedlinkPort) : nullptr;
    json["archive"] = facts.archiveOn;
    return Answer(json);
}

// With no events the list is an empty array, not null; otherwise the order is the caller's.
std::string EventsJson(const std::vector<EventEntry>& events) {
    object json;
    array& listed = json["events"].emplace_array();
    for (const EventEntry& event : events) listed.push_back(EventObject(event));
    return Answer(json);
}

// The time and peaks are the entry's own, not worked out again from its files.
object EventObject(const EventEntry& event) {
    object told;
    told["time"] = event.time;
    told["peakCounts"] = event.peakCounts;
    told["peakPercent"] = Decimal(event.peakPercent);
    array& files = told["files"].emplace_array();
    for (const EventFileEntry& file : event.files) {
        PutEventFileMembers(files.emplace_back(object()).as_object(), file);
    }
    return told;
}

std::string EventHeaderJson(const EventFileEntry& file) {
    object json;
    PutEventFileMembers(json, file);
    object& fields = json["fields"].emplace_object();
    for (const eventformat::HeaderField& field : eventformat::kHeaderFields) {
        // A field that only the new format has is left out for an older header, rather than told
        // as null.
        if (field.newFormatOnly && !file.header.NewFormat()) continue;
        const std::string_view name = eventformat::UniqueName(field);
        // A null member pointer marks the station name, the one field read as text. This test must
        // come first, because the branches below read the header through that pointer.
        if (field.value == nullptr) {
            fields[name] = StationText(file.header.StationName);
        } else if (field.kind == eventformat::FieldKind::kCharacter) {
            fields[name] = StationText(std::string(1, static_cast<char>(file.header.*field.value)));
        } else {
            fields[name] = file.header.*field.value;
        }
    }
    return Answer(json);
}

// Uptime, sampling rate and disk sizes stand at the top level here, whereas StationJson puts them
// under "state".
std::string HealthJson(const StationSnapshot& s, const ServiceFacts& facts) {
    object json;
    json["ready"] = s.published;
    json["uptimeSeconds"] = Decimal(facts.uptime_s);
    json["samplingRate"] = Decimal(s.samplingRate);
    json["diskFreeBytes"] = Bytes(facts.diskFreeBytes);
    json["diskTotalBytes"] = Bytes(facts.diskTotalBytes);
    json["clients"] = static_cast<std::uint64_t>(facts.clients);
    json["requests"] = facts.requests;
    return Answer(json);
}

// Days are listed in the order given, and none gives an empty array.
std::string ArchiveJson(const std::vector<DayFileEntry>& days) {
    object json;
    array& listed = json["days"].emplace_array();
    for (const DayFileEntry& day : days) {
        listed.push_back(object{
            {"stream", StationText(day.stream)},
            {"year", day.year},
            {"day", day.day},
            {"bytes", static_cast<std::uint64_t>(day.bytes)},
            {"path", StationText(day.path)},
        });
    }
    return Answer(json);
}

}  // namespace talo::web
