// talofile export --format sac of a batch of event files, beside Debian's
// mseed2sac turning the same samples in miniSEED into SAC: both the built
// programs as an operator runs them, in samples per second.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/eventformat/EventFormat.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One pass over the batch is 400 x 25000 = 10 million samples, the amount Count credits to each
// iteration.
constexpr int kFiles = 400;
constexpr int kPoints = 25000;  // a complete recording

// The batch, made once: the event files in events/, the same samples as
// miniSEED (talofile's export) in mseed/.
struct Batch {
    fs::path root;
    std::vector<std::string> mseedFiles;

    Batch() {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/talo-bench-export-XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        root = name;
        fs::create_directories(root / "events");
        for (int f = 0; f < kFiles; ++f) {
            eventformat::EventHeader h;
            // Gives each file its own date and keeps the day at 28 or below, so it is valid in
            // every month. File 335 falls on 2026-12-28, file 336 on 2027-01-01.
            h.Year = static_cast<std::int16_t>(2026 + f / 336);
            h.Month = static_cast<std::int16_t>(1 + (f / 28) % 12);
            h.Day = static_cast<std::int16_t>(1 + f % 28);  // one trace a file for mseed2sac
            h.StartHour = 14;
            h.EndHour = 14;
            h.EndMinute = 4;
            h.EndSecond = 10;  // 250 s: 100 Hz
            h.OrientationCode = 'Z';
            h.StationName = "Bench";
            std::vector<std::int16_t> words(eventformat::kHeaderWords + kPoints, 0);
            // Header and samples together must stay within 32767 words for this cast to keep the
            // value.
            h.RecordedEnd = static_cast<std::int16_t>(words.size());
            eventformat::WriteHeader(h, words);
            // A sine of amplitude 900 around 2048 plus a ripple of 0 to 30, so samples lie between
            // 1148 and 2978. The file number shifts both parts, which makes the recordings differ.
            for (int i = 0; i < kPoints; ++i) {
                words[static_cast<std::size_t>(eventformat::kFirstDataWord + i)] =
                    static_cast<std::int16_t>(2048 + std::lround(900 * std::sin(i * 0.05 + f)) +
                                              (i * 13 + f) % 31);
            }
            const auto bytes = eventformat::EncodeEventFile(words, static_cast<int>(words.size()));
            char file[32];
            std::snprintf(file, sizeof file, "%05dBEZ.ABC", 26000 + f);
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the export below reads it.
            std::ofstream(root / "events" / file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // Noted before the file exists: the export after the loop has to produce exactly this
            // name, the event file's name with ".mseed" added.
            mseedFiles.push_back((root / "mseed" / (std::string(file) + ".mseed")).string());
        }
        Run({TALOFILE_PROGRAM, "export", "--format", "mseed", "--out", (root / "mseed").string(),
             (root / "events").string()});
    }
    ~Batch() { fs::remove_all(root); }

    // Runs a program to its end, its output dropped; a failure stops the benchmark.
    static void Run(const std::vector<std::string>& arguments, const fs::path& folder = {}) {
        // The pointers borrow the strings in `arguments`, which outlive the call; the list must
        // end in a null pointer.
        std::vector<char*> argv;
        for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // These actions take effect in the child alone, so the benchmark's own output and working
        // folder stay as they are. An empty `folder` means the child inherits the current one.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t pid = 0;
        // posix_spawn does not search PATH, so the first argument has to be a path to the program.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The order matters: waitpid is reached only when there is a child to wait for, and the
        // exit status is read only after a normal exit.
        if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            throw std::runtime_error(arguments.front() + " failed");
        }
    }
};

// Built at the first call, which both benchmarks make ahead of their timed loops, then shared. The
// static's destructor deletes the folder when the program exits.
Batch& TheBatch() {
    static Batch batch;
    return batch;
}

// The product starts from a double, so it cannot overflow an int. Each iteration adds 400 x 25000
// / 1e6 = 10, and kIsRate divides the sum by the elapsed time.
void Count(benchmark::State& state) {
    state.counters["Msamples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFiles * kPoints / 1e6,
                           benchmark::Counter::kIsRate);
}

void BM_TalofileExportSac(benchmark::State& state) {
    Batch& batch = TheBatch();
    const std::string out = (batch.root / "sac-talofile").string();
    for (auto _ : state) {
        Batch::Run({TALOFILE_PROGRAM, "export", "--format", "sac", "--rate", "100", "--out", out,
                    (batch.root / "events").string()});
    }
    Count(state);
}
// Real time is needed because the work happens in a child process, whose processor time is not
// counted as the benchmark's own.
BENCHMARK(BM_TalofileExportSac)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mseed2sac(benchmark::State& state) {
    Batch& batch = TheBatch();
    // The output folder is handed to Run as the working folder, so it must exist before the first
    // spawn. The input paths are absolute and still resolve from there.
    const fs::path out = batch.root / "sac-mseed2sac";
    fs::create_directories(out);
    std::vector<std::string> arguments = {"/usr/bin/mseed2sac", "-O", "-f", "3"};
    arguments.insert(arguments.end(), batch.mseedFiles.begin(), batch.mseedFiles.end());
    if (!fs::exists(arguments.front())) {
        state.SkipWithError("mseed2sac is missing: apt-get install mseed2sac");
        return;
    }
    for (auto _ : state) Batch::Run(arguments, out);
    Count(state);
}
BENCHMARK(BM_Mseed2sac)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
