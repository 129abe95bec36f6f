/*
 * Turns a station's metadata, codes and recorded channels into station descriptions, and writes
 * those as FDSN StationXML or as the pipe-separated text format. Describe comes first and settles
 * the values, taking the metadata file's before the fallbacks; StationXml and StationText then
 * format what it filled in. The XML helpers nest as the document does, from station to channel to
 * response to stage, and share one Writer whose text and depth grow with each call, so the order
 * of the calls is the order of the elements. The level asked for decides how deep both formats go.
 */
#include "common/stationmeta/StationXml.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace stationmeta {

namespace {

constexpr const char* kNamespace = "http://www.fdsn.org/xml/station/1";
constexpr const char* kSource = "Taloscope";
constexpr const char* kSender = "Taloscope station";
constexpr const char* kVelocity = "m/s";
constexpr const char* kVolts = "V";
constexpr const char* kCounts = "count";

// A number as XML and the text format write it: as short as it is exact to
// 10 significant digits.
std::string Number(double value) {
    // Ten digits, a sign, a point and an exponent stay well under 40 characters. 1234567.891234
    // becomes "1234567.891", and 2.0 becomes "2" because %g drops trailing zeros.
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Text safe in an element or an attribute: the five special characters
// escaped, a control character (which XML 1.0 cannot hold) as "?".
std::string Escaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        // Compared as unsigned: where char is signed, the bytes of a UTF-8 letter are negative and
        // would pass for control characters below 0x20. As it is they go through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                // One character in, one piece out, so the "&" of an escape just written is not
                // escaped again: "A&B" becomes "A&amp;B".
                escaped += byte < 0x20 || byte == 0x7F ? '?' : c;
        }
    }
    return escaped;
}

// The text format's fields may not hold its separator.
std::string Field(std::string_view text) {
    std::string field;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A space takes the separator's place, which keeps the number of columns: "A|B" is written
        // as "A B". Line breaks fall under 0x20 and go the same way, so a name cannot split its
        // row in two.
        field += c == '|' || byte < 0x20 ? ' ' : c;
    }
    return field;
}

