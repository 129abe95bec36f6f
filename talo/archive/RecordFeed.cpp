#include "talo/archive/RecordFeed.h"

#include <libmseed.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/miniseed/RecordPacking.h"
#include "platform/Notices.h"

namespace talo::archive {

namespace {

// The feed hands on the records of the station's one packing set-up.
static_assert(kRecordBytes == miniseed::kRecordBytes);

constexpr std::int64_t kNanosecondsPerDay = 86'400'000'000'000;
constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t kNanosecondsPerHpTick = 1'000'000'000 / HPTMODULUS;
// libmseed packs a record that need not be the last (no flush) only while it
// holds more samples than a record can ever take: 7 frames of 64 bytes after
// the 64 bytes of header and blockettes, 105 Steim-2 samples a frame, 735 in
// all. So packing is tried once more are held than that, when a whole record
// surely goes out, and not before (each try costs libmseed a record's set-up).
// The samples held never reach kHeldSamples.
constexpr std::int64_t kPackedAbove = (kRecordBytes - 64) / 64 * 105;
constexpr std::int64_t kHeldSamples = 2048;
constexpr std::int64_t kTryEvery = 16;
// Points this close to the stream's interval follow on a series by their count.
constexpr double kSteadySlack_ns = 0.5;
constexpr std::int64_t kReportEvery_ms = 1000;
constexpr std::int64_t kBusyLook_ms = 1;
constexpr int kSequenceDigits = 6;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// One stream's samples on their way into records: one continuous series,
// packed by libmseed whenever a record's worth is held. A packer of live
// records (`eachSecond`) also finishes its record with the last sample of
// each UTC second, and the series goes on in the next record.
class StreamPacker {
  public:
    using Made = std::function<void(Record&)>;

    StreamPacker(const StreamCodes& codes, const StreamSetup& stream,
                 const platform::SharedClockState* clock, Made made, bool eachSecond = false)
        : codes_(codes),
          channel_(stream.channel),
          rate_hz_(stream.rate_hz),
          clock_(clock),
          made_(std::move(made)),
          eachSecond_(eachSecond) {
        trace_ = miniseed::MakePackedTrace(codes, channel_, rate_hz_);
        if (!trace_) throw std::bad_alloc();
        header_ = miniseed::MakeTimedHeader(*trace_);
        if (!header_) throw std::bad_alloc();
        Reserve();
    }
    StreamPacker(const StreamPacker&) = delete;
    StreamPacker& operator=(const StreamPacker&) = delete;

    // A sample at `utc_ns`.
    void Add(std::int64_t utc_ns, std::int32_t value) {
        const double interval_ns = 1e9 / rate_hz_;
        if (count_ > 0) {
            const double due =
                static_cast<double>(start_ns_) + static_cast<double>(count_) * interval_ns;
            // A gap, an overlap, or midnight: the series so far ends.
            if (std::abs(static_cast<double>(utc_ns) - due) > interval_ns / 2 ||
                FloorDiv(utc_ns, kNanosecondsPerDay) != day_) {
                Finish();
            }
        }
        if (count_ == 0) {
            start_ns_ = utc_ns;
            day_ = FloorDiv(utc_ns, kNanosecondsPerDay);
            cut_ns_ = (FloorDiv(utc_ns, kNanosecondsPerSecond) + 1) * kNanosecondsPerSecond;
        }
        Append(value);
        CutIfDue();
    }

