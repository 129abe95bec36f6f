/*
 * Builds and reads the packets that go over the wire, and writes the older protocol's INFO
 * answers. DataPacket and SePacket frame a record or payload; PacketSequence and ReadSePacket take
 * such frames apart again, so each pair must agree on its layout. An INFO answer is made in two
 * steps: InfoXml writes the text, then InfoPackets has libmseed pack it into miniSEED log records,
 * each sent behind its own header. The functions share no state.
 */
#include "talo/seedlink/Packets.h"

#include <libmseed.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace talo::seedlink {

namespace {

constexpr int kRecordBytes = 512;
// HPTMODULUS is libmseed's count of time ticks in a second; at 1,000,000 a tick is 1000 ns.
constexpr std::int64_t kNanosecondsPerHpTick = 1'000'000'000 / HPTMODULUS;

// The mask keeps the low 24 bits, so the result is exactly six digits: 255 gives "0000FF", and
// 0x1000000 gives "000000".
std::string Hex6(std::uint32_t sequence) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%06X", static_cast<unsigned>(sequence & 0xFFFFFF));
    return std::string(text.data(), 6);
}

// Text as an XML attribute value.
std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
        }
    }
    return out;
}

std::string Attribute(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + Escaped(value) + "\"";
}

std::string Sequence(const std::optional<std::uint32_t>& sequence) {
    return sequence ? Hex6(*sequence) : "000000";
}

// Leaves the tag open: InfoXml ends it with "/>" when nothing goes inside, or with ">" and a
// closing tag later.
std::string StationOpening(const ServerIdentity& identity, const StationState& state) {
    const archive::StreamCodes& codes = identity.codes;
    return "<station" + Attribute("name", codes.station) + Attribute("network", codes.network) +
           Attribute("description", identity.organisation) +
           Attribute("begin_seq", Sequence(state.beginSequence)) +
           Attribute("end_seq", Sequence(state.endSequence)) + Attribute("stream_check", "enabled");
}

std::string Streams(const StationState& state) {
    std::string xml;
    for (const StreamState& stream : state.streams) {
        xml += "<stream" + Attribute("location", stream.location) +
               Attribute("seedname", stream.channel) + Attribute("type", "D") +
               Attribute("begin_time", InfoTime(stream.begin_ns)) +
               Attribute("end_time", InfoTime(stream.end_ns)) + Attribute("begin_recno", "0") +
               Attribute("end_recno", "0") + Attribute("gap_check", "disabled") +
               Attribute("gap_treshold", "0") + "/>\n";
    }
    return xml;
}

std::string Connections(const StationState& state) {
    std::string xml;
    for (const ConnectionState& client : state.connections) {
        // begin_seq is the station's first number, the same for every client; only current_seq is
        // the client's own.
        xml += "<connection" + Attribute("host", client.host) +
               Attribute("port", std::to_string(client.port)) +
               Attribute("ctime", InfoTime(client.connected_ns)) +
               Attribute("begin_seq", Sequence(state.beginSequence)) +
               Attribute("current_seq", Hex6(client.sequence)) + Attribute("sequence_gaps", "0") +
               Attribute("txcount", std::to_string(client.packets)) +
               Attribute("totBytes", std::to_string(client.bytes)) +
               Attribute("begin_seq_valid", "yes") +
               Attribute("realtime", client.transferring ? "yes" : "no") +
               Attribute("end_of_data", "no") +
               Attribute("protocol", client.webSocket ? "websocket" : "tcp") + "/>\n";
    }
    return xml;
}

// The handler msr_pack calls for each finished record. It must copy the bytes, since libmseed
// reuses its buffer for the next record; handlerData is the vector InfoPackets passed in.
void KeepPacket(char* record, int length, void* handlerData) {
    auto& records = *static_cast<std::vector<std::string>*>(handlerData);
    records.emplace_back(record, static_cast<std::size_t>(length));
}