// Whole seconds since 1970 as a time, or an empty string when there is none, which the text format
// shows as an empty column. The product must fit 64 bits of nanoseconds, which reach from 1677 to
// 2262. 86400 gives "1970-01-02T00:00:00.000000Z".
std::string SecondsText(std::optional<std::int64_t> seconds) {
    return seconds ? IsoTime(*seconds * 1'000'000'000) : std::string();
}

// Builds indented XML in one string. An Open needs a Close of the same name, in reverse order, as
// no stack of names is kept to check it. Leaf escapes its text, but attributes are taken as they
// are given, so callers pass values through Escaped first.
class Writer {
  public:
    void Open(const std::string& element, const std::string& attributes = {}) {
        Indent();
        out_ += "<" + element + (attributes.empty() ? "" : " " + attributes) + ">\n";
        ++depth_;
    }
    void Close(const std::string& element) {
        // Lowered before Indent, so that the end tag lines up with its start tag. A Close too many
        // would take the depth below zero, which Indent's cast turns into an enormous count of
        // spaces.
        --depth_;
        Indent();
        out_ += "</" + element + ">\n";
    }
    void Leaf(const std::string& element, const std::string& text,
              const std::string& attributes = {}) {
        Indent();
        // Start tag, text and end tag share a line, since a break or an indent inside would become
        // part of the value.
        out_ += "<" + element + (attributes.empty() ? "" : " " + attributes) + ">" + Escaped(text) +
                "</" + element + ">\n";
    }
    void Units(const std::string& element, const char* name) {
        Open(element);
        Leaf("Name", name);
        Close(element);
    }
    // Open to change, for the XML declaration that is no element and for moving the finished
    // document out.
    std::string& Text() { return out_; }

  private:
    void Indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
    std::string out_;
    int depth_ = 0;
};

// Comes without a leading space; callers that put it after another attribute add one, and only
// when there is a start.
std::string StartAttribute(std::optional<std::int64_t> start_s) {
    return start_s ? "startDate=\"" + SecondsText(start_s) + "\"" : std::string();
}

void WriteSensorStage(Writer& xml, const SensorStage& sensor, int number) {
    xml.Open("Stage", "number=\"" + std::to_string(number) + "\"");
    // A sensor with neither poles nor zeros is given as a plain gain: its stage then has just the
    // StageGain below.
    if (!sensor.poles.empty() || !sensor.zeros.empty()) {
        xml.Open("PolesZeros");
        xml.Units("InputUnits", kVelocity);
        xml.Units("OutputUnits", kVolts);
        xml.Leaf("PzTransferFunctionType", "LAPLACE (RADIANS/SECOND)");
        xml.Leaf("NormalizationFactor", Number(sensor.normalization));
        xml.Leaf("NormalizationFrequency", Number(sensor.frequency_hz));
        // Writes one list of complex roots, numbered upwards from `first`.
        const auto roots = [&](const char* element, const auto& values, int first) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                xml.Open(element, "number=\"" + std::to_string(first + static_cast<int>(i)) + "\"");
                xml.Leaf("Real", Number(values[i].real()));
                xml.Leaf("Imaginary", Number(values[i].imag()));
                xml.Close(element);
            }
        };
        roots("Zero", sensor.zeros, 0);
        // Poles carry on the numbering where the zeros end, so no number comes twice in the stage:
        // with two zeros (0 and 1) the first pole is 2.
        roots("Pole", sensor.poles, static_cast<int>(sensor.zeros.size()));
        xml.Close("PolesZeros");
    }
    xml.Open("StageGain");
    xml.Leaf("Value", Number(sensor.gain_VperMps));
    // The same frequency as the normalisation's above: the gain and the normalised poles and zeros
    // must hold at one frequency for their product to be the stage's response there.
    xml.Leaf("Frequency", Number(sensor.frequency_hz));
    xml.Close("StageGain");
    xml.Close("Stage");
}

void WriteDigitiserStage(Writer& xml, const ChannelResponse& response,
                         std::optional<double> rate_hz, int number) {
    xml.Open("Stage", "number=\"" + std::to_string(number) + "\"");
    // Coefficients without numerators or denominators: the stage changes volts to counts and
    // filters nothing, and its gain follows in StageGain.
    xml.Open("Coefficients");
    xml.Units("InputUnits", kVolts);
    xml.Units("OutputUnits", kCounts);
    xml.Leaf("CfTransferFunctionType", "DIGITAL");
    xml.Close("Coefficients");
    if (rate_hz) {
        // The converter samples at the channel's rate: no decimation, no delay.
        xml.Open("Decimation");
        xml.Leaf("InputSampleRate", Number(*rate_hz));
        xml.Leaf("Factor", "1");
        xml.Leaf("Offset", "0");
        xml.Leaf("Delay", "0");
        xml.Leaf("Correction", "0");
        xml.Close("Decimation");
    }
    xml.Open("StageGain");
    xml.Leaf("Value", Number(response.countsPerVolt));
    xml.Leaf("Frequency", Number(response.frequency_hz));
    xml.Close("StageGain");
    xml.Close("Stage");
}

// Needs channel.response to be set, which WriteChannel checks before the call. The sensitivity of
// the whole chain comes first, then its stages in the order the signal passes them.
void WriteResponse(Writer& xml, const ChannelDescription& channel) {
    const ChannelResponse& response = *channel.response;
    xml.Open("Response");
    xml.Open("InstrumentSensitivity");
    xml.Leaf("Value", Number(response.sensitivity));
    xml.Leaf("Frequency", Number(response.frequency_hz));
    // The input of the whole chain is that of its first stage: ground velocity with a sensor,
    // volts at the digitiser without one.
    xml.Units("InputUnits", response.sensor ? kVelocity : kVolts);
    xml.Units("OutputUnits", kCounts);
    xml.Close("InstrumentSensitivity");
    int stage = 1;
    // Stages count from 1 without gaps: the digitiser is stage 2 behind a sensor and stage 1
    // alone.
    if (response.sensor) WriteSensorStage(xml, *response.sensor, stage++);
    WriteDigitiserStage(xml, response, channel.rate_hz, stage);
    xml.Close("Response");
}

