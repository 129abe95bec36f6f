#include "talo/archive/SdsArchive.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/miniseed/SeedCodes.h"

namespace talo::archive {

namespace {

constexpr std::size_t kNetworkLength = 2;
constexpr std::size_t kStationLength = 5;
constexpr std::size_t kLocationLength = 2;
constexpr double kLargestUtcOffset_h = 14;
constexpr std::int64_t kInitialSamples = 4096;
// A 512-byte Steim-2 record holds at most some 720 samples, so the samples
// held never reach a thousand; a record is written within 64 samples of full.
constexpr std::int64_t kTryFrom = 128;
constexpr std::int64_t kTryEvery = 64;
constexpr flag kBigEndian = 1;
constexpr std::int64_t kNanosecondsPerHpTick = 1'000'000'000 / HPTMODULUS;

bool IsCode(std::string_view code, std::size_t shortest, std::size_t longest) {
    return code.size() >= shortest && code.size() <= longest &&
           std::all_of(code.begin(), code.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

void CopyCode(char (&field)[11], const std::string& code) {
    std::strncpy(field, code.c_str(), sizeof field - 1);
    field[sizeof field - 1] = '\0';
}

}  // namespace

std::optional<StreamCodes> ParseStreamId(std::string_view text) {
    const std::size_t first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view network = text.substr(0, first);
    const std::string_view station = text.substr(first + 1, second - first - 1);
    const std::string_view location = text.substr(second + 1);
    if (!IsCode(network, 1, kNetworkLength) || !IsCode(station, 1, kStationLength) ||
        !IsCode(location, 0, kLocationLength)) {
        return std::nullopt;
    }
    return StreamCodes{Upper(network), Upper(station), Upper(location)};
}

StreamCodes DefaultStreamCodes(std::string_view stationId) {
    StreamCodes codes;
    codes.station = miniseed::StationCode(stationId);
    return codes;
}

std::optional<double> ParseUtcOffset(std::string_view text) {
    double hours = 0;
    const char* end = text.data() + text.size();
    const char* start = text.data();
    if (start != end && *start == '+') ++start;
    const auto [stop, error] = std::from_chars(start, end, hours);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(hours) ||
        std::abs(hours) > kLargestUtcOffset_h) {
        return std::nullopt;
    }
    return hours;
}

char BandCode(double rate_hz) {
    // SEED band codes of a short-period instrument (corner under 10 s).
    if (rate_hz >= 1000) return 'G';
    if (rate_hz >= 250) return 'D';
    if (rate_hz >= 80) return 'E';
    if (rate_hz >= 10) return 'S';
    if (rate_hz > 1) return 'M';
    if (rate_hz > 0.5) return 'L';
    if (rate_hz > 0.05) return 'V';
    if (rate_hz > 0.005) return 'U';
    return 'R';
}

std::string ChannelCode(double rate_hz, std::string_view orientation, int seismometer) {
    std::string code{BandCode(rate_hz), 'H'};
    const std::string upper = Upper(orientation);
    const auto letter = std::find_if(upper.begin(), upper.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    });
    if (upper.find_first_of("ZNE") != std::string::npos && letter != upper.end() &&
        (*letter == 'Z' || *letter == 'N' || *letter == 'E')) {
        code += *letter;
    } else if (letter != upper.end()) {
        code += *letter;
    } else {
        code += static_cast<char>('1' + std::clamp(seismometer, 0, 8));
    }
    return code;
}

std::filesystem::path DayFilePath(const std::filesystem::path& root, const StreamCodes& codes,
                                  std::string_view channel, int year, int dayOfYear) {
    char day[4];
    std::snprintf(day, sizeof day, "%03d", std::clamp(dayOfYear, 1, 366));
    const std::string yearText = std::to_string(year);
    const std::string chan(channel);
    return root / yearText / codes.network / codes.station / (chan + ".D") /
           (codes.network + "." + codes.station + "." + codes.location + "." + chan + ".D." +
            yearText + "." + day);
}

std::uintmax_t CutBackTornRecord(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return 0;
    const std::uintmax_t whole = size - size % kRecordBytes;
    if (whole == size) return 0;
    std::filesystem::resize_file(file, whole, error);
    if (error) {
        throw std::runtime_error("cannot cut the torn last record of " + file.string() + ": " +
                                 error.message() + "; check the archive folder's permissions");
    }
    return size - whole;
}

DayFileWriter::DayFileWriter(const std::filesystem::path& file, const StreamCodes& codes,
                             std::string_view channel, double rate_hz)
    : file_(file), rate_hz_(rate_hz) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        throw std::runtime_error("cannot make the archive folder " + file.parent_path().string() +
                                 ": " + error.message());
    }
    cut_ = CutBackTornRecord(file);
    out_ = std::fopen(file.c_str(), "ab");
    if (out_ == nullptr) {
        throw std::runtime_error("cannot open the day file " + file.string() + ": " +
                                 std::strerror(errno) + "; check the archive folder");
    }
    trace_ = mst_init(nullptr);
    if (trace_ == nullptr) {
        std::fclose(out_);
        throw std::runtime_error("out of memory for the archive's trace");
    }
    CopyCode(trace_->network, codes.network);
    CopyCode(trace_->station, codes.station);
    CopyCode(trace_->location, codes.location);
    CopyCode(trace_->channel, std::string(channel));
    trace_->dataquality = 'D';
    trace_->samprate = rate_hz;
    trace_->sampletype = 'i';
    capacity_ = kInitialSamples;
    trace_->datasamples = std::malloc(static_cast<std::size_t>(capacity_) * sizeof(std::int32_t));
    if (trace_->datasamples == nullptr) {
        mst_free(&trace_);
        std::fclose(out_);
        throw std::runtime_error("out of memory for the archive's trace");
    }
}

