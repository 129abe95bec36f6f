#include "talo/seedlink/Cursor.h"

#include <algorithm>

#include "common/miniseed/MiniSeed3.h"
#include "talo/seedlink/Packets.h"

namespace talo::seedlink {

namespace {

// The ring's run of numbers as the archive's reads take it.
RingSpan SpanOf(const RingHeld& held) {
    return held.Empty() ? RingSpan{} : RingSpan{held.first, held.next - held.oldest};
}

}  // namespace

Cursor::Cursor(const RecordRing& ring, const ArchiveRecords* archive, TransferRequest request)
    : ring_(ring), archiveRecords_(archive), request_(std::move(request)) {
    const RingHeld held = ring_.Held();
    position_ = held.next;
    const Wants wants = [this](const RecordHeader& header) { return Wanted(header); };
    if (request_.number) {
        position_ = ring_.FindNumber(*request_.number);
    } else if (request_.sequence) {
        const std::uint32_t sequence = *request_.sequence;
        if (const std::optional<std::uint64_t> found = ring_.FindSequence(sequence)) {
            position_ = *found;
        } else if (!held.Empty() &&
                   SequenceDistance(held.newest, sequence) <= archive::kLastSequence / 2) {
            // Ahead of the newest: the records to come (the number after the
            // newest is the next one made).
            position_ = held.next;
        } else if (archive != nullptr) {
            // Older than the ring: what the archive still has, then the whole ring.
            position_ = ReadArchive([&](const RingSpan& span) {
                            return archive->FromSequence(sequence, span, wants);
                        }).oldest;
        } else {
            position_ = held.oldest;
        }
    } else if (request_.begin_ns) {
        position_ = ring_.FindTime(*request_.begin_ns);
        archive::Record record;
        const bool ringReaches = !held.Empty() && ring_.Copy(held.oldest, record) &&
                                 record.start_ns <= *request_.begin_ns;
        if (archive != nullptr && !ringReaches) {
            ReadArchive([&](const RingSpan& span) {
                return archive->FromTime(*request_.begin_ns, request_.end_ns, span, wants);
            });
        }
    }
}

RingHeld Cursor::ReadArchive(const std::function<ArchiveRun(const RingSpan&)>& read) {
    RingHeld held = ring_.Held();
    ArchiveRun run = read(SpanOf(held));
    if (held.Empty()) {
        // Unbounded by the ring, the read may have taken records the station
        // made meanwhile from some day files and not from others, while the
        // ring took them all: read again, up to the ring's oldest.
        const RingHeld after = ring_.Held();
        if (!after.Empty()) {
            held = after;
            run = read(SpanOf(held));
        }
    }
    Took(std::move(run));
    return held;
}

void Cursor::Took(ArchiveRun run) {
    archive_ = std::move(run);
    NewBatch();
}

void Cursor::NewBatch() {
    archiveAt_ = 0;
    // Only the ring's records are checked against these, and those the
    // archive gave before (earlier batches too) are older than the ring now
    // holds: each batch goes up to the ring's oldest, and the ring only moves on.
    fromArchive_.clear();
    fromArchive_.shrink_to_fit();
    fromArchive_.reserve(archive_.entries.size());
    for (const ArchiveEntry& entry : archive_.entries) fromArchive_.push_back(entry.sequence);
    std::sort(fromArchive_.begin(), fromArchive_.end());
}

void Cursor::Refill() {
    if (archiveRecords_ == nullptr) return;
    const Wants wants = [this](const RecordHeader& header) { return Wanted(header); };
    std::function<ArchiveRun(const RingSpan&)> read;
    if (archive_.more) {
        // Read into a copy, so that a second read starts where this one did.
        read = [&](const RingSpan& span) {
            ArchiveRun run = archive_;
            archiveRecords_->NextBatch(run, span, wants);
            return run;
        };
    } else if (last_ != 0) {
        read = [&](const RingSpan& span) {
            return archiveRecords_->FromSequence(archive::NextSequence(last_), span, wants);
        };
    } else if (request_.sequence) {
        read = [&](const RingSpan& span) {
            return archiveRecords_->FromSequence(*request_.sequence, span, wants);
        };
    } else if (request_.begin_ns) {
        read = [&](const RingSpan& span) {
            return archiveRecords_->FromTime(*request_.begin_ns, request_.end_ns, span, wants);
        };
    }
    position_ = read ? ReadArchive(read).oldest : ring_.Held().oldest;
}

bool Cursor::Selected(std::string_view location, std::string_view channel) const {
    switch (request_.format) {
        case PacketFormat::kSeedLink3:
            return Selects(request_.selectors, location, channel, 'D');
        case PacketFormat::kMiniSeed2:
            return SelectsStream(request_.streams, StreamId(location, channel), "2D");
        case PacketFormat::kMiniSeed3:
            return SelectsStream(request_.streams, StreamId(location, channel), "3D");
    }
    return false;
}

bool Cursor::Wanted(const RecordHeader& header) const {
    if (request_.begin_ns && header.end_ns < *request_.begin_ns) return false;
    if (request_.end_ns && header.start_ns > *request_.end_ns) return false;
    return Selected(header.location, header.channel);
}

bool Cursor::AddPacket(std::string& packets, std::uint32_t sequence, std::uint64_t number,
                       std::span<const std::uint8_t> bytes, const archive::Record* record) {
    switch (request_.format) {
        case PacketFormat::kSeedLink3:
            packets += DataPacket(sequence, bytes);
            break;
        case PacketFormat::kMiniSeed2:
            packets += SePacket('2', 'D', number, request_.stationId,
                                {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
            break;
        case PacketFormat::kMiniSeed3: {
            if (record == nullptr) return false;
            const std::optional<std::string> three = miniseed::MiniSeed3FromRecord(
                bytes, miniseed::SourceIdentifier(
                           {record->network, record->station, record->location}, record->channel));
            if (!three) return false;
            packets += SePacket('3', 'D', number, request_.stationId, *three);
            break;
        }
    }
    last_ = sequence;
    lastNumber_ = number;
    return true;
}

Cursor::Step Cursor::Next(std::string& packets) {
    while (archiveAt_ < archive_.entries.size()) {
        // The archive gave only records the client wants.
        const ArchiveEntry& entry = archive_.entries[archiveAt_++];
        std::array<std::uint8_t, archive::kRecordBytes> bytes{};
        if (!reader_.Read(archive_, entry, bytes)) continue;
        if (!AddPacket(packets, entry.sequence, entry.sequence, bytes, nullptr)) continue;
        return Step::kPacket;
    }
    // The next batch, on the scan thread.
    if (archive_.more) return Step::kArchive;
    if (!archive_.entries.empty() || !archive_.files.empty()) {
        // Done with the archive: its places and open files go.
        archive_ = ArchiveRun{};
        reader_ = ArchiveReader{};
    }
    archiveAt_ = 0;
    while (true) {
        if (!ring_.Copy(position_, record_)) {
            if (position_ < ring_.Oldest()) {
                // Still on the way from the archive, the archive has the rest;
                // a client that fell behind the live records is dropped.
                return !fromRing_ && archiveRecords_ != nullptr ? Step::kArchive : Step::kFellOff;
            }
            return request_.mode == TransferMode::kDialUp ? Step::kEnd : Step::kWait;
        }
        ++position_;
        if (!fromArchive_.empty() &&
            std::binary_search(fromArchive_.begin(), fromArchive_.end(), record_.sequence)) {
            continue;
        }
        if (request_.mode == TransferMode::kWindow && request_.end_ns &&
            record_.start_ns > *request_.end_ns && Selected(record_.location, record_.channel)) {
            return Step::kEnd;
        }
        if (!Wanted({record_.sequence, record_.start_ns, record_.end_ns, record_.location,
                     record_.channel})) {
            continue;
        }
        const std::uint64_t number =
            request_.format == PacketFormat::kMiniSeed3 ? record_.number : record_.sequence;
        if (!AddPacket(packets, record_.sequence, number, record_.bytes, &record_)) continue;
        fromRing_ = true;
        return Step::kPacket;
    }
}

}  // namespace talo::seedlink
