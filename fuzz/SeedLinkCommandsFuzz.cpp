// Fuzz target: what a SeedLink client sends, through the line splitter and
// the session, and the transfer it asks for run over a small ring.
//
// Input: the first byte's low six bits set the size of the reads the bytes
// arrive in (1 to 64), its top two how many times the client sends them (1,
// 4, 16 or 64: a short input makes many lines); the rest are the client's
// bytes.
//
// Properties: a line the splitter gives is never longer than the bound and
// holds no line end; an answer is "OK", "ERROR", HELLO's, CAT's or INFO
// packets of 520 bytes; a TIME window never ends before it begins; the
// cursor over the ring gives whole packets of records held, and ends. What
// the session and the splitter hold does not grow with the lines: at most
// kMostSelectors selectors, and (counted by the address sanitizer's
// allocator) at most kMostHeldBytes however much the client sends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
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
    return state;
}

// A fixed time for the INFO records, so that a run repeats.
std::int64_t Now() {
    return 1'774'622'244'000'000'000;
}

bool IsAnswer(const std::string& message) {
    if (message == "OK\r\n" || message == "ERROR\r\n") return true;
    if (message.rfind(std::string(kHelloVersion), 0) == 0) return true;
    if (message.rfind("XX TALO  ", 0) == 0) return true;
    return message.size() == kPacketBytes && message.rfind("SLINFO ", 0) == 0;
}

void RunTransfer(const TransferRequest& request) {
    Cursor cursor(Ring(), nullptr, request);
    std::string packets;
    for (int i = 0; i < 64; ++i) {
        const Cursor::Step step = cursor.Next(packets);
        if (step != Cursor::Step::kPacket) break;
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
            if (session.Request().selectors.size() > kMostSelectors) {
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
