/*
 * Turns one station snapshot and the server's own figures into the text of /metrics. A small page
 * builder holds the growing string. A family's HELP and TYPE lines are appended first and its
 * samples later, so a new figure needs its Family call before its first Sample call. The overloads
 * of Sample choose how a number is written, and an empty optional writes no line. Nothing is kept
 * between calls, so the same input gives the same page.
 */
#include "talo/web/Metrics.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace talo::web {

namespace {

// The page, one family after another.
class Page {
  public:
    // The help text goes in as it is. The format ends a comment line at a newline and reads a
    // backslash as an escape, so a help text must hold neither.
    void Family(std::string_view name, std::string_view type, std::string_view help) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        text_ += help;
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += type;
        text_ += '\n';
    }
    // Whole numbers are written with all their digits, without a detour through double, which is
    // exact only up to 2^53. A value of 1024 with kEvents gives
    // talo_disk_free_bytes{folder="events"} 1024.
    void Sample(std::string_view name, std::uint64_t value, std::string_view labels = {}) {
        Name(name, labels);
        text_ += std::to_string(value);
        text_ += '\n';
    }
    // The shortest decimals that read back as `value`.
    template <typename Real>
    requires std::is_floating_point_v<Real>
    void Sample(std::string_view name, Real value, std::string_view labels = {}) {
        // The constraint keeps whole numbers out of this overload. Without it a plain int would
        // match the template better than the std::uint64_t overload, which needs a conversion.
        Name(name, labels);
        char digits[32];
        // The shortest form of a double takes at most 24 characters, so 32 leave room. The shorter
        // of fixed and scientific notation is used: 100.0 becomes 100 and 1000000.0 becomes 1e+06,
        // and Prometheus reads both.
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, error == std::errc() ? end : digits);
        text_ += '\n';
    }
    template <typename Number>
    void Sample(std::string_view name, const std::optional<Number>& value,
                std::string_view labels = {}) {
        // The contained type picks the overload: an optional double goes to the floating one, an
        // optional std::uint64_t to the whole-number one.
        if (value) Sample(name, *value, labels);
    }
    // Callable only on an rvalue, since it moves the text out and leaves the page spent.
    std::string Text() && { return std::move(text_); }

  private:
    // Labels arrive with their braces and are not checked. Without labels the line is the name, a
    // space and the value.
    void Name(std::string_view name, std::string_view labels) {
        text_ += name;
        text_ += labels;
        text_ += ' ';
    }
    std::string text_;
};

// An unknown size stays unknown instead of becoming 0, which would read as a full disk.
std::optional<std::uint64_t> Bytes(const std::optional<std::uintmax_t>& bytes) {
    if (!bytes) return std::nullopt;
    return static_cast<std::uint64_t>(*bytes);
}

constexpr std::string_view kEvents = "{folder=\"events\"}";
constexpr std::string_view kArchive = "{folder=\"archive\"}";

}  // namespace

std::string MetricsText(const StationSnapshot& s, const ServiceFacts& facts) {
    Page page;
    page.Family("talo_conversion_rate_hertz", "gauge",
                "Conversions a second of the station's conversion schedule.");
    page.Sample("talo_conversion_rate_hertz", s.conversionRate_hz);
    page.Family("talo_sampling_rate_hertz", "gauge",
                "Points a second of a seismometer, as the station last measured them.");
    // The panel measures in a float: its shortest decimals, not a double's of it.
    page.Sample("talo_sampling_rate_hertz", static_cast<float>(s.samplingRate));
    page.Family("talo_points_taken_total", "counter",
                "Points taken from the converters, every seismometer's.");
    page.Sample("talo_points_taken_total", s.pointsTaken);
    page.Family("talo_backlog_points", "gauge",
                "Points taken that the station's loop has not worked through yet.");
    page.Sample("talo_backlog_points", s.backlogPoints);
    page.Family("talo_backlog_capacity_points", "gauge", "Points the backlog holds at most.");
    page.Sample("talo_backlog_capacity_points", s.backlogCapacity);
    page.Family("talo_backlog_dropped_points_total", "counter",
                "The oldest points of the backlog dropped for its bound.");
    page.Sample("talo_backlog_dropped_points_total", s.droppedPoints);

    page.Family("talo_events_saved_total", "counter", "Events saved.");
    page.Sample("talo_events_saved_total", facts.eventsSaved);
    page.Family("talo_last_event_timestamp_seconds", "gauge",
                "The time of the newest event saved, UTC, seconds since 1970.");
    // Before the first event this writes no sample. A 0 here would claim an event in 1970.
    page.Sample("talo_last_event_timestamp_seconds", facts.lastEventUtc_s);

    page.Family("talo_disk_free_bytes", "gauge",
                "Bytes free for the station on the disk of the event folder and of the archive.");
    // The two folders share one family and differ by label only. Each size is optional by itself,
    // so one folder can have a sample while the other has none.
    page.Sample("talo_disk_free_bytes", Bytes(facts.diskFreeBytes), kEvents);
    page.Sample("talo_disk_free_bytes", Bytes(facts.archiveFreeBytes), kArchive);
    page.Family("talo_disk_size_bytes", "gauge",
                "Bytes of the disk of the event folder and of the archive.");
    page.Sample("talo_disk_size_bytes", Bytes(facts.diskTotalBytes), kEvents);
    page.Sample("talo_disk_size_bytes", Bytes(facts.archiveTotalBytes), kArchive);

    page.Family("talo_archive_records_written_total", "counter",
                "miniSEED records written to the archive's day files.");
    page.Family("talo_archive_records_dropped_total", "counter",
                "miniSEED records the archive's disk refused.");
    if (s.archive) {
        // A sample of 0 means an archive that has written nothing yet, while no sample means no
        // archive. The counts therefore stand inside the test and the families outside it.
        page.Sample("talo_archive_records_written_total", s.archive->written);
        page.Sample("talo_archive_records_dropped_total", s.archive->dropped);
    }
    page.Family("talo_record_feed_points_lost_total", "counter",
                "Points the record feed lost because it fell behind the station.");
    page.Sample("talo_record_feed_points_lost_total", s.feedPointsLost);

    page.Family("talo_seedlink_clients", "gauge", "SeedLink clients connected.");
    page.Family("talo_seedlink_records_sent_total", "counter",
                "miniSEED records sent to SeedLink clients.");
    if (s.seedlink) {
        page.Sample("talo_seedlink_clients", s.seedlink->clients);
        page.Sample("talo_seedlink_records_sent_total", s.seedlink->packetsSent);
    }
    page.Family("talo_http_connections", "gauge", "Connections open to the web monitor.");
    page.Sample("talo_http_connections", static_cast<std::uint64_t>(facts.clients));
    page.Family("talo_http_requests_total", "counter", "Requests the web monitor answered.");
    page.Sample("talo_http_requests_total", facts.requests);

    page.Family("talo_clock_synchronised", "gauge",
                "1 while the kernel keeps the clock synchronised to a time source, else 0.");
    page.Sample("talo_clock_synchronised", std::uint64_t{s.clockSynchronised ? 1U : 0U});
    page.Family("talo_clock_estimated_error_seconds", "gauge",
                "The kernel's estimated error of the clock.");
    // Microseconds become seconds, the base unit in the name: 2500 is told as 0.0025.
    page.Sample("talo_clock_estimated_error_seconds", static_cast<double>(s.clockError_us) / 1e6);
    page.Family("talo_uptime_seconds", "gauge", "Real seconds since the station began monitoring.");
    page.Sample("talo_uptime_seconds", facts.uptime_s);
    return std::move(page).Text();
}

}  // namespace talo::web