    // `count` samples, `stride` apart in `values`, the first at `utc_ns` and
    // each `step_ns` after the one before: those of one day after the first
    // go on its series without a look at their times.
    void AddSeries(std::int64_t utc_ns, double step_ns, const std::int16_t* values,
                   std::size_t stride, std::size_t count) {
        const bool steady = std::abs(step_ns - 1e9 / rate_hz_) < kSteadySlack_ns;
        std::size_t k = 0;
        while (k < count) {
            const std::int64_t time_ns = utc_ns + std::llround(static_cast<double>(k) * step_ns);
            Add(time_ns, values[k * stride]);
            ++k;
            if (!steady) continue;
            // The samples before the series' next midnight (or, live, the
            // next second), then the record cut when its second is whole.
            const std::int64_t midnight_ns =
                eachSecond_ ? cut_ns_ : (day_ + 1) * kNanosecondsPerDay;
            auto ofDay = static_cast<std::size_t>(
                std::clamp<double>(std::ceil(static_cast<double>(midnight_ns - utc_ns) / step_ns),
                                   0, static_cast<double>(count)));
            while (ofDay > k &&
                   utc_ns + std::llround(static_cast<double>(ofDay - 1) * step_ns) >= midnight_ns) {
                --ofDay;
            }
            for (; k < ofDay; ++k) Append(values[k * stride]);
            CutIfDue();
        }
    }

    // The samples held go into records, the last one partial; the series ends.
    void Finish() {
        Pack(true);
        count_ = 0;
        nextTry_ = kPackedAbove + 1;
    }

  private:
    // Live: once the series' next sample falls in a later second than the
    // record's, the record is finished and the series goes on.
    void CutIfDue() {
        if (!eachSecond_ || trace_->numsamples == 0) return;
        const std::int64_t next_ns =
            start_ns_ + std::llround(static_cast<double>(count_) * (1e9 / rate_hz_));
        if (next_ns < cut_ns_) return;
        Pack(true);
        nextTry_ = kPackedAbove + 1;
        cut_ns_ = (FloorDiv(next_ns, kNanosecondsPerSecond) + 1) * kNanosecondsPerSecond;
    }

    // The next sample of the series.
    void Append(std::int32_t value) {
        if (trace_->numsamples == 0) {
            // The record's first sample on the series' schedule, to the microsecond.
            const double first =
                static_cast<double>(start_ns_) + static_cast<double>(count_) * (1e9 / rate_hz_);
            trace_->starttime = static_cast<hptime_t>(
                std::llround(first / static_cast<double>(kNanosecondsPerHpTick)));
        }
        static_cast<std::int32_t*>(trace_->datasamples)[trace_->numsamples] = value;
        ++trace_->numsamples;
        trace_->samplecnt = trace_->numsamples;
        ++count_;
        if (trace_->numsamples >= kHeldSamples) {
            Pack(true);  // never reached: a record is packed long before
        } else if (trace_->numsamples >= nextTry_) {
            const std::uint64_t before = made_records_;
            Pack(false);
            nextTry_ = made_records_ > before ? kPackedAbove + 1 : trace_->numsamples + kTryEvery;
        }
    }

    void Reserve() {
        // libmseed may free or move the samples as it packs: the room is made again.
        void* room = std::realloc(trace_->datasamples,
                                  static_cast<std::size_t>(kHeldSamples) * sizeof(std::int32_t));
        if (room == nullptr) throw std::bad_alloc();
        trace_->datasamples = room;
    }

    void Pack(bool flush) {
        if (trace_->numsamples == 0) return;
        std::int64_t packed = 0;
        const platform::ClockState state = clock_ ? clock_->Load() : platform::ClockState{};
        const miniseed::RecordTiming timing{
            miniseed::TimingQuality(state.synchronised, state.estimatedError_us),
            state.synchronised};
        const int records =
            miniseed::PackTimedRecords(*trace_, *header_, timing, flush, Packed, this, packed);
        if (records < 0) {
            // Integer samples in Steim-2 always pack; should libmseed refuse,
            // the samples are dropped rather than held for ever.
            platform::Notice("archive: libmseed could not pack the samples of " + Name() +
                                 "; they are left out of the records",
                             platform::Priority::kWarning);
            trace_->numsamples = 0;
            trace_->samplecnt = 0;
        }
        Reserve();
    }

    std::string Name() const {
        return codes_.network + "." + codes_.station + "." + codes_.location + "." + channel_;
    }