void WriteChannel(Writer& xml, const ChannelDescription& channel, Level level,
                  std::optional<std::int64_t> start_s) {
    std::string attributes = "code=\"" + Escaped(channel.code) + "\"";
    if (start_s) attributes += " " + StartAttribute(start_s);
    attributes += " locationCode=\"" + Escaped(channel.location) + "\"";
    xml.Open("Channel", attributes);
    xml.Leaf("Latitude", Number(channel.latitude_deg));
    xml.Leaf("Longitude", Number(channel.longitude_deg));
    xml.Leaf("Elevation", Number(channel.elevation_m));
    xml.Leaf("Depth", Number(channel.depth_m));
    // An unknown direction is left out, not written as 0, which would read as north or as
    // horizontal.
    if (channel.azimuth_deg) xml.Leaf("Azimuth", Number(*channel.azimuth_deg));
    if (channel.dip_deg) xml.Leaf("Dip", Number(*channel.dip_deg));
    xml.Leaf("Type", "CONTINUOUS");
    xml.Leaf("Type", "GEOPHYSICAL");
    if (channel.rate_hz) xml.Leaf("SampleRate", Number(*channel.rate_hz));
    if (!channel.sensorModel.empty()) {
        xml.Open("Sensor");
        xml.Leaf("Model", channel.sensorModel);
        xml.Close("Sensor");
    }
    if (!channel.digitiserModel.empty()) {
        xml.Open("DataLogger");
        xml.Leaf("Model", channel.digitiserModel);
        xml.Close("DataLogger");
    }
    // The response needs both the deepest level and a known one; at channel level a known response
    // is passed over.
    if (level == Level::kResponse && channel.response) WriteResponse(xml, channel);
    xml.Close("Channel");
}

// Sets the direction that a channel code's last letter implies. Dip counts down from horizontal,
// so -90 for Z means that up is positive. For another letter it returns null and leaves both
// numbers untouched; the caller uses the result just as a yes or no.
const char* DefaultAzimuthFor(char component, double& azimuth, double& dip) {
    switch (component) {
        case 'Z':
            azimuth = 0;
            dip = -90;
            return "Z";
        case 'N':
            azimuth = 0;
            dip = 0;
            return "N";
        case 'E':
            azimuth = 90;
            dip = 0;
            return "E";
        default:
            return nullptr;
    }
}

}  // namespace

std::string IsoTime(std::int64_t time_ns) {
    std::int64_t seconds = time_ns / 1'000'000'000;
    std::int64_t fraction = time_ns % 1'000'000'000;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder; a second is
    // borrowed to bring it into 0 to 999999999. For -1 ns, 0 s and -1 become -1 s and 999999999,
    // written 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    const auto when = static_cast<std::time_t>(seconds);
    std::tm t{};
    // Fills the caller's own struct, where gmtime would share a static one between threads.
    gmtime_r(&when, &t);
    char text[48];
    // tm counts years from 1900 and months from 0. The nanoseconds are cut to microseconds, not
    // rounded, since rounding 999999999 up would give 1000000, seven digits and a second too few.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(fraction / 1000));
    return text;
}