// Taking the array by reference keeps its size known to sizeof. strncpy writes no terminator when
// the code fills the space, so the last byte is set by hand; longer codes are cut to ten
// characters.
void CopyCode(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

std::string DataPacket(std::uint32_t sequence, std::span<const std::uint8_t> record) {
    std::string packet = "SL" + Hex6(sequence);
    packet.append(reinterpret_cast<const char*>(record.data()), record.size());
    return packet;
}

std::string SePacket(char format, char subformat, std::uint64_t number, std::string_view stationId,
                     std::string_view payload) {
    // The ID's length has a single byte in the header, so a longer ID is cut to 255 bytes to keep
    // the two in step.
    stationId = stationId.substr(0, 255);
    std::string packet(kSeHeaderBytes, '\0');
    packet[0] = 'S';
    packet[1] = 'E';
    packet[2] = format;
    packet[3] = subformat;
    const auto length = static_cast<std::uint32_t>(payload.size());
    // Length and number are written lowest byte first, whatever the machine's own order: a payload
    // of 512 bytes gives 00 02 00 00. The length counts the payload alone, without header or
    // station ID.
    for (std::size_t i = 0; i < 4; ++i) packet[4 + i] = static_cast<char>(length >> (8 * i));
    for (std::size_t i = 0; i < 8; ++i) packet[8 + i] = static_cast<char>(number >> (8 * i));
    packet[16] = static_cast<char>(stationId.size());
    packet.append(stationId);
    packet.append(payload);
    return packet;
}

// Gives nothing both for a wrong start and for a packet not yet complete. Bytes after the packet
// are allowed, and size tells how far it reaches.
std::optional<SePacketParts> ReadSePacket(std::string_view bytes) {
    if (bytes.size() < kSeHeaderBytes || bytes.substr(0, 2) != "SE") return std::nullopt;
    // Goes through unsigned char, because a negative char would spread its sign over the higher
    // bits when widened.
    const auto byte = [&bytes](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
    };
    SePacketParts parts;
    parts.format = bytes[2];
    parts.subformat = bytes[3];
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length |= byte(4 + i) << (8 * i);
    for (std::size_t i = 0; i < 8; ++i) parts.number |= byte(8 + i) << (8 * i);
    const std::size_t idLength = static_cast<std::size_t>(byte(16));
    // The ID is tested first so that the second subtraction cannot wrap below zero; adding the
    // lengths up is left until both are known to fit.
    if (bytes.size() - kSeHeaderBytes < idLength ||
        bytes.size() - kSeHeaderBytes - idLength < length) {
        return std::nullopt;
    }
    parts.stationId = std::string(bytes.substr(kSeHeaderBytes, idLength));
    parts.payload = bytes.substr(kSeHeaderBytes + idLength, static_cast<std::size_t>(length));
    parts.size = kSeHeaderBytes + idLength + static_cast<std::size_t>(length);
    return parts;
}

// Takes only the upper-case digits Hex6 writes: "SL00001A" gives 1 * 16 + 10 = 26. An INFO packet
// also starts with "SL", but the 'I' of "SLINFO" is no hexadecimal digit, so it gives nothing.
std::optional<std::uint32_t> PacketSequence(std::string_view packet) {
    if (packet.size() < kHeaderBytes || packet.substr(0, 2) != "SL") return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : packet.substr(2, 6)) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) != 0 ? c - '0'
                          : (c >= 'A' && c <= 'F')                         ? c - 'A' + 10
                                                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string InfoTime(std::int64_t utc_ns) {
    using namespace std::chrono;
    // Rounds down as IsoTime does, so the time of day is never negative. The fraction has four
    // digits, cut and not rounded: 123456 microseconds are written as .1234.
    const auto time = sys_time<nanoseconds>(nanoseconds(utc_ns));
    const auto day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<microseconds>(time - day));
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%04d/%02u/%02u %02d:%02d:%02d.%04d",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count() / 100));
    return text.data();
}

std::optional<std::string> InfoXml(const ServerIdentity& identity, const StationState& state,
                                   std::string_view level) {
    std::string upper(level);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool all = upper == "ALL";
    const bool known = all || upper == "ID" || upper == "CAPABILITIES" || upper == "STATIONS" ||
                       upper == "STREAMS" || upper == "GAPS" || upper == "CONNECTIONS";
    // The level is taken in any case; an unknown one gives no document, which the caller must tell
    // from an empty text.
    if (!known) return std::nullopt;
    std::string xml =
        "<?xml version=\"1.0\"?>\n<seedlink" +
        Attribute("software", std::string(kProtocolVersion) + " (" + identity.software + ")") +
        Attribute("organization", identity.organisation) +
        Attribute("started", InfoTime(identity.started_ns));
    // ID has nothing inside the root element, so the tag closes itself here; the other levels go
    // on to a closing tag.
    if (upper == "ID") return xml + "/>\n";
    xml += ">\n";
    if (upper == "CAPABILITIES" || all) {
        for (const char* capability : {"dialup", "multistation", "window-extraction", "info:id",
                                       "info:capabilities", "info:stations", "info:streams",
                                       "info:gaps", "info:connections", "info:all", "websocket"}) {
            xml += "<capability" + Attribute("name", capability) + "/>\n";
        }
    }
    if (upper != "CAPABILITIES") {
        xml += StationOpening(identity, state);
        if (upper == "STATIONS") {
            xml += "/>\n";
        } else {
            // GAPS passes both tests below and yields a station element with no children.
            xml += ">\n";
            if (upper == "STREAMS" || all) xml += Streams(state);
            if (upper == "CONNECTIONS" || all) xml += Connections(state);
            xml += "</station>\n";
        }
    }
    return xml + "</seedlink>\n";
}

std::vector<std::string> InfoPackets(const ServerIdentity& identity, std::string_view xml,
                                     std::int64_t now_ns) {
    std::vector<std::string> records;
    MSRecord* record = msr_init(nullptr);
    if (record == nullptr) return {};
    CopyCode(record->network, identity.codes.network);
    CopyCode(record->station, identity.codes.station);
    CopyCode(record->location, identity.codes.location);
    CopyCode(record->channel, "LOG");
    record->dataquality = 'D';
    record->starttime = static_cast<hptime_t>(now_ns / kNanosecondsPerHpTick);
    // Log text is no time series, so its rate is 0; the samples are the characters, one byte each.
    record->samprate = 0;
    record->reclen = kRecordBytes;
    record->encoding = DE_ASCII;
    record->byteorder = 1;
    record->sampletype = 'a';
    // libmseed takes the samples through a pointer that is not const, hence a copy, which must
    // outlive msr_pack.
    std::string text(xml);
    record->datasamples = text.data();
    record->numsamples = static_cast<int64_t>(text.size());
    int64_t packed = 0;
    // The 1 asks for a flush: without it the text left over at the end, too short to fill a
    // record, would not be packed.
    msr_pack(record, &KeepPacket, &records, &packed, 1, 0);
    // msr_free also frees datasamples, but this memory belongs to the string, so the pointer is
    // cleared first.
    record->datasamples = nullptr;
    msr_free(&record);
    std::vector<std::string> packets;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The star tells the client that more packets follow, the blank marks the last: three
        // records give star, star, blank. Both headers are eight characters, as long as a data
        // packet's.
        std::string packet = i + 1 < records.size() ? "SLINFO *" : "SLINFO  ";
        std::string body = records[i];
        // Brings each body to the full 512 bytes, so a client can count on packets of 520.
        body.resize(kRecordBytes, '\0');
        packets.push_back(packet + body);
    }
    return packets;
}

}  // namespace talo::seedlink
