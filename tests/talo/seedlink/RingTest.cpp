#include "talo/seedlink/Ring.h"

#include <gtest/gtest.h>

#include <numeric>

#include "SeedLinkRecords.h"
#include "TemporaryFolder.h"
#include "talo/seedlink/Cursor.h"
#include "talo/seedlink/Packets.h"

namespace talo::seedlink {
namespace {

using testing::Archive;
using testing::kStart_ns;
using testing::MakeRecords;

// What one cursor gave, with the step that stopped it.
struct Drained {
    std::vector<std::uint32_t> sequences;
    std::vector<std::string> channels;
    Cursor::Step last = Cursor::Step::kWait;
};

// Next appends to the string, so the packets are cut apart only after the cursor stops. The
// channel code lies after the 8-byte SeedLink header, at offset 15 of the miniSEED record. Drain
// does not call Refill, so kArchive ends it as well.
Drained Drain(Cursor& cursor) {
    Drained drained;
    std::string packets;
    while ((drained.last = cursor.Next(packets)) == Cursor::Step::kPacket) {
    }
    for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
        const std::string packet = packets.substr(at, kPacketBytes);
        drained.sequences.push_back(*PacketSequence(packet));
        drained.channels.push_back(packet.substr(8 + 15, 3));
    }
    return drained;
}

// Both ends are included, and the run follows the wrap: 999'998 to 2 gives 999'998, 999'999, 1, 2.
// The loop ends only on meeting `to`, which must therefore be a number the sequence reaches.
std::vector<std::uint32_t> Numbers(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> run;
    for (std::uint32_t s = from;; s = archive::NextSequence(s)) {
        run.push_back(s);
        if (s == to) break;
    }
    return run;
}

// Without a sequence number a real-time request starts with the next record made.
TransferRequest From(std::optional<std::uint32_t> sequence,
                     TransferMode mode = TransferMode::kRealTime) {
    TransferRequest request;
    request.mode = mode;
    request.sequence = sequence;
    return request;
}

TEST(SeedLinkSequence, DistanceGoesRoundAfter999999) {
    EXPECT_EQ(SequenceDistance(5, 5), 0u);
    EXPECT_EQ(SequenceDistance(5, 8), 3u);
    // Zero is not a sequence number, so the steps are 999'999, 1, 2. The cycle has 999'999
    // numbers, which makes the way from 8 round to 5 999'999 - 3 = 999'996.
    EXPECT_EQ(SequenceDistance(999'998, 2), 3u);
    EXPECT_EQ(SequenceDistance(8, 5), 999'996u);
}

TEST(SeedLinkRing, ResumesFromTheRingAndThenTheRecordsToCome) {
    RecordRing ring(100);
    int wakes = 0;
    ring.OnRecord([&wakes] { ++wakes; });
    for (const archive::Record& record : MakeRecords(1, 30)) ring.Take(record);
    EXPECT_EQ(wakes, 30);
    struct Case {
        std::optional<std::uint32_t> sequence;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {10, Numbers(10, 30)},
        {1, Numbers(1, 30)},
        {30, {30}},
        {31, {}},  // the number after the newest: the next record made
        {std::nullopt, {}},
        {500, {}},  // ahead of the newest
    };
    for (const Case& c : cases) {
        Cursor cursor(ring, nullptr, From(c.sequence));
        const Drained drained = Drain(cursor);
        EXPECT_EQ(drained.sequences, c.expected) << c.sequence.value_or(0);
        EXPECT_EQ(drained.last, Cursor::Step::kWait);
    }
    // This cursor is made before record 31 exists and must deliver it once it comes.
    Cursor live(ring, nullptr, From(31));
    for (const archive::Record& record : MakeRecords(31, 3)) ring.Take(record);
    EXPECT_EQ(Drain(live).sequences, Numbers(31, 33));
}

TEST(SeedLinkRing, ResumeAcrossTheSequenceWrap) {
    RecordRing ring(100);
    // The ring now holds 999'990 to 999'999 and then 1 to 10, so the newest number is smaller than
    // the oldest.
    for (const archive::Record& record : MakeRecords(999'990, 20)) ring.Take(record);
    Cursor cursor(ring, nullptr, From(999'995));
    EXPECT_EQ(Drain(cursor).sequences, Numbers(999'995, 10));
    Cursor fromOne(ring, nullptr, From(1));
    EXPECT_EQ(Drain(fromOne).sequences, Numbers(1, 10));
    Cursor next(ring, nullptr, From(11));
    EXPECT_TRUE(Drain(next).sequences.empty());
}

TEST(SeedLinkRing, AClientOverwrittenByTheRingFallsOff) {
    RecordRing ring(10);
    for (const archive::Record& record : MakeRecords(1, 10)) ring.Take(record);
    Cursor cursor(ring, nullptr, From(1));
    std::string packets;
    EXPECT_EQ(cursor.Next(packets), Cursor::Step::kPacket);
    // The cursor is due record 2, but a ring of ten now holds 6 to 15. With no archive to turn to,
    // it reports the loss instead of skipping ahead.
    for (const archive::Record& record : MakeRecords(11, 5)) ring.Take(record);
    EXPECT_EQ(cursor.Next(packets), Cursor::Step::kFellOff);
}

TEST(SeedLinkRing, FetchEndsWhenCaughtUp) {
    RecordRing ring(100);
    for (const archive::Record& record : MakeRecords(1, 5)) ring.Take(record);
    Cursor cursor(ring, nullptr, From(3, TransferMode::kDialUp));
    const Drained drained = Drain(cursor);
    EXPECT_EQ(drained.sequences, Numbers(3, 5));
    // A dial-up transfer ends where a real-time one would wait.
    EXPECT_EQ(drained.last, Cursor::Step::kEnd);
}

TEST(SeedLinkRing, SelectorsAndBeginTimeChooseTheRecords) {
    RecordRing ring(100);
    for (const archive::Record& record : MakeRecords(1, 12, {"HHZ", "HHN", "HHE"}))
        ring.Take(record);
    TransferRequest request = From(1);
    request.selectors = {*ParseSelector("HH?"), *ParseSelector("!HHN")};
    request.begin_ns = kStart_ns + 2'000'000'000;  // records of the third second on
    Cursor cursor(ring, nullptr, request);
    const Drained drained = Drain(cursor);
    // The channels take turns, three records to a second, so the third second starts at record 7.
    // Of 7 to 12, records 8 and 11 are HHN and are dropped.
    EXPECT_EQ(drained.sequences, (std::vector<std::uint32_t>{7, 9, 10, 12}));
    EXPECT_EQ(drained.channels, (std::vector<std::string>{"HHZ", "HHE", "HHZ", "HHE"}));
}

// The archive holds every record made; the ring the newest of them.
class SeedLinkResume : public ::testing::Test {
  protected:
    // Each record is archived before the ring takes it, so the archive never lags behind the ring.
    // The old ring is destroyed here, so cursors must be made after this call.
    void Make(std::uint32_t first, int count, std::size_t ringRecords,
              std::int64_t start_ns = kStart_ns) {
        ring_.emplace(ringRecords);
        for (const archive::Record& record :
             MakeRecords(first, count, {"HHZ", "HHN", "HHE"}, start_ns)) {
            Archive(folder_.Path(), record);
            ring_->Take(record);
        }
    }
    Drained Resume(TransferRequest request) {
        Cursor cursor(*ring_, &archive_, std::move(request));
        return Drain(cursor);
    }

    // The folder must be declared before the archive, whose initializer uses its path.
    test_support::TemporaryFolder folder_;
    ArchiveRecords archive_{folder_.Path(), testing::kCodes};
    // Empty until Make sets its size, so a test calls Make before Resume.
    std::optional<RecordRing> ring_;
};

TEST_F(SeedLinkResume, OlderThanTheRingComesFromTheArchiveThenTheRingNothingTwice) {
    Make(1, 300, 50);
    // The ring holds 251 to 300: 250 is the last record only the archive has, and 251 the oldest
    // in both.
    for (const std::uint32_t from : {1u, 5u, 250u, 251u, 299u}) {
        const Drained drained = Resume(From(from));
        EXPECT_EQ(drained.sequences, Numbers(from, 300)) << from;
        EXPECT_EQ(drained.last, Cursor::Step::kWait);
    }
}

TEST_F(SeedLinkResume, ArchiveAcrossMidnightAndTheSequenceWrap) {
    // 2026-03-27 23:59:00: the records run into the next day's files.
    Make(999'900, 400, 60, 1'774'655'940'000'000'000);
    EXPECT_EQ(Resume(From(999'950)).sequences, Numbers(999'950, 300));
    EXPECT_EQ(Resume(From(2)).sequences, Numbers(2, 300));
}

TEST_F(SeedLinkResume, TheRingPassingAResumeStillInTheArchiveIsReadFromTheArchive) {
    Make(1, 300, 50);
    Cursor cursor(*ring_, &archive_, From(1));
    std::string packets;
    // Ten packets leave the cursor among the archive's records, far behind the ring's oldest, 251.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(cursor.Next(packets), Cursor::Step::kPacket);
    // The station goes on while the client takes the archive's records.
    for (const archive::Record& record :
         MakeRecords(301, 150, {"HHZ", "HHN", "HHE"}, kStart_ns + 100'000'000'000)) {
        Archive(folder_.Path(), record);
        ring_->Take(record);
    }
    Cursor::Step step = Cursor::Step::kPacket;
    while ((step = cursor.Next(packets)) == Cursor::Step::kPacket) {
    }
    // The ring has moved on to 401 to 450, so records 301 to 400 are now in the archive alone and
    // it has to be read again.
    ASSERT_EQ(step, Cursor::Step::kArchive);
    cursor.Refill();
    Drained rest = Drain(cursor);
    std::vector<std::uint32_t> all;
    // The string still holds the first ten packets, so the numbers start at 1; Drain collected the
    // rest in a string of its own.
    for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
        all.push_back(*PacketSequence(packets.substr(at, kPacketBytes)));
    }
    all.insert(all.end(), rest.sequences.begin(), rest.sequences.end());
    EXPECT_EQ(all, Numbers(1, 450));
    EXPECT_EQ(rest.last, Cursor::Step::kWait);
    // Once it is on the ring's records, a client that falls behind is dropped.
    for (const archive::Record& record : MakeRecords(451, 60)) ring_->Take(record);
    // The cursor is due 451, and the ring now starts at 461.
    EXPECT_EQ(cursor.Next(packets), Cursor::Step::kFellOff);
}

TEST_F(SeedLinkResume, TheArchiveStillHoldingWhatTheRingHasIsNotSentTwice) {
    Make(1, 100, 40);
    // The ring's records are in the archive too: the resume takes each once.
    const Drained drained = Resume(From(20));
    // Records 61 to 100 are in both places, so the change from archive to ring must not repeat
    // them.
    EXPECT_EQ(drained.sequences, Numbers(20, 100));
}

TEST_F(SeedLinkResume, AnEmptyRingAfterARestartResumesFromTheArchive) {
    Make(1, 60, 50);
    ring_.emplace(50);  // the station restarted: nothing in the ring yet
    // The cursor must be made after the new ring, and it has to remember that 61 comes next while
    // that ring is still empty.
    Cursor cursor(*ring_, &archive_, From(31));
    EXPECT_EQ(Drain(cursor).sequences, Numbers(31, 60));
    for (const archive::Record& record : MakeRecords(61, 3)) ring_->Take(record);
    EXPECT_EQ(Drain(cursor).sequences, Numbers(61, 63));
}

TEST_F(SeedLinkResume, ANumberNoLongerHeldGivesEverythingHeld) {
    Make(1000, 90, 30);
    // 10 is older than anything held: all the archive has, then the ring.
    EXPECT_EQ(Resume(From(10)).sequences, Numbers(1000, 1089));
}

TEST_F(SeedLinkResume, TimeWindowsTakeTheArchiveAndTheRingByTime) {
    Make(1, 300, 60);  // three channels, a record a second each: 100 s
    TransferRequest request;
    request.mode = TransferMode::kWindow;
    request.begin_ns = kStart_ns + 10'000'000'000;
    // The end falls within second 90, whose records 271 to 273 still belong to the window. The
    // ring starts at record 241, second 80, so the window needs both sources.
    request.end_ns = kStart_ns + 90'500'000'000;
    const Drained drained = Resume(request);
    // Seconds 10 to 90 (81 seconds, three records each), then END.
    EXPECT_EQ(drained.sequences, Numbers(31, 273));
    EXPECT_EQ(drained.last, Cursor::Step::kEnd);

    request.begin_ns = kStart_ns + 95'000'000'000;  // the ring alone reaches back so far
    request.end_ns.reset();
    const Drained recent = Resume(request);
    EXPECT_EQ(recent.sequences, Numbers(286, 300));
    // With no end time, even a window request waits for new records.
    EXPECT_EQ(recent.last, Cursor::Step::kWait);
}

// A resume over an archive of many more records than a batch holds: the
// cursor holds a batch of the archive's records at a time, refilled as they
// go (kArchive, Refill), and the client still gets every record once, in
// order, then the ring's, by number and by time alike.
TEST_F(SeedLinkResume, ALongResumeHoldsABatchOfTheArchiveAtATime) {
    const int records = 3 * static_cast<int>(kArchiveBatchRecords) + 100;
    Make(1, records, 50);
    TransferRequest byTime;
    byTime.begin_ns = kStart_ns;
    for (const TransferRequest& request : {From(1), byTime}) {
        const std::string name = request.sequence ? "by number" : "by time";
        Cursor cursor(*ring_, &archive_, request);
        std::size_t most = cursor.ArchiveLeft();
        int refills = 0;
        std::string packets;
        Cursor::Step step = Cursor::Step::kPacket;
        for (int steps = 0; steps < 2 * records; ++steps) {
            step = cursor.Next(packets);
            if (step == Cursor::Step::kArchive) {
                cursor.Refill();
                ++refills;
                most = std::max(most, cursor.ArchiveLeft());
            } else if (step != Cursor::Step::kPacket) {
                break;
            }
        }
        EXPECT_EQ(step, Cursor::Step::kWait) << name;
        EXPECT_LE(most, kArchiveBatchRecords) << name;
        EXPECT_GE(refills, 3) << name;
        std::vector<std::uint32_t> sequences;
        for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
            sequences.push_back(*PacketSequence(packets.substr(at, kPacketBytes)));
        }
        EXPECT_EQ(sequences, Numbers(1, static_cast<std::uint32_t>(records))) << name;
    }
}

// The archive of a station that goes on while a client resumes: each time
// the cursor reads the archive, the station first makes its next records
// (day files, then the ring, as the record feed hands them on), so that they
// reach both after the cursor looked at the ring and before it reads.
class StationGoingOn : public ArchiveRecords {
  public:
    StationGoingOn(const std::filesystem::path& root, RecordRing& ring,
                   std::vector<archive::Record> toCome, std::size_t perRead, std::size_t batch)
        : ArchiveRecords(root, testing::kCodes, batch),
          root_(root),
          ring_(ring),
          toCome_(std::move(toCome)),
          perRead_(perRead) {}

    ArchiveRun FromSequence(std::uint32_t sequence, const RingSpan& ring,
                            const Wants& wants) const override {
        MakeRecords();
        return ArchiveRecords::FromSequence(sequence, ring, wants);
    }
    void NextBatch(ArchiveRun& run, const RingSpan& ring, const Wants& wants) const override {
        MakeRecords();
        ArchiveRecords::NextBatch(run, ring, wants);
    }
    // The records still to come, all at once.
    void MakeTheRest() const {
        while (made_ < toCome_.size()) MakeRecords();
    }

  private:
    void MakeRecords() const {
        for (std::size_t n = 0; n < perRead_ && made_ < toCome_.size(); ++n, ++made_) {
            Archive(root_, toCome_[made_]);
            ring_.Take(toCome_[made_]);
        }
    }

    std::filesystem::path root_;
    RecordRing& ring_;
    std::vector<archive::Record> toCome_;
    std::size_t perRead_;
    mutable std::size_t made_ = 0;
};

// Every packet until the cursor waits, refilling from the archive as asked.
std::vector<std::uint32_t> DrainRefilling(Cursor& cursor) {
    std::string packets;
    for (int steps = 0; steps < 10'000; ++steps) {
        const Cursor::Step step = cursor.Next(packets);
        if (step == Cursor::Step::kArchive) {
            cursor.Refill();
        } else if (step != Cursor::Step::kPacket) {
            EXPECT_EQ(step, Cursor::Step::kWait);
            break;
        }
    }
    std::vector<std::uint32_t> sequences;
    for (std::size_t at = 0; at + kPacketBytes <= packets.size(); at += kPacketBytes) {
        sequences.push_back(*PacketSequence(packets.substr(at, kPacketBytes)));
    }
    return sequences;
}

// Records that reach the archive and the ring while a resume goes from the
// one to the other: the client still gets every record once, in order.
TEST(SeedLinkResumeRace, RecordsMadeWhileTheCursorReadsTheArchiveComeOnceInOrder) {
    const std::vector<std::string> channels = {"HHZ", "HHN", "HHE"};
    struct Case {
        const char* name;
        int before;           // records in the archive and the ring when the client comes
        bool restarted;       // the ring lost them: the station started again
        int toCome;           // records made while the client resumes
        std::size_t perRead;  // of them, made at each read of the archive
        std::size_t ring;     // the ring's records
        std::size_t batch;    // the archive's records a cursor holds at a time
        std::uint32_t from;   // DATA's sequence number
    };
    const std::vector<Case> cases = {
        {"an empty ring filling while the first batch is read", 0, false, 40, 40, 1000, 16, 1},
        {"the same, from sequence 0", 0, false, 40, 40, 1000, 16, 0},
        {"an empty ring after a restart overrun while the archive is read", 100, true, 50, 50, 20,
         1024, 1},
        {"an empty ring filling a batch at a time", 0, false, 60, 10, 1000, 8, 0},
        {"a full ring overrun while the archive is read", 300, false, 150, 150, 50, 1024, 1},
        {"a full ring overrun a batch at a time", 300, false, 150, 30, 50, 64, 1},
    };
    for (const Case& c : cases) {
        test_support::TemporaryFolder folder;
        RecordRing ring(c.ring);
        for (const archive::Record& record : MakeRecords(1, c.before, channels)) {
            Archive(folder.Path(), record);
            if (!c.restarted) ring.Take(record);
        }
        StationGoingOn archive(folder.Path(), ring,
                               MakeRecords(static_cast<std::uint32_t>(c.before + 1), c.toCome,
                                           channels, kStart_ns + c.before * 1'000'000'000LL),
                               c.perRead, c.batch);
        TransferRequest request = From(c.from);
        Cursor cursor(ring, &archive, request);
        std::vector<std::uint32_t> sequences = DrainRefilling(cursor);
        archive.MakeTheRest();
        const std::vector<std::uint32_t> rest = DrainRefilling(cursor);
        sequences.insert(sequences.end(), rest.begin(), rest.end());
        EXPECT_EQ(sequences, Numbers(1, static_cast<std::uint32_t>(c.before + c.toCome))) << c.name;
    }
}

}  // namespace
}  // namespace talo::seedlink
