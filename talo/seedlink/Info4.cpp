/*
 * Builds the JSON answer to an INFO request and wraps it in one SE packet. InfoPacket4 checks the
 * item and the patterns, then starts from Base and adds the parts the item asks for; a failed
 * check returns through Error, so a client gets a whole answer or an error, never a part of one.
 * The helpers keep no state: they read the identity and the station state passed in, and answers
 * and errors both leave through Packet.
 */
#include "talo/seedlink/Info4.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

#include <boost/json.hpp>

#include "common/json/Json.h"
#include "talo/archive/Records.h"
#include "talo/seedlink/Packets.h"
#include "talo/seedlink/Selectors.h"

namespace talo::seedlink {

namespace json = boost::json;

namespace {

constexpr std::size_t kLongestPattern = 64;

// Tests only length and characters. The dot passes because the stream argument may carry a format
// after it, which ParseStreamSelector takes apart later. An empty pattern is refused: leaving a
// pattern out means sending fewer arguments.
bool IsPattern(std::string_view text) {
    if (text.empty() || text.size() > kLongestPattern) return false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '*' && c != '?' &&
            c != '.') {
            return false;
        }
    }
    return true;
}

json::object Base(const ServerIdentity& identity) {
    json::object object;
    std::string hello = HelloText(identity);
    // Without a carriage return, find gives npos and substr keeps the whole text.
    object["software"] = hello.substr(0, hello.find('\r'));
    object["organization"] = common::StationText(identity.organisation);
    return object;
}

// The answer is no data record, so it goes out with number 0 and an empty station ID.
std::string Packet(char subformat, const json::object& object) {
    return SePacket('J', subformat, 0, {}, common::JsonText(object));
}

std::string Error(const ServerIdentity& identity, std::string_view code, std::string_view text) {
    json::object object = Base(identity);
    object["error"] = {{"code", code}, {"message", text}};
    return Packet('E', object);
}

json::object Formats() {
    // Boost.JSON makes an object of a braced list whose elements are all pairs starting with a
    // string, so even a single entry such as D needs its double braces.
    return {
        {"2", {{"mimetype", "application/vnd.fdsn.mseed"}, {"subformat", {{"D", "data"}}}}},
        {"3", {{"mimetype", "application/vnd.fdsn.mseed3"}, {"subformat", {{"D", "data"}}}}},
        {"J",
         {{"mimetype", "application/json"},
          {"subformat", {{"I", "seedlink-info"}, {"E", "seedlink-error"}}}}},
    };
}

// The streams of one format that the pattern takes, "STREAM[.FORMAT]".
void AddStreams(json::array& streams, const std::vector<StreamState>& held, char format,
                std::string_view origin, const StreamSelector& pattern) {
    // The same "2D" and "3D" that Cursor::Selected passes to SelectsStream, so INFO and a transfer
    // judge a selector alike.
    const std::string code = std::string(1, format) + "D";
    // At 100 Hz the reported end lies 10,000,000 ns after the stream's end_ns; a rate of 0 adds
    // nothing, which also avoids dividing by zero.
    for (const StreamState& stream : held) {
        const std::string id = StreamId(stream.location, stream.channel);
        if (!SelectsStream({pattern}, id, code)) continue;
        // A record ends where the next would begin: a sample after its last.
        const std::int64_t end_ns =
            stream.end_ns + (stream.rate_hz > 0 ? std::llround(1e9 / stream.rate_hz) : 0);
        streams.push_back({{"id", id},
                           {"format", std::string(1, format)},
                           {"subformat", "D"},
                           {"origin", origin},
                           {"begin_time", IsoTime(stream.begin_ns)},
                           {"end_time", IsoTime(end_ns)}});
    }
}

