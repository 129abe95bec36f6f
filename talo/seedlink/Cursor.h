#pragma once
// A client's place in the records: where its transfer starts (the archive's
// day files for what the ring no longer holds, then the ring), and the next
// packet it is to be sent, chosen by its selectors and times.
//
// A resume with a sequence number starts at that record: in the ring when it
// is there; else the archive's records from it up to the ring's oldest, then
// the whole ring; the number after the ring's newest starts with the next
// record made. A resume by time (TIME) takes the records ending at or after
// the time, from the archive and then the ring. The archive's records come a
// batch at a time (at most kArchiveBatchRecords held): when a batch is sent
// and more remain, the next is read (kArchive, Refill). A record is never
// sent twice: what the archive gave is passed over in the ring. When the ring
// moves past the records still to come while the archive's go out, the rest
// is read from the archive again (kArchive, Refill); a client that falls
// behind once on the ring's records has fallen off (kFellOff).
//
// The station writes each record to the archive, then to the ring, while a
// cursor reads them: each read of the archive takes the ring as it stands
// at one moment (RecordRing::Held), reads the records older than its
// oldest, and goes on in the ring from there. A read made while the ring was
// empty has no such bound and may have met the records made meanwhile in
// some day files and not in others: when the ring holds records after it,
// the read is made again up to the ring's oldest.
//
// The packets are those of the request's format: SeedLink 3.1's, or SeedLink
// 4's SE packets of the 512-byte records (format 2, numbered as 3.1's) or of
// the live records rewrapped in miniSEED 3 (format 3). A cursor of the live
// records is made on the live ring with no archive: a resume by number
// starts at that number or the first held after it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "talo/seedlink/ArchiveRecords.h"
#include "talo/seedlink/Ring.h"
#include "talo/seedlink/Session.h"

namespace talo::seedlink {

class Cursor {
  public:
    enum class Step {
        kPacket,   // a packet was added
        kWait,     // nothing yet: wait for the next record
        kEnd,      // FETCH caught up, or TIME's window has passed: "END" follows
        kArchive,  // the archive's next batch is due, or while the archive's records went
                   // out the ring moved past the rest: Refill reads them from the archive
                   // (it takes long: not on the network thread), then Next goes on
        kFellOff,  // the ring has overwritten the records the client had yet to get
    };

    // `archive` may be null (no archive: the ring only).
    Cursor(const RecordRing& ring, const ArchiveRecords* archive, TransferRequest request);

    // Adds the next packet to `packets`.
    Step Next(std::string& packets);
    // After kArchive: the archive's next batch, or its records from the one
    // after the last sent up to the ring's oldest; the ring from there.
    void Refill();
    // The sequence number of the last data packet added; 0 before any.
    std::uint32_t LastSequence() const { return last_; }
    // SeedLink 4's number of it: the live record's number, or the sequence number.
    std::uint64_t LastNumber() const { return lastNumber_; }
    // Records still to come from the archive's batch held.
    std::size_t ArchiveLeft() const { return archive_.entries.size() - archiveAt_; }

  private:
    bool Wanted(const RecordHeader& header) const;
    bool Selected(std::string_view location, std::string_view channel) const;
    // The packet of a record in the request's format; false when it cannot be made.
    bool AddPacket(std::string& packets, std::uint32_t sequence, std::uint64_t number,
                   std::span<const std::uint8_t> bytes, const archive::Record* record);

    // The archive's records the ring does not hold, by `read`, for the ring
    // as it stands; returns the ring as the records read leave it, so that
    // the ring's records are taken from its oldest then.
    RingHeld ReadArchive(const std::function<ArchiveRun(const RingSpan&)>& read);
    void Took(ArchiveRun run);
    // The batch held is new: its numbers are passed over in the ring.
    void NewBatch();

    const RecordRing& ring_;
    const ArchiveRecords* archiveRecords_;
    TransferRequest request_;
    bool fromRing_ = false;  // a record of the ring has been sent
    ArchiveRun archive_;
    std::size_t archiveAt_ = 0;
    ArchiveReader reader_;
    std::vector<std::uint32_t> fromArchive_;  // sorted: the numbers of the archive's batch
    std::uint64_t position_ = 0;
    std::uint32_t last_ = 0;
    std::uint64_t lastNumber_ = 0;
    archive::Record record_;
};

}  // namespace talo::seedlink
