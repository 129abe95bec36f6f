/*
 * Answers requests to the station, dataselect and availability services. Answer is the way in: it
 * splits the path into service and method, serves the fixed pages itself, has the query parsed and
 * passes the result to one of three query methods. These take their data from the settings and the
 * archive the object holds, keep what the query selects, and render it as XML, text, JSON, GeoCSV
 * or a stream of records. Empty results go through NoData and errors through FdsnErrorAnswer, so
 * they look alike across the services.
 */
#include "talo/web/FdsnServices.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

#include "common/eventexport/ArchiveTiming.h"
#include "common/eventexport/ExportTrace.h"
#include "common/json/Json.h"

namespace talo::web {

namespace {

// Turns the byte limit into a record limit and the record count into the announced length, so it
// has to equal what the sender writes for one record.
constexpr std::uint64_t kRecordBytes = 512;
constexpr const char* kXml = "application/xml";
constexpr const char* kText = "text/plain; charset=utf-8";

struct ServiceFacts {
    std::string_view name;
    std::string_view version;
};
// Decides which services exist: Answer refuses a name that is not listed here. A new row also
// needs its FdsnService value in Answer, which otherwise takes an unmatched name for availability.
constexpr ServiceFacts kServices[] = {
    {"station", "1.1.0"}, {"dataselect", "1.1.0"}, {"availability", "1.0.0"}};

std::string_view VersionOf(std::string_view service) {
    for (const ServiceFacts& facts : kServices) {
        if (facts.name == service) return facts.version;
    }
    return "1.0.0";
}

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Supplies the words after the number in an error page. A status without a case still works but
// reads "Error", so add a case along with a new status.
const char* Reason(int status) {
    switch (status) {
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request-URI Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

HttpAnswer Document(std::string body, const char* contentType) {
    HttpAnswer answer;
    answer.contentType = contentType;
    answer.body = std::move(body);
    // Answers depend on an archive and settings that may change, so caches are told not to keep
    // them. The status stays at HttpAnswer's default; FdsnErrorAnswer overwrites it afterwards.
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

HttpAnswer NoData(const FdsnQuery& query, std::string_view service, const std::string& target) {
    // The caller chooses with nodata how an empty result looks. 404 comes with a readable page;
    // 204 is the default and goes out without a body, as HTTP requires for that status.
    if (query.nodata == 404) {
        return FdsnErrorAnswer(404, "No data matches the selection", service, target);
    }
    HttpAnswer answer;
    answer.status = 204;
    return answer;
}

// The great-circle distance in degrees.
double ArcDegrees(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRadians = std::numbers::pi / 180;
    const double a = std::sin((lat2 - lat1) * kRadians / 2);
    const double b = std::sin((lon2 - lon1) * kRadians / 2);
    // The haversine formula, which stays exact for points close together. From (0, 0) to (0, 90):
    // a is 0, b is sin 45° = 0.7071 and h is 0.5, so the result is 2 * asin(0.7071), or 90
    // degrees.
    const double h = a * a + std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) * b * b;
    // Rounding can lift the root slightly above 1 for opposite points, and asin would then give
    // nan; the min prevents that.
    return 2 * std::asin(std::min(1.0, std::sqrt(h))) / kRadians;
}

// Whether the station's one epoch (from `start_ns`, open) meets the query's times.
bool EpochMatches(const FdsnQuery& query, const TimeWindow& window,
                  std::optional<std::int64_t> start_ns) {
    // An unknown start counts as the earliest possible time. Such a station passes startbefore
    // with any later time, but fails startafter.
    std::int64_t start = std::numeric_limits<std::int64_t>::min();
    if (start_ns) start = *start_ns;
    // Only the window's end can exclude the station: its epoch is open, so it reaches past any
    // window start. An end equal to the station's start still matches, while startbefore and
    // startafter below are strict.
    if (window.end_ns && *window.end_ns < start) return false;
    if (query.startBefore_ns && !(start < *query.startBefore_ns)) return false;
    if (query.startAfter_ns && !(start > *query.startAfter_ns)) return false;
    // An open epoch ends after every time, and before none.
    if (query.endBefore_ns) return false;
    return true;
}

bool PlaceMatches(const FdsnQuery& query, double latitude, double longitude) {
    // The bounds belong to the box, so a station exactly on minlatitude is kept. A bound that was
    // not given excludes nothing.
    if (query.minLatitude && latitude < *query.minLatitude) return false;
    if (query.maxLatitude && latitude > *query.maxLatitude) return false;
    if (query.minLongitude && longitude < *query.minLongitude) return false;
    if (query.maxLongitude && longitude > *query.maxLongitude) return false;
    // The radius is measured only when the centre is complete. Finish refuses a radius without
    // both coordinates, so a radius in a parsed query has its centre here.
    if (query.latitude && query.longitude) {
        const double arc = ArcDegrees(*query.latitude, *query.longitude, latitude, longitude);
        if (query.minRadius && arc < *query.minRadius) return false;
        if (query.maxRadius && arc > *query.maxRadius) return false;
    }
    return true;
}

std::string Location(const std::string& location, bool dashes) {
    // In formats separated by spaces an empty location would vanish and shift the later columns to
    // the left, hence the dashes. Between the bars of GeoCSV it can stay empty.
    return location.empty() && dashes ? "--" : location;
}

std::string Rate(double rate_hz) {
    char text[32];
    // %g drops trailing zeros, so 100.0 reads "100" and 0.1 reads "0.1". Ten digits, a sign, a
    // point and an exponent fit well within 32 characters.
    std::snprintf(text, sizeof text, "%.10g", rate_hz);
    return text;
}

// A row of the availability answers.
struct AvailabilityRow {
    // Points into the streams vector of AvailabilityQuery, which must stay alive and unchanged
    // while rows exist. The address also serves as the stream's identity when the JSON answer
    // groups rows.
    const StreamSpans* stream = nullptr;
    std::int64_t start_ns = 0, end_ns = 0;
    std::size_t spans = 0;
};

// Writes the service name into the XML without escaping, which works because Answer calls this
// only with a name from kServices. The parameter lists are written out by hand and not taken from
// the query reader's table, so a change there has to be repeated here.
std::string Wadl(std::string_view service) {
    std::string wadl =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<application xmlns=\"http://wadl.dev.java.net/2009/02\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
        "  <resources base=\"/fdsnws/" +
        std::string(service) + "/1/\">\n";
    // Appends one resource to wadl, with a GET method and, when post is true, a POST method that
    // lists the same parameters. It captures wadl by reference, so the order of the calls is the
    // order in the document.
    const auto resource = [&](std::string_view path, std::string_view type,
                              std::initializer_list<std::string_view> parameters, bool post) {
        wadl += "    <resource path=\"" + std::string(path) + "\">\n";
        for (const char* method : {"GET", "POST"}) {
            if (std::string_view(method) == "POST" && !post) continue;
            wadl += "      <method name=\"" + std::string(method) + "\">\n        <request>\n";
            for (const std::string_view p : parameters) {
                wadl += "          <param name=\"" + std::string(p) +
                        "\" style=\"query\" type=\"xs:string\"/>\n";
            }
            wadl +=
                "        </request>\n        <response status=\"200\"><representation "
                "mediaType=\"" +
                std::string(type) +
                "\"/></response>\n        <response status=\"204 400 404 413 414 500 "
                "503\"/>\n      </method>\n";
        }
        wadl += "    </resource>\n";
    };
    if (service == "station") {
        resource("query", "application/xml",
                 {"starttime",
                  "endtime",
                  "startbefore",
                  "startafter",
                  "endbefore",
                  "endafter",
                  "network",
                  "station",
                  "location",
                  "channel",
                  "minlatitude",
                  "maxlatitude",
                  "minlongitude",
                  "maxlongitude",
                  "latitude",
                  "longitude",
                  "minradius",
                  "maxradius",
                  "level",
                  "includerestricted",
                  "includeavailability",
                  "matchtimeseries",
                  "format",
                  "nodata"},
                 true);
    } else if (service == "dataselect") {
        resource("query", "application/vnd.fdsn.mseed",
                 {"starttime", "endtime", "network", "station", "location", "channel", "quality",
                  "minimumlength", "longestonly", "format", "nodata"},
                 true);
    } else {
        // Both paths take the same parameters and differ only in whether a stream's spans are
        // summed up into one row.
        for (const char* path : {"extent", "query"}) {
            resource(path, "text/plain",
                     {"starttime", "endtime", "network", "station", "location", "channel",
                      "quality", "merge", "mergegaps", "show", "limit", "orderby",
                      "includerestricted", "format", "nodata"},
                     true);
        }
    }
    // Listed without POST to agree with Answer, which accepts a body only for a query or extent.
    resource("version", "text/plain", {}, false);
    wadl += "  </resources>\n</application>\n";
    return wadl;
}

std::string UsagePage(std::string_view service) {
    return "The station's FDSN " + std::string(service) + " web service, version " +
           std::string(VersionOf(service)) + ".\n\nAsk /fdsnws/" + std::string(service) +
           "/1/query" + (service == "availability" ? " or /fdsnws/availability/1/extent" : "") +
           " as the FDSN web services describe it; /fdsnws/" + std::string(service) +
           "/1/application.wadl lists the parameters.\n";
}

}  // namespace

HttpAnswer FdsnErrorAnswer(int status, const std::string& message, std::string_view service,
                           const std::string& target) {
    std::string shown;
    // The target is echoed into a plain-text page, so it is cut to 1024 bytes, and bytes outside
    // printable ASCII become ?. A line break in it can therefore not start a new line of the page.
    for (const char c : target.substr(0, 1024)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte >= 0x7F ? '?' : c;
    }
    HttpAnswer answer =
        Document("Error " + std::to_string(status) + ": " + Reason(status) + "\n\n" + message +
                     "\n\nUsage details are available from /fdsnws/" + std::string(service) +
                     "/1/\n\nRequest:\n" + shown + "\n\nRequest Submitted:\n" +
                     stationmeta::IsoTime(NowSeconds() * 1'000'000'000) + "\n\nService version:\n" +
                     std::string(VersionOf(service)) + "\n",
                 kText);
    // Set after Document, which builds the page like any other. The body already carries the same
    // number, so the two must come from the same argument.
    answer.status = status;
    return answer;
}

// archive_ is built from settings_, not from the parameter, which has been moved from by then.
// Members are initialised in the order the class declares them, so settings_ has to be declared
// before archive_.
FdsnServices::FdsnServices(FdsnSettings settings)
    : settings_(std::move(settings)), archive_(settings_.archiveRoot) {}

stationmeta::StationDescription FdsnServices::Station() const {
    const stationmeta::StationMetadata* metadata =
        settings_.metadata ? &*settings_.metadata : nullptr;
    // The start comes from the first of two sources that has one: the first day in the archive,
    // then the start date in the metadata. When neither has it, start_s stays empty and
    // EpochMatches treats the start as unknown.
    std::optional<std::int64_t> start_s;
    if (!settings_.archiveRoot.empty()) {
        start_s = eventexport::FirstArchiveDay_s(settings_.archiveRoot, settings_.identity.codes);
    }
    if (!start_s && metadata && metadata->start) {
        int year = 0, month = 0, day = 0;
        // Reads the date part only, so the station starts at midnight of that day; a time after
        // the date is ignored.
        std::sscanf(metadata->start->c_str(), "%4d-%2d-%2d", &year, &month, &day);
        start_s = eventexport::DaysFromCivil(year, month, day) * 86400;
    }
    return stationmeta::Describe(metadata, settings_.identity.codes, settings_.identity.channels,
                                 settings_.facts, start_s);
}

HttpAnswer FdsnServices::Answer(std::string_view path, std::string_view query,
                                const std::optional<std::string>& body, const std::string& target) {
    // Expects the path from the service name on: "station/1/query" gives the service "station" and
    // the rest "1/query". Without a slash the whole path is the service and the rest is empty,
    // which leads to the usage page.
    const std::size_t slash = path.find('/');
    const std::string_view service = path.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
    const bool known = std::any_of(std::begin(kServices), std::end(kServices),
                                   [&](const ServiceFacts& f) { return f.name == service; });
    if (!known) {
        // Names "station" as the service because the error page prints a usage path and a version,
        // and an unknown name has neither.
        return FdsnErrorAnswer(404,
                               "No such service: the station serves station, dataselect "
                               "and availability",
                               "station", target);
    }
    const FdsnService kind = service == "station"      ? FdsnService::kStation
                             : service == "dataselect" ? FdsnService::kDataselect
                                                       : FdsnService::kAvailability;
    const bool isQuery =
        rest == "1/query" || (kind == FdsnService::kAvailability && rest == "1/extent");
    // body is set for a POST. This comes before the other paths are looked at, so a POST to
    // version gives 400, and so does a POST to a method that does not exist.
    if (body && !isQuery) {
        return FdsnErrorAnswer(400, "Only a query takes a POST", service, target);
    }
    if (rest == "1/version") return Document(std::string(VersionOf(service)) + "\n", kText);
    if (rest == "1/application.wadl") return Document(Wadl(service), kXml);
    if (rest == "1" || rest == "1/" || rest.empty()) return Document(UsagePage(service), kText);
    if (!isQuery) return FdsnErrorAnswer(404, "No such method of the service", service, target);

    // For a POST only the body is parsed; a query string in its address is not read.
    std::variant<FdsnQuery, QueryError> parsed =
        body ? ParseFdsnPost(kind, *body) : ParseFdsnQuery(kind, query);
    if (const QueryError* error = std::get_if<QueryError>(&parsed)) {
        return FdsnErrorAnswer(error->status, error->message, service, target);
    }
    // Refers into parsed, which lives until this function returns. The query methods may use it
    // while they run, but an answer that outlives them must not keep it.
    const FdsnQuery& asked = std::get<FdsnQuery>(parsed);
    switch (kind) {
        case FdsnService::kStation:
            return StationQuery(asked, target);
        case FdsnService::kDataselect:
            return DataselectQuery(asked, target);
        case FdsnService::kAvailability:
            return AvailabilityQuery(asked, rest == "1/extent", target);
    }
    // The switch covers the three services, so this line is reached only by a kind outside the
    // enum.
    return FdsnErrorAnswer(500, "The service could not answer", service, target);
}

HttpAnswer FdsnServices::StationQuery(const FdsnQuery& query, const std::string& target) {
    const stationmeta::StationDescription station = Station();
    std::optional<std::int64_t> start_ns;
    if (station.start_s) start_ns = *station.start_s * 1'000'000'000;
    // A copy with the station's own facts but no channels, filled below with the matching ones in
    // their original order.
    stationmeta::StationDescription chosen = station;
    chosen.channels.clear();
    bool stationMatches = false;
    for (const stationmeta::ChannelDescription& channel : station.channels) {
        // Codes and window have to match within the same selection. any_of also keeps a channel
        // from being listed twice: with the selections HHZ and HH*, the channel HHZ is added once.
        const bool wanted =
            std::any_of(query.selections.begin(), query.selections.end(), [&](const Selection& s) {
                return s.Matches(station.network, station.station, channel.location,
                                 channel.code) &&
                       EpochMatches(query, s.window, start_ns);
            });
        if (wanted) chosen.channels.push_back(channel);
        stationMatches = stationMatches || wanted;
    }
    // The place belongs to the whole station, so it is tested once and not for each channel. A
    // station without any matching channel counts as no data, even at network or station level.
    if (!stationMatches || !PlaceMatches(query, station.latitude_deg, station.longitude_deg)) {
        return NoData(query, "station", target);
    }
    // The reader lets only four levels through, so what is left after three tests is response.
    const stationmeta::Level level = query.level == "network"   ? stationmeta::Level::kNetwork
                                     : query.level == "station" ? stationmeta::Level::kStation
                                     : query.level == "channel" ? stationmeta::Level::kChannel
                                                                : stationmeta::Level::kResponse;
    if (query.format == "text") {
        return Document(stationmeta::StationText({chosen}, level), kText);
    }
    return Document(stationmeta::StationXml({chosen}, level, NowSeconds()), kXml);
}

HttpAnswer FdsnServices::DataselectQuery(const FdsnQuery& query, const std::string& target) {
    // The division rounds down, so the answer stays within mostBytes: 1 MiB allows 2048 records,
    // and a limit of 1000 bytes allows one.
    const std::uint64_t mostRecords = settings_.mostBytes / kRecordBytes;
    SelectedRecords records =
        archive_.Records(query.selections, mostRecords, {query.minimumLength_s, query.longestOnly});
    // Decided before any record is sent, since the status cannot change once the body is under
    // way.
    if (records.tooMany) {
        return FdsnErrorAnswer(413,
                               "The answer would hold more than " +
                                   std::to_string(settings_.mostBytes >> 20) +
                                   " MiB of miniSEED (TALO_FDSN_LIMIT): ask for a shorter window "
                                   "or fewer channels",
                               "dataselect", target);
    }
    if (records.records == 0) return NoData(query, "dataselect", target);
    HttpAnswer answer;
    answer.contentType = "application/vnd.fdsn.mseed";
    answer.headers.emplace_back("Cache-Control", "no-store");
    // Reads the count before records is moved into the sender. The length is announced ahead of
    // the stream, so the two have to agree to the byte.
    answer.streamBytes = records.records * kRecordBytes;
    // The callback runs after this function has returned, so it must own the records. The shared
    // pointer keeps the sender alive as long as a copy of the callback exists, and copies share
    // the one sender.
    auto sender = std::make_shared<RecordSender>(std::move(records));
    answer.stream = [sender](char* buffer, std::size_t room) { return sender->Fill(buffer, room); };
    return answer;
}

HttpAnswer FdsnServices::AvailabilityQuery(const FdsnQuery& query, bool extent,
                                           const std::string& target) {
    // Kept in a local variable until the answer is written, because the rows point into it.
    // Without mergegaps the allowed gap is 0 seconds.
    const std::vector<StreamSpans> streams =
        archive_.Spans(query.selections, query.mergeGaps_s.value_or(0));
    std::vector<AvailabilityRow> rows;
    for (const StreamSpans& stream : streams) {
        if (extent) {
            // Relies on streams that have at least one span and on spans in order of time. Spans
            // from 00:00 to 01:00 and from 02:00 to 03:00 give one extent row from 00:00 to 03:00
            // with a count of 2; a query gives two rows with a count of 1 each.
            rows.push_back({&stream, stream.spans.front().start_ns, stream.spans.back().end_ns,
                            stream.spans.size()});
        } else {
            for (const DataSpan& span : stream.spans) {
                rows.push_back({&stream, span.start_ns, span.end_ns, 1});
            }
        }
    }
    if (query.orderBy == "latestupdate" || query.orderBy == "latestupdate_desc") {
        const bool down = query.orderBy == "latestupdate_desc";
        // The rows of a stream share its update time, and a stable sort leaves equal rows in their
        // old order. A stream's rows therefore stay next to each other, which the JSON grouping
        // needs.
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return down ? a.stream->updated_ns > b.stream->updated_ns
                        : a.stream->updated_ns < b.stream->updated_ns;
        });
    } else if (extent &&
               (query.orderBy == "timespancount" || query.orderBy == "timespancount_desc")) {
        // Only an extent is ordered by count. In a query each row counts one span, so the sort
        // would change nothing.
        const bool down = query.orderBy == "timespancount_desc";
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
            return down ? a.spans > b.spans : a.spans < b.spans;
        });
    }
    // Cuts after sorting, so the first rows in the order asked for remain. The limit counts rows:
    // streams for an extent, single spans for a query.
    if (query.limit && rows.size() > *query.limit) rows.resize(*query.limit);
    if (rows.empty()) return NoData(query, "availability", target);

