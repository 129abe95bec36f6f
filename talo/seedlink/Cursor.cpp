#include "talo/seedlink/Cursor.h"

#include <algorithm>

#include "talo/seedlink/Packets.h"

namespace talo::seedlink {

Cursor::Cursor(const RecordRing& ring, const ArchiveRecords* archive, TransferRequest request)
    : ring_(ring), request_(std::move(request)) {
    const std::uint64_t oldest = ring_.Oldest();
    const std::uint64_t next = ring_.Next();
    RingSpan span;
    std::uint32_t newest = 0;
    archive::Record record;
    if (next > oldest && ring_.Copy(oldest, record)) {
        span = {record.sequence, next - oldest};
        if (ring_.Copy(next - 1, record)) newest = record.sequence;
    }
    position_ = next;
    const Wants wants = [this](const RecordHeader& header) { return Wanted(header); };
    if (request_.sequence) {
        const std::uint32_t sequence = *request_.sequence;
        if (const std::optional<std::uint64_t> found = ring_.FindSequence(sequence)) {
            position_ = *found;
        } else if (span.count > 0 &&
                   SequenceDistance(newest, sequence) <= archive::kLastSequence / 2) {
            // Ahead of the newest: the records to come (the number after the
            // newest is the next one made).
            position_ = next;
        } else {
            // Older than the ring: what the archive still has, then the whole ring.
            if (archive != nullptr) archive_ = archive->FromSequence(sequence, span, wants);
            position_ = oldest;
        }
    } else if (request_.begin_ns) {
        position_ = ring_.FindTime(*request_.begin_ns);
        const bool ringReaches =
            span.count > 0 && ring_.Copy(oldest, record) && record.start_ns <= *request_.begin_ns;
        if (archive != nullptr && !ringReaches) {
            archive_ = archive->FromTime(*request_.begin_ns, request_.end_ns, span, wants);
        }
    }
    fromArchive_.reserve(archive_.entries.size());
    for (const ArchiveEntry& entry : archive_.entries) fromArchive_.push_back(entry.sequence);
    std::sort(fromArchive_.begin(), fromArchive_.end());
}

bool Cursor::Wanted(const RecordHeader& header) const {
    if (request_.begin_ns && header.end_ns < *request_.begin_ns) return false;
    if (request_.end_ns && header.start_ns > *request_.end_ns) return false;
    return Selects(request_.selectors, header.location, header.channel, 'D');
}

Cursor::Step Cursor::Next(std::string& packets) {
    while (archiveAt_ < archive_.entries.size()) {
        // The archive gave only records the client wants.
        const ArchiveEntry& entry = archive_.entries[archiveAt_++];
        std::array<std::uint8_t, archive::kRecordBytes> bytes{};
        if (!reader_.Read(archive_, entry, bytes)) continue;
        packets += DataPacket(entry.sequence, bytes);
        last_ = entry.sequence;
        if (archiveAt_ == archive_.entries.size()) archive_ = ArchiveRun{};
        return Step::kPacket;
    }
    archiveAt_ = 0;
    archive_.entries.clear();
    while (true) {
        if (!ring_.Copy(position_, record_)) {
            if (position_ < ring_.Oldest()) return Step::kFellOff;
            return request_.mode == TransferMode::kDialUp ? Step::kEnd : Step::kWait;
        }
        ++position_;
        if (!fromArchive_.empty() &&
            std::binary_search(fromArchive_.begin(), fromArchive_.end(), record_.sequence)) {
            continue;
        }
        if (request_.mode == TransferMode::kWindow && request_.end_ns &&
            record_.start_ns > *request_.end_ns &&
            Selects(request_.selectors, record_.location, record_.channel, 'D')) {
            return Step::kEnd;
        }
        if (!Wanted({record_.sequence, record_.start_ns, record_.end_ns, record_.location,
                     record_.channel})) {
            continue;
        }
        packets += DataPacket(record_.sequence, record_.bytes);
        last_ = record_.sequence;
        return Step::kPacket;
    }
}

}  // namespace talo::seedlink
