// Fuzz target: what a SeedLink client sends, through the line splitter and
// the session (SeedLink 3.1, and 4.0 after "SLPROTO 4.0": its stream and
// station patterns, 64-bit numbers, ISO times and INFO items), and the
// transfer it asks for run over a small ring (a small live ring of real
// records for miniSEED 3).
//
// Input: the first byte's low six bits set the size of the reads the bytes
// arrive in (1 to 64), its top two how many times the client sends them (1,
// 4, 16 or 64: a short input makes many lines); the rest are the client's
// bytes.
//
// Properties: a line the splitter gives is never longer than the bound and
// holds no line end; an answer is "OK", "ERROR" (with SeedLink 4's code and
// why), HELLO's, CAT's, GETCAPABILITIES', INFO packets of 520 bytes or an SE
// packet of JSON that parses; a time window never ends before it begins; the
// cursor over the ring gives whole packets of records held (SE packets for
// SeedLink 4, their numbers rising, a miniSEED 3 record's CRC right and its
// clock's quality an extra header of JSON), and ends. What the session and
// the splitter hold does not grow with the lines: at most kMostSelectors
// selectors, and (counted by the address sanitizer's allocator) at most
// kMostHeldBytes however much the client sends.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "FuzzSupport.h"
#include "common/miniseed/MiniSeed3.h"
#include "common/miniseed/RecordPacking.h"
#include "talo/seedlink/Commands.h"
#include "talo/seedlink/Cursor.h"
#include "talo/seedlink/Packets.h"
#include "talo/seedlink/Ring.h"
#include "talo/seedlink/Session.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define TALO_COUNTS_ALLOCATION 1
#endif
#endif