json::array Connections(const StationState& state) {
    json::array connections;
    for (const ConnectionState& client : state.connections) {
        // current_seq depends on the protocol: a client of version 4 is shown by its number, an
        // older one by its sequence number.
        connections.push_back({
            {"host", client.host},
            {"port", client.port},
            {"ctime", IsoTime(client.connected_ns)},
            {"protocol", client.protocol == 4 ? "4.0" : "3.1"},
            {"websocket", client.webSocket},
            {"useragent", common::StationText(client.userAgent)},
            {"format", std::string(1, client.format)},
            {"current_seq", client.protocol == 4 ? client.number : client.sequence},
            {"txcount", client.packets},
            {"totbytes", client.bytes},
            {"realtime", client.transferring},
        });
    }
    return connections;
}

}  // namespace

std::string IsoTime(std::int64_t utc_ns) {
    using namespace std::chrono;
    // Rounding down to the day, then to the microsecond, keeps times before 1970 right: -1 ns
    // gives 1969-12-31T23:59:59.999999Z. The clock must count microseconds for its subseconds to
    // fit the six digits.
    const auto time = sys_time<nanoseconds>(nanoseconds(utc_ns));
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<microseconds>(time - day));
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count()));
    return text.data();
}

std::string InfoPacket4(const ServerIdentity& identity, const StationState& state,
                        const std::vector<std::string>& arguments, bool liveNumbers) {
    std::string item = arguments.empty() ? "" : arguments[0];
    for (char& c : item) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool stations = item == "STATIONS" || item == "STREAMS" || item == "CONNECTIONS";
    if ((item != "ID" && item != "FORMATS" && !stations) || arguments.size() > 3) {
        return Error(identity, "ARGUMENTS",
                     "INFO ITEM [STATION [STREAM]]: the items are ID, FORMATS, STATIONS, "
                     "STREAMS and CONNECTIONS");
    }
    // Runs for ID and FORMATS too: they make no use of patterns, but a malformed one still gets an
    // error.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!IsPattern(arguments[i])) {
            return Error(identity, "ARGUMENTS", "no pattern of IDs: " + arguments[i]);
        }
    }
    json::object answer = Base(identity);
    if (item == "FORMATS") answer["format"] = Formats();
    if (!stations) return Packet('I', answer);

    const std::string id = StationId(identity.codes.network, identity.codes.station);
    json::array list;
    // A pattern that does not match this station is no error: the answer then has an empty
    // "station" list.
    if (arguments.size() < 2 || CodeMatches(arguments[1], id)) {
        // Both stay 0 when the state has no first and last number of the kind asked for.
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        if (liveNumbers && state.liveBegin && state.liveEnd) {
            begin = *state.liveBegin;
            // end_seq is the number after the newest record: live records 10 to 14 give 10 and 15.
            // Sequence numbers take this step through NextSequence, as Cursor::Refill does.
            end = *state.liveEnd + 1;
        } else if (!liveNumbers && state.beginSequence && state.endSequence) {
            begin = *state.beginSequence;
            end = archive::NextSequence(*state.endSequence);
        }
        json::object station = {{"id", id},
                                {"description", common::StationText(identity.organisation)},
                                {"begin_seq", begin},
                                {"end_seq", end}};
        if (item == "STREAMS") {
            StreamSelector pattern;
            pattern.stream = "*";
            // Only STREAMS parses the third argument; for the other items it has just passed
            // IsPattern. A filter or a negation selects data to send and has no place in a
            // listing, so both are refused.
            if (arguments.size() == 3) {
                const std::optional<StreamSelector> asked = ParseStreamSelector(arguments[2]);
                if (!asked || !asked->filter.empty() || asked->negative) {
                    return Error(identity, "ARGUMENTS", "no pattern of streams: " + arguments[2]);
                }
                pattern = *asked;
            }
            json::array streams;
            AddStreams(streams, state.streams, '2', "native", pattern);
            AddStreams(streams, state.liveStreams, '3', "converted", pattern);
            station["stream"] = std::move(streams);
        }
        list.push_back(std::move(station));
    }
    answer["station"] = std::move(list);
    // Stands outside the station test, so the clients are listed even when the station pattern
    // matched nothing.
    if (item == "CONNECTIONS") answer["connection"] = Connections(state);
    return Packet('I', answer);
}

}  // namespace talo::seedlink