// `metadata` may be null: position and site then come from the options, directions from the
// channel codes, and no channel gets a response. The codes are taken as already settled by the
// caller.
StationDescription Describe(const StationMetadata* metadata, const miniseed::StreamCodes& codes,
                            const std::vector<RecordedChannel>& channels, const OptionFacts& facts,
                            std::optional<std::int64_t> start_s) {
    StationDescription station;
    station.network = codes.network;
    station.station = codes.station;
    station.latitude_deg = facts.latitude_deg;
    station.longitude_deg = facts.longitude_deg;
    station.site = facts.stationName;
    station.start_s = start_s;
    std::optional<double> countsPerVolt;
    if (metadata) {
        // Latitude and longitude fall back separately, so a file may give just one of them.
        station.latitude_deg = metadata->latitude_deg.value_or(facts.latitude_deg);
        station.longitude_deg = metadata->longitude_deg.value_or(facts.longitude_deg);
        station.elevation_m = metadata->elevation_m;
        if (!metadata->site.empty()) station.site = metadata->site;
        countsPerVolt = CountsPerVolt(metadata->digitiser, facts.adcMinCounts, facts.adcMaxCounts);
    }
    // After the file and the options have both had their turn, so the station code is the last
    // resort and a site name is missing only if the code is empty too.
    if (station.site.empty()) station.site = codes.station;
    for (const RecordedChannel& recorded : channels) {
        ChannelDescription channel;
        channel.seismometer = recorded.seismometer;
        channel.location = codes.location;
        channel.code = recorded.code;
        channel.rate_hz = recorded.rate_hz;
        // Channels copy the station's position, so this loop has to come after the metadata has
        // been applied to it.
        channel.latitude_deg = station.latitude_deg;
        channel.longitude_deg = station.longitude_deg;
        channel.elevation_m = station.elevation_m;
        // The orientation is the code's last letter, Z in EHZ. An empty code gets a space, which
        // matches no direction, as back() on an empty string is undefined.
        const char component = recorded.code.empty() ? ' ' : recorded.code.back();
        double azimuth = 0, dip = 0;
        if (DefaultAzimuthFor(component, azimuth, dip)) {
            channel.azimuth_deg = azimuth;
            channel.dip_deg = dip;
        }
        // The number indexes a fixed array, so one outside 0 to 2 is left with the defaults from
        // its code.
        if (metadata && recorded.seismometer >= 0 && recorded.seismometer < kSeismometers) {
            const SeismometerMetadata& s =
                metadata->seismometers[static_cast<std::size_t>(recorded.seismometer)];
            // Azimuth and dip override the letter's defaults one by one: a channel EHN with only
            // azimuth = 10 in the file gets azimuth 10 and keeps dip 0.
            if (s.azimuth_deg) channel.azimuth_deg = s.azimuth_deg;
            if (s.dip_deg) channel.dip_deg = s.dip_deg;
            channel.depth_m = s.depth_m;
            channel.sensorModel = s.model;
            channel.digitiserModel = metadata->digitiser.model;
            channel.response = ResponseOf(s, countsPerVolt);
        }
        station.channels.push_back(std::move(channel));
    }
    return station;
}