namespace {

using namespace talo::seedlink;

const ServerIdentity& Identity() {
    static const ServerIdentity identity = [] {
        ServerIdentity made;
        made.codes = {"XX", "TALO", ""};
        made.organisation = "Taloscope station XX.TALO";
        return made;
    }();
    return identity;
}

// A ring of a few records: no real miniSEED is needed to choose among them.
const RecordRing& Ring() {
    static const RecordRing* ring = [] {
        auto* made = new RecordRing(16);
        std::uint32_t sequence = 999'990;
        for (int i = 0; i < 24; ++i) {
            talo::archive::Record record;
            record.sequence = sequence;
            record.network = "XX";
            record.station = "TALO";
            record.channel = i % 2 == 0 ? "HHZ" : "HHN";
            record.start_ns = 1'774'622'220'000'000'000 + std::int64_t{i} * 1'000'000'000;
            record.end_ns = record.start_ns + 990'000'000;
            made->Take(record);
            sequence = talo::archive::NextSequence(sequence);
        }
        return made;
    }();
    return *ring;
}

void KeepRecord(char* bytes, int length, void* out) {
    if (length == talo::archive::kRecordBytes) {
        std::memcpy(static_cast<talo::archive::Record*>(out)->bytes.data(), bytes, length);
    }
}

// A live ring of a few real records of a second, so that miniSEED 3 is made,
// each telling a clock's state as the station's feeds pack it.
const RecordRing& LiveRing() {
    static const RecordRing* ring = [] {
        auto* made = new RecordRing(8);
        for (int i = 0; i < 12; ++i) {
            talo::archive::Record record;
            record.network = "XX";
            record.station = "TALO";
            record.channel = i % 2 == 0 ? "HHZ" : "HHN";
            record.number = 1'774'622'220'000 + static_cast<std::uint64_t>(i);
            record.start_ns = 1'774'622'220'000'000'000 + std::int64_t{i / 2} * 1'000'000'000;
            record.end_ns = record.start_ns + 990'000'000;
            record.rate_hz = 100;
            record.samples = 100;
            const miniseed::PackedTrace trace =
                miniseed::MakePackedTrace({"XX", "TALO", ""}, record.channel, 100);
            trace->starttime = record.start_ns / 1000;
            trace->datasamples = std::malloc(100 * sizeof(std::int32_t));
            for (int k = 0; k < 100; ++k) static_cast<std::int32_t*>(trace->datasamples)[k] = k * i;
            trace->numsamples = trace->samplecnt = 100;
            std::int64_t packed = 0;
            const miniseed::RecordHeader header = miniseed::MakeTimedHeader(*trace);
            const miniseed::RecordTiming timing{static_cast<std::uint8_t>(i * 9), i % 3 != 0};
            miniseed::PackTimedRecords(*trace, *header, timing, true, KeepRecord, &record, packed);
            made->Take(record);
        }
        return made;
    }();
    return *ring;
}

// The selectors' vector at its most and a line not yet ended, with room for
// the sanitizer's own count of them.
constexpr std::size_t kMostHeldBytes = 16 * 1024;

// The bytes allocated and not yet freed; nothing when they are not counted.
std::optional<std::size_t> LiveBytes() {
#ifdef TALO_COUNTS_ALLOCATION
    return __sanitizer_get_current_allocated_bytes();
#else
    return std::nullopt;
#endif
}

StationState State() {
    StationState state;
    Ring().Describe(state);
    LiveRing().DescribeLive(state);
    return state;
}

// A fixed time for the INFO records, so that a run repeats.
std::int64_t Now() {
    return 1'774'622'244'000'000'000;
}

bool IsAnswer(const std::string& message) {
    if (message == "OK\r\n" || message == "ERROR\r\n") return true;
    if (message.rfind("ERROR ", 0) == 0 && message.find("\r\n") == message.size() - 2) return true;
    if (message == std::string(kCapabilities) + "\r\n") return true;
    if (const std::optional<SePacketParts> info = ReadSePacket(message)) {
        boost::system::error_code error;
        boost::json::parse(info->payload, error);
        return info->format == 'J' && info->size == message.size() && !error;
    }
    if (message.rfind(std::string(kHelloVersion), 0) == 0) return true;
    if (message.rfind("XX TALO  ", 0) == 0) return true;
    return message.size() == kPacketBytes && message.rfind("SLINFO ", 0) == 0;
}

// SeedLink 4's packets: whole SE packets of the format asked for, their numbers rising.
void CheckSePackets(std::string_view packets, const TransferRequest& request) {
    const char format = request.format == PacketFormat::kMiniSeed3 ? '3' : '2';
    std::uint64_t last = 0;
    while (!packets.empty()) {
        const std::optional<SePacketParts> parts = ReadSePacket(packets);
        if (!parts) talo_fuzz::PropertyFailed("a torn SE packet");
        if (parts->format != format || parts->stationId != "XX_TALO") {
            talo_fuzz::PropertyFailed("an SE packet of another format or station");
        }
        if (parts->number <= last && format == '3')
            talo_fuzz::PropertyFailed("a number not rising");
        last = parts->number;
        if (format == '3') {
            std::string record(parts->payload);
            if (record.size() < miniseed::kFixedHeader3Bytes)
                talo_fuzz::PropertyFailed("a short record");
            std::uint32_t crc = 0;
            std::memcpy(&crc, record.data() + 28, 4);
            std::memset(record.data() + 28, 0, 4);
            if (crc != miniseed::Crc32c(
                           {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()})) {
                talo_fuzz::PropertyFailed("a miniSEED 3 record whose CRC is wrong");
            }
            // The clock's quality, an extra header of JSON.
            std::uint16_t extraBytes = 0;
            std::memcpy(&extraBytes, record.data() + 34, 2);
            const std::size_t extraAt =
                miniseed::kFixedHeader3Bytes + static_cast<std::uint8_t>(record[33]);
            boost::system::error_code error;
            if (extraAt + extraBytes > record.size() ||
                !boost::json::parse(record.substr(extraAt, extraBytes), error).is_object() ||
                error) {
                talo_fuzz::PropertyFailed("a miniSEED 3 record without its clock's quality");
            }
        }
        packets.remove_prefix(parts->size);
    }
}

void RunTransfer(const TransferRequest& request) {
    const bool live = request.format == PacketFormat::kMiniSeed3;
    Cursor cursor(live ? LiveRing() : Ring(), nullptr, request);
    std::string packets;
    for (int i = 0; i < 64; ++i) {
        const Cursor::Step step = cursor.Next(packets);
        if (step != Cursor::Step::kPacket) break;
    }
    if (request.format != PacketFormat::kSeedLink3) {
        CheckSePackets(packets, request);
        return;
    }
    if (packets.size() % kPacketBytes != 0) talo_fuzz::PropertyFailed("a torn packet");
    for (std::size_t at = 0; at < packets.size(); at += kPacketBytes) {
        if (!PacketSequence(std::string_view(packets).substr(at, kPacketBytes))) {
            talo_fuzz::PropertyFailed("a packet without its SL header");
        }
    }
}

// Sends `bytes` to the session in reads of `chunk`; false once the client is
// to be dropped or has said BYE.
bool Feed(CommandLines& splitter, Session& session, std::string_view bytes, std::size_t chunk) {
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        std::vector<std::string> lines;
        const bool sound = splitter.Add(bytes.substr(at, chunk), lines);
        for (const std::string& line : lines) {
            if (line.size() > kMaxCommandLength ||
                line.find_first_of("\r\n") != std::string::npos) {
                talo_fuzz::PropertyFailed("the splitter gave a line it should have refused");
            }
            const bool wasTransferring = session.Transferring();
            const Outcome outcome = session.Handle(line);
            for (const std::string& message : outcome.messages) {
                if (!IsAnswer(message)) talo_fuzz::PropertyFailed("an answer of no known form");
            }
            if (outcome.startTransfer) {
                if (wasTransferring) talo_fuzz::PropertyFailed("a transfer started twice");
                const TransferRequest& request = session.Request();
                if (request.end_ns && (!request.begin_ns || *request.end_ns < *request.begin_ns)) {
                    talo_fuzz::PropertyFailed("a time window that ends before it begins");
                }
                RunTransfer(request);
            }
            if (session.Request().selectors.size() > kMostSelectors ||
                session.Request().streams.size() > kMostSelectors) {
                talo_fuzz::PropertyFailed("the session kept more selectors than the most");
            }
            if (outcome.close) return false;
        }
        if (!sound) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // What stays made for the process (the ring, libmseed's own state)
    // before any session is counted.
    Session session(Identity(), State, Now);
    for (const char* line : {"INFO ALL", "HELLO", "FETCH"}) session.Handle(line);
    RunTransfer(session.Request());
    (void)LiveRing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = (data[0] % 64) + 1;
    const int repeats = 1 << (2 * (data[0] >> 6));
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::optional<std::size_t> before = LiveBytes();
    CommandLines splitter;
    Session session(Identity(), State, Now);
    for (int pass = 0; pass < repeats; ++pass) {
        const bool goesOn = Feed(splitter, session, bytes, chunk);
        const std::optional<std::size_t> now = LiveBytes();
        if (before && now && *now > *before + kMostHeldBytes) {
            talo_fuzz::PropertyFailed("the session holds more the more lines it is sent");
        }
        if (!goesOn) break;
    }
    return 0;
}
