#pragma once
// The records of a miniSEED file read into traces with libmseed 2, each
// record found and checked here before libmseed unpacks it: libmseed 2.19
// hangs or writes past its buffers on some damaged records, so no record that
// fails a check is handed to the rest of it.

#include <libmseed.h>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace miniseed {

// What is wrong with the bytes, in words that follow the file's name:
// "is not miniSEED that libmseed reads (...)".
struct RecordError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GroupDeleter {
    void operator()(MSTraceGroup* group) const { mst_freegroup(&group); }
};
using TraceGroup = std::unique_ptr<MSTraceGroup, GroupDeleter>;

// Sends libmseed's log through the captures below. The first LogCapture
// does it too; a program with threads that use libmseed calls it before it
// starts them, so that the routing is not set while another thread logs.
void RouteLog();

// libmseed's log on this thread while it lives, kept here and not written to
// standard error: the first message (those after it are details of the same
// fault). On threads without one, libmseed's log goes to standard error as
// libmseed writes it. One may live inside another: the inner one keeps the
// messages of its time.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The first message, without its line end; empty when there was none.
    const std::string& First() const { return first_; }

  private:
    std::string first_;
    std::string* outer_;
};

// Every record of `bytes` in traces of one group (default time and rate
// tolerances, data of every quality in one trace); records without samples
// (log records) are left out. A RecordError when a record cannot be found
// where one must start, or fails libmseed's or this reader's checks.
TraceGroup ReadRecords(std::span<const char> bytes);

// "NET.STA.LOC.CHA" of a trace.
std::string NameOf(const MSTrace& trace);
// Sample i of a trace of integer, float or double samples.
double SampleAt(const MSTrace& trace, std::int64_t i);
// The end of a trace: a record can claim one before its start.
hptime_t EndOf(const MSTrace& trace);
// Whether a trace holds numeric samples at a usable rate.
bool HasSamples(const MSTrace& trace);

}  // namespace miniseed