std::string StationXml(const std::vector<StationDescription>& stations, Level level,
                       std::int64_t created_s) {
    Writer xml;
    xml.Text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml.Open("FDSNStationXML", std::string("xmlns=\"") + kNamespace + "\" schemaVersion=\"1.2\"");
    xml.Leaf("Source", kSource);
    xml.Leaf("Sender", kSender);
    xml.Leaf("Created", SecondsText(created_s));
    // One station's network: its own, started with it.
    for (std::size_t first = 0; first < stations.size();) {
        // Groups neighbours of the same network in one element: networks XX, XX, YY give one with
        // 2 stations and one with 1. Stations of one network must therefore stand together in the
        // list. The group's start is its first station's. A station matches its own network, so
        // `end` passes `first` and the loop moves on.
        const std::string& network = stations[first].network;
        std::size_t end = first;
        while (end < stations.size() && stations[end].network == network) ++end;
        xml.Open("Network",
                 "code=\"" + Escaped(network) + "\"" +
                     (stations[first].start_s ? " " + StartAttribute(stations[first].start_s)
                                              : std::string()));
        xml.Leaf("TotalNumberStations", std::to_string(end - first));
        xml.Leaf("SelectedNumberStations", std::to_string(end - first));
        if (level != Level::kNetwork) {
            for (std::size_t s = first; s < end; ++s) {
                const StationDescription& station = stations[s];
                std::string attributes = "code=\"" + Escaped(station.station) + "\"";
                if (station.start_s) attributes += " " + StartAttribute(station.start_s);
                xml.Open("Station", attributes);
                xml.Leaf("Latitude", Number(station.latitude_deg));
                xml.Leaf("Longitude", Number(station.longitude_deg));
                xml.Leaf("Elevation", Number(station.elevation_m));
                xml.Open("Site");
                xml.Leaf("Name", station.site);
                xml.Close("Site");
                // The channel counts are written at station level too, where the channels
                // themselves are left out.
                xml.Leaf("TotalNumberChannels", std::to_string(station.channels.size()));
                xml.Leaf("SelectedNumberChannels", std::to_string(station.channels.size()));
                if (level == Level::kChannel || level == Level::kResponse) {
                    for (const ChannelDescription& channel : station.channels) {
                        WriteChannel(xml, channel, level, station.start_s);
                    }
                }
                xml.Close("Station");
            }
        }
        xml.Close("Network");
        first = end;
    }
    xml.Close("FDSNStationXML");
    // Text() returns a reference, which would be copied; the move hands over the buffer, and xml
    // is not used again.
    return std::move(xml.Text());
}

// One header line, then one row for each item. Optional values become empty columns, so that a row
// has as many separators as its header. No end time is known, so its column is left empty.
std::string StationText(const std::vector<StationDescription>& stations, Level level) {
    std::string text;
    switch (level) {
        case Level::kNetwork:
            text = "#Network|Description|StartTime|EndTime|TotalStations\n";
            // With no stations the header stands alone, and front() is not called on an empty
            // list.
            if (!stations.empty()) {
                text += Field(stations.front().network) + "|Taloscope station|" +
                        SecondsText(stations.front().start_s) + "||" +
                        std::to_string(stations.size()) + "\n";
            }
            return text;
        case Level::kStation:
            text = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
            for (const StationDescription& s : stations) {
                text += Field(s.network) + "|" + Field(s.station) + "|" + Number(s.latitude_deg) +
                        "|" + Number(s.longitude_deg) + "|" + Number(s.elevation_m) + "|" +
                        Field(s.site) + "|" + SecondsText(s.start_s) + "|\n";
            }
            return text;
        // The text format has no poles and zeros, so the response level gives the same rows as the
        // channel level.
        case Level::kChannel:
        case Level::kResponse:
            break;
    }
    text =
        "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|"
        "SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n";
    for (const StationDescription& s : stations) {
        for (const ChannelDescription& c : s.channels) {
            const auto optional = [](const std::optional<double>& value) {
                return value ? Number(*value) : std::string();
            };
            // All three stay empty together without a response, so a scale never appears without
            // its frequency and units.
            std::string scale, frequency, units;
            if (c.response) {
                scale = Number(c.response->sensitivity);
                frequency = Number(c.response->frequency_hz);
                units = c.response->sensor ? "M/S" : "V";
            }
            text += Field(s.network) + "|" + Field(s.station) + "|" + Field(c.location) + "|" +
                    Field(c.code) + "|" + Number(c.latitude_deg) + "|" + Number(c.longitude_deg) +
                    "|" + Number(c.elevation_m) + "|" + Number(c.depth_m) + "|" +
                    optional(c.azimuth_deg) + "|" + optional(c.dip_deg) + "|" +
                    Field(c.sensorModel) + "|" + scale + "|" + frequency + "|" + units + "|" +
                    optional(c.rate_hz) + "|" + SecondsText(s.start_s) + "|\n";
        }
    }
    return text;
}

}  // namespace stationmeta