    static void Packed(char* bytes, int length, void* self) {
        auto* packer = static_cast<StreamPacker*>(self);
        if (length != kRecordBytes) return;
        Record record;
        std::memcpy(record.bytes.data(), bytes, kRecordBytes);
        MSRecord* header = nullptr;
        if (msr_unpack(reinterpret_cast<char*>(record.bytes.data()), kRecordBytes, &header, 0, 0) !=
            MS_NOERROR) {
            msr_free(&header);
            return;
        }
        record.network = packer->codes_.network;
        record.station = packer->codes_.station;
        record.location = packer->codes_.location;
        record.channel = packer->channel_;
        record.rate_hz = packer->rate_hz_;
        record.samples = static_cast<int>(header->samplecnt);
        record.start_ns = static_cast<std::int64_t>(header->starttime) * kNanosecondsPerHpTick;
        record.end_ns = record.start_ns + std::llround(static_cast<double>(record.samples - 1) *
                                                       1e9 / packer->rate_hz_);
        msr_free(&header);
        ++packer->made_records_;
        packer->made_(record);
    }

    StreamCodes codes_;
    std::string channel_;
    double rate_hz_;
    const platform::SharedClockState* clock_;
    Made made_;
    miniseed::PackedTrace trace_;
    miniseed::RecordHeader header_;
    std::int64_t start_ns_ = 0;                // the series' first sample
    std::int64_t count_ = 0;                   // samples of the series so far
    std::int64_t day_ = 0;                     // the series' UTC day, days since 1970
    std::int64_t nextTry_ = kPackedAbove + 1;  // the samples held at which packing is tried next
    std::uint64_t made_records_ = 0;
    bool eachSecond_;
    std::int64_t cut_ns_ = 0;  // live: the whole second the record being packed ends before
};

RecordFeed::RecordFeed(events::PointFeed& events, FeedSetup setup)
    : events_(events),
      setup_(std::move(setup)),
      sequence_(setup_.lastSequence),
      liveNumber_(setup_.lastLiveNumber) {
    for (const StreamSetup& stream : setup_.streams) {
        if (!(stream.rate_hz > 0)) {
            throw std::invalid_argument("the record feed's stream " + stream.channel +
                                        " has no steady sample rate");
        }
        packers_.push_back(std::make_unique<StreamPacker>(
            setup_.codes, stream, setup_.clock, [this](Record& record) { Hand(record); }));
    }
    subscription_ = events_.Subscribe(setup_.ringBlocks);
}

RecordFeed::~RecordFeed() {
    try {
        Stop();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the end of the program goes on
    }
}

void RecordFeed::AddSink(RecordSink& sink) {
    sinks_.push_back(&sink);
}

void RecordFeed::AddLiveSink(RecordSink& sink) {
    liveSinks_.push_back(&sink);
}

void RecordFeed::Start() {
    if (started_ || stopped_) return;
    started_ = true;
    if (!liveSinks_.empty()) {
        for (const StreamSetup& stream : setup_.streams) {
            livePackers_.push_back(std::make_unique<StreamPacker>(
                setup_.codes, stream, setup_.clock, [this](Record& record) { HandLive(record); },
                true));
        }
    }
    thread_ = std::thread([this] { Run(); });
}

void RecordFeed::Stop() {
    if (stopped_) return;
    stopped_ = true;
    // The points put so far become visible to the feed's side.
    events_.Flush();
    {
        const std::lock_guard<std::mutex> lock(wakeLock_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    } else {
        // Never started: what was published is taken here.
        while (TakeWaiting()) {
        }
    }
    for (const auto& packer : packers_) packer->Finish();
    for (const auto& packer : livePackers_) packer->Finish();
    ReportLosses(true);
    events_.Unsubscribe(subscription_);
}

void RecordFeed::Run() {
    try {
        // Points found at the last look: the station may be fast, so the
        // next look comes soon.
        bool busy = false;
        for (;;) {
            // Stopping is read before the last look, so no point published before Stop is left.
            const bool stopping = stopping_.load(std::memory_order_acquire);
            const bool took = TakeWaiting();
            if (stopping && !took) return;
            ReportLosses(false);
            if (!took) {
                // Stop wakes the wait at once.
                std::unique_lock<std::mutex> lock(wakeLock_);
                wake_.wait_for(lock,
                               std::chrono::milliseconds(busy ? kBusyLook_ms : setup_.idle_ms),
                               [this] { return stopping_.load(std::memory_order_acquire); });
            }
            busy = took;
        }
    } catch (const std::exception& error) {
        // The station goes on without its records rather than end.
        platform::Notice(std::string("archive: the record feed stopped: ") + error.what() +
                             "; the station goes on, the archive and the live feed without data",
                         platform::Priority::kError);
    }
}

bool RecordFeed::TakeWaiting() {
    bool took = false;
    while (const std::optional<events::PointRun> run = subscription_->TakeRun()) {
        TakeRun(*run);
        took = true;
    }
    // Station events are not archived: they are taken so that their queue stays short.
    while (subscription_->TakeEvent()) {
    }
    return took;
}

void RecordFeed::TakeRun(const events::PointRun& run) {
    if (run.lostBefore > 0) {
        lost_.fetch_add(run.lostBefore, std::memory_order_relaxed);
        unreported_ += run.lostBefore;
        ReportLosses(false);
    }
    // Each seismometer's points of the run, one series step at a time.
    const auto seismometers = static_cast<std::size_t>(run.seismometers);
    for (std::size_t n = 0; n < std::min(seismometers, run.values.size()); ++n) {
        const auto seismometer = static_cast<std::size_t>(run.SeismometerOf(n));
        if (seismometer >= packers_.size()) continue;
        const std::int64_t utc_ns = run.TimeOf(n) - setup_.utcOffset_ns;
        const double step_ns = run.interval_ns * static_cast<double>(seismometers);
        const std::size_t count = (run.values.size() - n + seismometers - 1) / seismometers;
        if (!setup_.liveOnly) {
            packers_[seismometer]->AddSeries(utc_ns, step_ns, run.values.data() + n, seismometers,
                                             count);
        }
        if (seismometer < livePackers_.size()) {
            livePackers_[seismometer]->AddSeries(utc_ns, step_ns, run.values.data() + n,
                                                 seismometers, count);
        }
    }
}

void RecordFeed::Hand(Record& record) {
    sequence_ = NextSequence(sequence_);
    record.sequence = sequence_;
    // The header's six digits, zeros before.
    std::uint32_t rest = sequence_;
    for (int digit = kSequenceDigits - 1; digit >= 0; --digit) {
        record.bytes[static_cast<std::size_t>(digit)] = static_cast<std::uint8_t>('0' + rest % 10);
        rest /= 10;
    }
    made_.fetch_add(1, std::memory_order_relaxed);
    for (RecordSink* sink : sinks_) sink->Take(record);
}

void RecordFeed::HandLive(Record& record) {
    std::uint64_t number = liveNumber_ + 1;
    if (liveMade_++ == 0) {
        // The feed's first: numbered by its second, unless the feed before went further.
        const std::int64_t second = FloorDiv(record.start_ns, kNanosecondsPerSecond);
        number = std::max(number, static_cast<std::uint64_t>(std::max<std::int64_t>(second, 0)) *
                                      kLiveNumbersPerSecond);
    }
    liveNumber_ = number;
    record.number = number;
    record.sequence = 0;
    for (RecordSink* sink : liveSinks_) sink->Take(record);
}

void RecordFeed::ReportLosses(bool now) {
    if (unreported_ == 0) return;
    const std::int64_t time_ms = SteadyMilliseconds();
    if (!now && time_ms - lastReport_ms_ < kReportEvery_ms) return;
    lastReport_ms_ = time_ms;
    if (setup_.liveOnly) {
        platform::Notice("SeedLink: " + std::to_string(unreported_) +
                             " points lost: the live feed fell behind the station (the machine is "
                             "too slow), so its live records have gaps there; the archive's have "
                             "none",
                         platform::Priority::kWarning);
    } else {
        platform::Notice("archive: " + std::to_string(unreported_) +
                             " points lost: the record feed fell behind the station (the machine "
                             "or the archive's disk is too slow), so the records have gaps there",
                         platform::Priority::kWarning);
    }
    unreported_ = 0;
}

}  // namespace talo::archive