DayFileWriter::~DayFileWriter() {
    try {
        Finish();
    } catch (...) {  // NOLINT(bugprone-empty-catch): nothing more can be written
    }
    if (trace_ != nullptr) mst_free(&trace_);
    if (out_ != nullptr) std::fclose(out_);
}

void DayFileWriter::WriteRecord(char* record, int length, void* self) {
    auto* writer = static_cast<DayFileWriter*>(self);
    if (writer->failed_) return;
    if (std::fwrite(record, 1, static_cast<std::size_t>(length), writer->out_) !=
            static_cast<std::size_t>(length) ||
        std::fflush(writer->out_) != 0) {
        writer->failed_ = true;
        return;
    }
    ++writer->records_;
}

void DayFileWriter::Pack(bool flush) {
    if (trace_->numsamples == 0) return;
    std::int64_t packed = 0;
    const int records = mst_pack(trace_, WriteRecord, this, kRecordBytes, DE_STEIM2, kBigEndian,
                                 &packed, flush ? 1 : 0, 0, nullptr);
    if (records < 0 || failed_) {
        throw std::runtime_error("cannot write a record to the day file " + file_.string() +
                                 "; check the disk");
    }
    // libmseed may have moved the samples left: keep the room known.
    void* room = std::realloc(trace_->datasamples,
                              static_cast<std::size_t>(capacity_) * sizeof(std::int32_t));
    if (room == nullptr) throw std::runtime_error("out of memory for the archive's trace");
    trace_->datasamples = room;
}

void DayFileWriter::Add(std::int64_t utc_ns, std::int32_t value) {
    const double interval_ns = 1e9 / rate_hz_;
    if (seriesCount_ > 0) {
        const double due =
            static_cast<double>(seriesStart_ns_) + static_cast<double>(seriesCount_) * interval_ns;
        if (std::abs(static_cast<double>(utc_ns) - due) > interval_ns / 2) {
            Pack(true);  // a gap or an overlap: the series so far ends
            seriesCount_ = 0;
        }
    }
    if (seriesCount_ == 0) seriesStart_ns_ = utc_ns;
    if (trace_->numsamples == 0) {
        trace_->starttime =
            static_cast<hptime_t>(std::llround((static_cast<double>(seriesStart_ns_) +
                                                static_cast<double>(seriesCount_) * interval_ns) /
                                               static_cast<double>(kNanosecondsPerHpTick)));
    }
    if (trace_->numsamples == capacity_) {
        void* grown = std::realloc(trace_->datasamples,
                                   static_cast<std::size_t>(capacity_ * 2) * sizeof(std::int32_t));
        if (grown == nullptr) throw std::runtime_error("out of memory for the archive's trace");
        trace_->datasamples = grown;
        capacity_ *= 2;
    }
    static_cast<std::int32_t*>(trace_->datasamples)[trace_->numsamples] = value;
    ++trace_->numsamples;
    trace_->samplecnt = trace_->numsamples;
    ++seriesCount_;
    // The full records, tried every few samples.
    if (trace_->numsamples >= kTryFrom && trace_->numsamples % kTryEvery == 0) Pack(false);
}

void DayFileWriter::Finish() {
    Pack(true);
}

}  // namespace talo::archive
