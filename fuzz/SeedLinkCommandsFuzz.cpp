// Fuzz target: what a SeedLink client sends, through the line splitter and
// the session, and the transfer it asks for run over a small ring.
//
// Input: the first byte sets the size of the reads the bytes arrive in (1 to
// 64); the rest are the client's bytes.
//
// Properties: a line the splitter gives is never longer than the bound and
// holds no line end; an answer is "OK", "ERROR", HELLO's, CAT's or INFO
// packets of 520 bytes; a TIME window never ends before it begins; the
// cursor over the ring gives whole packets of records held, and ends.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "talo/seedlink/Commands.h"
#include "talo/seedlink/Cursor.h"
#include "talo/seedlink/Packets.h"
#include "talo/seedlink/Ring.h"
#include "talo/seedlink/Session.h"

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

bool IsAnswer(const std::string& message) {
    if (message == "OK\r\n" || message == "ERROR\r\n") return true;
    if (message.rfind(std::string(kProtocolVersion), 0) == 0) return true;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = (data[0] % 64) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    CommandLines splitter;
    Session session(Identity(), [] {
        StationState state;
        Ring().Describe(state);
        return state;
    });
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
            if (outcome.close) return 0;
        }
        if (!sound) return 0;
    }
    return 0;
}