    // An extent shows the update time whether or not it was asked for; a query shows it only with
    // show=latestupdate.
    const bool updated = extent || query.showLatestUpdate;
    std::string text;
    if (query.format == "json") {
        boost::json::object json;
        json["created"] = stationmeta::IsoTime(NowSeconds() * 1'000'000'000);
        json["version"] = 1.0;
        // A reference into json, so new keys belong above this line: an object that grows may move
        // its values and leave sources dangling.
        boost::json::array& sources = json["datasources"].emplace_array();
        // One source a stream: the query's spans gathered under it.
        for (std::size_t r = 0; r < rows.size();) {
            const StreamSpans& stream = *rows[r].stream;
            boost::json::object source;
            source["network"] = stream.network;
            source["station"] = stream.station;
            source["location"] = stream.location;
            source["channel"] = stream.channel;
            source["quality"] = std::string(1, stream.quality);
            source["samplerate"] = stream.rate_hz;
            if (updated) source["updated"] = stationmeta::IsoTime(stream.updated_ns);
            if (extent) {
                source["earliest"] = stationmeta::IsoTime(rows[r].start_ns);
                source["latest"] = stationmeta::IsoTime(rows[r].end_ns);
                source["timespanCount"] = rows[r].spans;
                source["restriction"] = "OPEN";
                ++r;
            } else {
                boost::json::array& spans = source["timespans"].emplace_array();
                // Compares addresses, not codes, so two streams that differ only in quality or
                // sample rate remain separate sources. The first test is true on entry, so the
                // outer loop moves on by at least one row.
                for (; r < rows.size() && rows[r].stream == &stream; ++r) {
                    spans.push_back(boost::json::array{stationmeta::IsoTime(rows[r].start_ns),
                                                       stationmeta::IsoTime(rows[r].end_ns)});
                }
            }
            sources.push_back(std::move(source));
        }
        HttpAnswer answer = Document(common::JsonText(json) + "\n", "application/json");
        return answer;
    }
    if (query.format == "request") {
        for (const AvailabilityRow& row : rows) {
            const StreamSpans& s = *row.stream;
            // The six words stand in the order that a POST selection line has, and "--" keeps the
            // count at six when the location is empty.
            text += s.network + " " + s.station + " " + Location(s.location, true) + " " +
                    s.channel + " " + stationmeta::IsoTime(row.start_ns) + " " +
                    stationmeta::IsoTime(row.end_ns) + "\n";
        }
        return Document(std::move(text), kText);
    }
    const bool geocsv = query.format == "geocsv";
    const char separator = geocsv ? '|' : ' ';
    // Column names must not contain spaces, because GeoCSV turns the spaces of this line into
    // bars.
    std::string header = "Network Station Location Channel Quality SampleRate Earliest Latest";
    if (updated) header += " Updated";
    if (extent) header += " TimeSpans Restriction";
    if (geocsv) {
        std::replace(header.begin(), header.end(), ' ', '|');
        // Units and types must match the header column by column. There are eight to begin with,
        // one more with the update time and two more for an extent, so eleven at most; a new
        // column has to be added in all three strings and in the rows below.
        std::string units = "unitless|unitless|unitless|unitless|unitless|hertz|ISO_8601|ISO_8601";
        std::string types = "string|string|string|string|string|float|datetime|datetime";
        if (updated) {
            units += "|ISO_8601";
            types += "|datetime";
        }
        if (extent) {
            units += "|unitless|unitless";
            types += "|integer|string";
        }
        text = "#dataset: GeoCSV 2.0\n#delimiter: |\n#field_unit: " + units +
               "\n#field_type: " + types + "\n" + header + "\n";
    } else {
        text = "#" + header + "\n";
    }
    for (const AvailabilityRow& row : rows) {
        const StreamSpans& s = *row.stream;
        // Writes the values in the order of the header. The sum starts with a std::string, so the
        // separator is appended as a character at each step.
        std::string line = s.network + separator + s.station + separator +
                           Location(s.location, !geocsv) + separator + s.channel + separator +
                           s.quality + separator + Rate(s.rate_hz) + separator +
                           stationmeta::IsoTime(row.start_ns) + separator +
                           stationmeta::IsoTime(row.end_ns);
        if (updated) line += separator + stationmeta::IsoTime(s.updated_ns);
        // to_string has to stand next to the first separator: a char plus a literal such as "OPEN"
        // would be pointer arithmetic, not text.
        if (extent) line += separator + std::to_string(row.spans) + separator + "OPEN";
        text += line + "\n";
    }
    return Document(std::move(text), geocsv ? "text/csv" : kText);
}

}  // namespace talo::web
