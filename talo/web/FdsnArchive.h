#pragma once
// The archive's day files as the FDSN dataselect and availability services
// read them, on the web server's thread (never the station's loop): the
// streams it holds and their day files, by name; the records of a selection
// as runs of places, sent from disk as the client takes them; and each day
// file's spans of continuous data, kept between queries.
//
// Everything is bounded: a selection's records by the answer's limit of
// bytes (beyond it the answer is refused before anything is sent), the runs
// a selection holds by the records, the day files looked at by
// kMostScannedEntries, the spans kept by kMostKeptFiles.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "talo/web/FdsnQuery.h"

namespace talo::web {

inline constexpr std::size_t kMostKeptFiles = 4096;

// One stream's day file, as its name says.
struct ArchiveDayFile {
    std::filesystem::path path;
    std::string network, station, location, channel;
    int year = 0, day = 0;
    std::int64_t dayStart_ns = 0;  // its UTC midnight
};

// A run of whole records of one day file, in the file's order.
struct RecordRun {
    std::size_t file = 0;  // into the selection's files
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};

struct SelectedRecords {
    std::vector<ArchiveDayFile> files;
    std::vector<RecordRun> runs;
    std::uint64_t records = 0;
    bool tooMany = false;  // more than the limit: nothing to send
};

// Which of each stream's continuous segments of records a selection keeps
// (dataselect's minimumlength and longestonly): a segment is records one
// after the other in time, each starting a sample after the last ended,
// give or take half a sample; its length is the time its samples cover.
struct SegmentChoice {
    std::optional<double> minimumLength_s;  // none: any length
    bool longestOnly = false;               // only a stream's longest (the first of equals)
};

// A span of continuous data: the first sample's time and the last's.
struct DataSpan {
    std::int64_t start_ns = 0, end_ns = 0;
    double rate_hz = 0;
};

// The spans of one stream (NET.STA.LOC.CHA) over the days asked for.
struct StreamSpans {
    std::string network, station, location, channel;
    char quality = 'D';
    double rate_hz = 0;
    std::vector<DataSpan> spans;
    std::int64_t updated_ns = 0;  // the newest day file's modification
};

class FdsnArchive {
  public:
    explicit FdsnArchive(std::filesystem::path root) : root_(std::move(root)) {}

    // The day files of the streams a selection matches, in the days its
    // window touches, by stream and day.
    std::vector<ArchiveDayFile> DayFiles(const std::vector<Selection>& selections) const;

    // The records that overlap a selection's window (whole records, as the
    // archive holds them) in the segments `choice` keeps, at most
    // `mostRecords`; the segments still in the running count towards it.
    SelectedRecords Records(const std::vector<Selection>& selections, std::uint64_t mostRecords,
                            const SegmentChoice& choice = {}) const;

    // The continuous spans of each stream the selections match, cut to their
    // windows; gaps up to `mergeGaps_s` (and a sample and a half at least)
    // joined.
    std::vector<StreamSpans> Spans(const std::vector<Selection>& selections, double mergeGaps_s);

    const std::filesystem::path& Root() const { return root_; }

  private:
    struct Kept {
        std::uintmax_t bytes = 0;  // read so far (the station appends to today's)
        std::vector<DataSpan> spans;
    };
    // The spans of one day file, read on from where it was read last.
    const std::vector<DataSpan>& SpansOf(const ArchiveDayFile& file);

    std::filesystem::path root_;
    std::map<std::filesystem::path, Kept> kept_;
};

// Sends a selection's records from disk: 512-byte records, whole, in order.
class RecordSender {
  public:
    explicit RecordSender(SelectedRecords records) : records_(std::move(records)) {}
    // Up to `room` bytes into `buffer` (whole records); 0 at the end, or when
    // a file can no longer be read (the answer then ends short).
    std::size_t Fill(char* buffer, std::size_t room);

  private:
    SelectedRecords records_;
    std::size_t run_ = 0;
    std::uint64_t sent_ = 0;  // of the run
    std::ifstream file_;
    std::size_t openFile_ = static_cast<std::size_t>(-1);
};

}  // namespace talo::web
