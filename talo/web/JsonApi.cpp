#include "talo/web/JsonApi.h"

#include <cstdio>

#include "common/eventexport/ExportTrace.h"
#include "talo/web/Json.h"

namespace talo::web {

namespace {

// A damaged file has no miniSEED and no picture: they are not made of it.
void EventFileMembers(JsonWriter& json, const EventFileEntry& file) {
    const bool damaged = !file.problems.empty();
    const auto made = [&](const std::string& address) {
        return damaged ? std::optional<std::string>() : address;
    };
    json.Member("name", file.name)
        .Member("orientation", std::string(1, static_cast<char>(file.header.OrientationCode)))
        .Member("time", file.time)
        .Member("points", static_cast<std::int64_t>(file.heldPoints))
        .Member("bytes", static_cast<std::int64_t>(file.bytes))
        .Member("peakCounts", file.peakCounts)
        .Member("peakPercent", file.peakPercent)
        .Member("damaged", damaged ? std::optional(ProblemsText(file.problems)) : std::nullopt)
        .Member("download", "/events/" + file.name)
        .Member("miniseed", made("/events/" + file.name + ".mseed"))
        .Member("picture", made("/events/" + file.name + ".png"))
        .Member("header", "/api/events/" + file.name);
}

std::string ClockText(std::int64_t clock_ns) {
    const std::int64_t seconds =
        clock_ns >= 0 ? clock_ns / 1'000'000'000 : (clock_ns - 999'999'999) / 1'000'000'000;
    const eventexport::CivilTime t = eventexport::CivilFromSeconds(seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

}  // namespace

std::string StationJson(const StationSnapshot& s, const ServiceFacts& facts,
                        const std::vector<WebEvent>& recent) {
    JsonWriter json;
    json.BeginObject();
    json.Member("ready", s.published);
    json.Key("settings").BeginObject();
    json.Member("stationName", s.stationName)
        .Member("stationId", s.stationId)
        .Member("version", s.version)
        .Member("mode", s.mode)
        .Member("converterType", s.converterType)
        .Member("samplesPerDataPoint", s.samplesPerDataPoint)
        .Member("temporaryBufferSize", s.temporaryBufferSize)
        .Member("sampleCountToSaveFile", s.sampleCountToSaveFile)
        .Member("noiseRangeToIgnore", s.noiseRangeToIgnore)
        .Member("alarmLevel", s.alarmLevel)
        .Member("beepOnFileSave", s.beepOnFileSave)
        .Member("latitude", s.latitude)
        .Member("longitude", s.longitude)
        .Member("adcValueAtZeroVolts", s.adcValueAtZeroVolts)
        .Member("adcValueAtMinVolts", s.adcValueAtMinVolts)
        .Member("adcValueAtMaxVolts", s.adcValueAtMaxVolts);
    json.Key("seismometers").BeginArray();
    for (const SeismometerState& seismometer : s.seismometers) {
        json.BeginObject()
            .Member("slot", seismometer.slot)
            .Member("orientation", seismometer.orientation)
            .Member("address", seismometer.address)
            .Member("channel", seismometer.channel)
            .Member("monitored", seismometer.monitored)
            .EndObject();
    }
    json.EndArray().EndObject();
    json.Key("state").BeginObject();
    json.Member("clock", ClockText(s.clock_ns))
        .Member("samplingRate", s.samplingRate)
        .Member("bufferIndicator", std::string(1, s.bufferIndicator))
        .Member("recording", s.bufferIndicator == 'Q')
        .Member("aboveCount", s.aboveCount)
        .Member("belowCount", s.belowCount)
        .Member("alarmStarted", s.alarmStarted)
        .Member("savePath", s.savePath)
        .Member("diskFreeBytes", facts.diskFreeBytes)
        .Member("diskTotalBytes", facts.diskTotalBytes)
        .Member("eventsSaved", s.eventsSaved)
        .Member("uptimeSeconds", facts.uptime_s);
    json.EndObject();
    json.Key("recent").BeginArray();
    for (const WebEvent& event : recent) {
        json.BeginObject().Member("kind", event.kind).Member("clock", ClockText(event.time_ns));
        if (event.kind == "saved") {
            json.Key("files").BeginArray();
            for (const std::string& file : event.files) json.String(file);
            json.EndArray();
        }
        if (event.kind == "rate") json.Member("rate", event.rate);
        if (event.kind == "savePath") json.Member("savePath", event.text);
        json.EndObject();
    }
    json.EndArray();
    json.Key("streams")
        .BeginObject()
        .Member("network", facts.network)
        .Member("station", facts.stationCode)
        .EndObject();
    json.Member("seedlinkPort", facts.seedlinkPort).Member("archive", facts.archiveOn);
    json.EndObject();
    return json.Text() + "\n";
}

std::string EventsJson(const std::vector<EventEntry>& events) {
    JsonWriter json;
    json.BeginObject().Key("events").BeginArray();
    for (const EventEntry& event : events) {
        json.BeginObject()
            .Member("time", event.time)
            .Member("peakCounts", event.peakCounts)
            .Member("peakPercent", event.peakPercent);
        json.Key("files").BeginArray();
        for (const EventFileEntry& file : event.files) {
            json.BeginObject();
            EventFileMembers(json, file);
            json.EndObject();
        }
        json.EndArray().EndObject();
    }
    json.EndArray().EndObject();
    return json.Text() + "\n";
}

std::string EventHeaderJson(const EventFileEntry& file) {
    JsonWriter json;
    json.BeginObject();
    EventFileMembers(json, file);
    json.Key("fields").BeginObject();
    for (const eventformat::HeaderField& field : eventformat::kHeaderFields) {
        if (field.newFormatOnly && !file.header.NewFormat()) continue;
        if (field.value == nullptr) {
            json.Member(field.name, file.header.StationName);
        } else if (field.kind == eventformat::FieldKind::kCharacter) {
            json.Member(field.name, std::string(1, static_cast<char>(file.header.*field.value)));
        } else {
            json.Member(field.name, static_cast<int>(file.header.*field.value));
        }
    }
    json.EndObject().EndObject();
    return json.Text() + "\n";
}

std::string HealthJson(const StationSnapshot& s, const ServiceFacts& facts) {
    JsonWriter json;
    json.BeginObject()
        .Member("ready", s.published)
        .Member("uptimeSeconds", facts.uptime_s)
        .Member("samplingRate", s.samplingRate)
        .Member("diskFreeBytes", facts.diskFreeBytes)
        .Member("diskTotalBytes", facts.diskTotalBytes)
        .Member("clients", facts.clients)
        .Member("requests", facts.requests)
        .EndObject();
    return json.Text() + "\n";
}

std::string ArchiveJson(const std::vector<DayFileEntry>& days) {
    JsonWriter json;
    json.BeginObject().Key("days").BeginArray();
    for (const DayFileEntry& day : days) {
        json.BeginObject()
            .Member("stream", day.stream)
            .Member("year", day.year)
            .Member("day", day.day)
            .Member("bytes", static_cast<std::int64_t>(day.bytes))
            .Member("path", day.path)
            .EndObject();
    }
    json.EndArray().EndObject();
    return json.Text() + "\n";
}

}  // namespace talo::web
