// Log records from the stand-in daemon through Murmel: throughput against
// a program that only writes the same lines, Murmel's peak memory and its
// heap allocations, and the latency a sender sees.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include <proto/exec.h>

#include "bench/benchmarks.h"
#include "bench/harness.h"
#include "bench/scratch.h"
#include "logviewer/logrecord.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kWaitingLine = "Waiting for log messages";

void Fail(benchmark::State& state, const char* name, const std::string& reason) {
    state.SkipWithError(reason.c_str());
    RecordFailure(name, reason);
}

// An output file that the benchmark opens itself, emptied before anything
// is timed and closed by the benchmark after the timing: the program
// writing to it never holds its last reference, so neither the truncation
// nor the file system's work at the last close (ext4 writes out at once a
// file that was truncated and written again) falls into a timed run.
// Murmel and the floor get their files alike.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~OutputFile() {
        if (fd_ >= 0) close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Standard output of a program started with these options.
    SpawnOptions ForStandardOutput(std::vector<std::string> env = {}) const {
        SpawnOptions options;
        options.stdoutFd = fd_;
        options.env = std::move(env);
        return options;
    }
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// Murmel as users get it, and the same linked dynamically, so that a
// library can be preloaded into it.
constexpr const char* kMurmel = "Murmel";
constexpr const char* kPreloadableMurmel = "bench-murmel-dynamic";

// A running Murmel whose standard output goes to `outputPath`; asked to
// stop with Ctrl-C when the object goes.
class Viewer {
public:
    explicit Viewer(const std::string& outputPath, std::vector<std::string> env = {},
                    const char* program = kMurmel)
        : output_(outputPath) {
        if (output_.IsOpen()) child_ = Spawn({ProgramPath(program)}, output_.ForStandardOutput(std::move(env)));
        ready_ = child_ && WaitForPublicPort(LOG_PORT_NAME, 10s) &&
                 (outputPath == "/dev/null" || WaitForText(outputPath, kWaitingLine, 10000));
    }
    ~Viewer() { StopNow(); }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool Ready() const { return ready_; }
    std::optional<long> PeakKiB() const { return child_ ? PeakResidentKiB(*child_) : std::nullopt; }
    // Ctrl-C and the return code; true when Murmel ended with 0.
    bool StopNow() {
        if (!child_) return false;
        const auto status = Stop(*child_, SIGINT);
        child_.reset();
        return status == 0;
    }

private:
    OutputFile output_;
    std::optional<Child> child_;
    bool ready_ = false;
};

// Runs the stand-in to post `records` to the viewer and exit once every
// one is replied. Returns the seconds from its start to its exit, or an
// error in `failure`.
std::optional<double> Flood(int records, bool batch, std::string& failure) {
    std::vector<std::string> argv{ProgramPath("horalux-standin"), "--flood", std::to_string(records),
                                  "--no-control", "--exit-when-done", "--wait-viewer", "10"};
    if (batch) argv.push_back("--batch");
    const std::string report = ScratchPath("flood.out");
    const auto start = Clock::now();
    auto child = Spawn(argv, WritingTo(report));
    const auto status = child ? WaitExit(*child, 300s) : std::nullopt;
    const auto end = Clock::now();
    const std::string expected = "posted=" + std::to_string(records) + " replied=" + std::to_string(records);
    const std::string printed = ReadWholeFile(report);
    if (status != 0 || printed.find(expected) == std::string::npos) {
        failure = "the flood of " + std::to_string(records) + " records did not end with '" + expected +
                  "' and 0";
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

long CountLines(const std::string& path) {
    const std::string content = ReadWholeFile(path);
    return std::count(content.begin(), content.end(), '\n');
}

std::string OutputPath(bool toFile, const char* stem) {
    return toFile ? ScratchPath(stem) : std::string("/dev/null");
}

void MeasureMurmelThroughput(benchmark::State& state, const char* name, bool batch, bool toFile) {
    const int records = CurrentSizes().floodRecords;
    ArmWatchdog(name, 300);
    for (auto _ : state) {
        const std::string output = OutputPath(toFile, "murmel-throughput.out");
        Viewer viewer(output);
        if (!viewer.Ready()) {
            Fail(state, name, "Murmel did not start");
            break;
        }
        std::string failure;
        const auto seconds = Flood(records, batch, failure);
        const bool stopped = viewer.StopNow();
        if (!seconds || !stopped) {
            Fail(state, name, seconds ? "Murmel did not end with 0 after Ctrl-C" : failure);
            break;
        }
        if (toFile && CountLines(output) < records) {
            Fail(state, name, "Murmel's file lacks lines");
            break;
        }
        RecordSample(name, records / *seconds);
    }
    DisarmWatchdog();
}

// The lines Murmel wrote for one flood, made once per run, for the floor
// to write again.
const std::string& FloorLines(std::string& failure) {
    static std::string path;
    if (!path.empty()) return path;
    const std::string lines = ScratchPath("floor-lines.txt");
    Viewer viewer(lines);
    if (!viewer.Ready()) {
        failure = "Murmel did not start to make the floor's lines";
        return path;
    }
    Flood(CurrentSizes().floodRecords, false, failure);
    if (viewer.StopNow() && failure.empty()) path = lines;
    return path;
}

void MeasureFloor(benchmark::State& state, const char* name, bool toFile) {
    const int records = CurrentSizes().floodRecords;
    std::string failure;
    const std::string& lines = FloorLines(failure);
    if (lines.empty()) {
        Fail(state, name, failure);
        return;
    }
    ArmWatchdog(name, 300);
    for (auto _ : state) {
        const OutputFile output(OutputPath(toFile, "floor.out"));
        const auto start = Clock::now();
        auto child = output.IsOpen() ? Spawn({ProgramPath("bench-linewriter"), lines}, output.ForStandardOutput())
                                     : std::nullopt;
        const auto status = child ? WaitExit(*child, 300s) : std::nullopt;
        const auto end = Clock::now();
        if (status != 0) {
            Fail(state, name, "bench-linewriter did not end with 0");
            break;
        }
        RecordSample(name, records / std::chrono::duration<double>(end - start).count());
    }
    DisarmWatchdog();
}

void MeasurePeakMemory(benchmark::State& state, const char* name, int records) {
    ArmWatchdog(name, 300);
    for (auto _ : state) {
        Viewer viewer("/dev/null");
        std::string failure;
        if (!viewer.Ready()) failure = "Murmel did not start";
        if (failure.empty()) Flood(records, false, failure);
        const auto peak = viewer.PeakKiB();
        if (failure.empty() && !peak) failure = "no VmHWM for Murmel";
        if (!viewer.StopNow() && failure.empty()) failure = "Murmel did not end with 0 after Ctrl-C";
        if (!failure.empty()) {
            Fail(state, name, failure);
            break;
        }
        RecordSample(name, static_cast<double>(*peak));
    }
    DisarmWatchdog();
}

// Heap allocations of a whole Murmel run, counted by the preloaded
// counter, which writes its total to a file at exit.
std::optional<long> CountAllocations(int records, std::string& failure) {
    const std::string counted = ScratchPath("allocations.count");
    const std::string output = ScratchPath("allocations.out");
    std::remove(counted.c_str());
    {
        Viewer viewer(output, {"LD_PRELOAD=" ALLOCATION_COUNTER, "BENCH_ALLOCATION_COUNT_FILE=" + counted},
                      kPreloadableMurmel);
        if (!viewer.Ready()) {
            failure = "Murmel with the allocation counter did not start";
            return std::nullopt;
        }
        if (records > 0 && !Flood(records, false, failure)) return std::nullopt;
        if (!viewer.StopNow()) {
            failure = "Murmel did not end with 0 after Ctrl-C";
            return std::nullopt;
        }
    }
    const std::string total = ReadWholeFile(counted);
    if (total.empty()) {
        failure = "the allocation counter wrote no total";
        return std::nullopt;
    }
    return std::stol(total);
}

// Allocations in the receive loop: a run that receives records less an
// idle run, both from start to the same Ctrl-C path.
void MeasureAllocations(benchmark::State& state) {
    constexpr const char* name = "allocations/receive-loop";
    const int records = CurrentSizes().allocationRecords;
    ArmWatchdog(name, 300);
    for (auto _ : state) {
        std::string failure;
        const auto idle = CountAllocations(0, failure);
        const auto busy = idle ? CountAllocations(records, failure) : std::nullopt;
        if (!busy) {
            Fail(state, name, failure);
            break;
        }
        RecordSample("allocations/murmel-idle", static_cast<double>(*idle));
        RecordSample("allocations/murmel-with-records", static_cast<double>(*busy));
        RecordSample(name, static_cast<double>(*busy - *idle));
        RecordSample("allocations/per-record", static_cast<double>(*busy - *idle) / records);
    }
    DisarmWatchdog();
}

// The sender's side, as the daemon sees it: one record put on the port
// found under Forbid, then waited for until it is back.
bool PostAndTakeBack(LogRecord* record, MsgPort* replyPort, const char* portName, LONG index) {
    record->Msg.mn_Node.ln_Type = NT_MESSAGE;
    record->Msg.mn_Length = sizeof(LogRecord);
    record->Msg.mn_ReplyPort = replyPort;
    record->LogLevel = 15;
    std::snprintf(record->ModuleName, LOG_MODULE_NAME_SIZE, "Bench");
    std::snprintf(record->LogText, LOG_TEXT_SIZE, "latency sample %ld", static_cast<long>(index));
    Forbid();
    MsgPort* port = FindPort(portName);
    if (port != nullptr) PutMsg(port, &record->Msg);
    Permit();
    if (port == nullptr) return false;
    WaitPort(replyPort);
    GetMsg(replyPort);
    return true;
}

void TimeSenderLatency(benchmark::State& state, const char* name, const char* portName) {
    MsgPort* replyPort = CreateMsgPort();
    auto* record = static_cast<LogRecord*>(AllocMem(sizeof(LogRecord), MEMF_PUBLIC | MEMF_CLEAR));
    if (replyPort == nullptr || record == nullptr) {
        Fail(state, name, "no reply port or record for the sender");
    } else {
        ArmWatchdog(name, 120);
        std::vector<double> samples;
        samples.reserve(static_cast<std::size_t>(state.max_iterations));
        LONG index = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            const bool back = PostAndTakeBack(record, replyPort, portName, ++index);
            const auto end = Clock::now();
            if (!back) {
                Fail(state, name, std::string("the port ") + portName + " went away");
                break;
            }
            samples.push_back(NanosecondsBetween(start, end));
        }
        DisarmWatchdog();
        RecordRepetition(name, samples);
    }
    if (record != nullptr) FreeMem(record, sizeof(LogRecord));
    if (replyPort != nullptr) DeleteMsgPort(replyPort);
}

void MeasureMurmelLatency(benchmark::State& state) {
    constexpr const char* name = "latency/murmel-file";
    Viewer viewer(ScratchPath("murmel-latency.out"));
    if (!viewer.Ready()) {
        Fail(state, name, "Murmel did not start");
        return;
    }
    TimeSenderLatency(state, name, LOG_PORT_NAME);
}

void MeasureEchoLatency(benchmark::State& state) {
    constexpr const char* name = "latency/exec-echo";
    const std::string portName = UniquePortName("BenchLogEcho");
    Peer peer({"exec", portName});
    if (!peer.Ready()) {
        Fail(state, name, "the exec peer did not start");
        return;
    }
    TimeSenderLatency(state, name, portName.c_str());
}

}  // namespace

void RegisterLogFlow() {
    const Sizes& sizes = CurrentSizes();
    const auto repeated = [&](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    constexpr struct {
        const char* name;
        bool batch;
        bool toFile;
    } Throughputs[] = {
        {"throughput/murmel-single-devnull", false, false},
        {"throughput/murmel-batch-devnull", true, false},
        {"throughput/murmel-single-file", false, true},
        {"throughput/murmel-batch-file", true, true},
    };
    for (const auto& run : Throughputs)
        repeated(run.name, [run](benchmark::State& state) {
            MeasureMurmelThroughput(state, run.name, run.batch, run.toFile);
        });
    repeated("throughput/floor-devnull",
             [](benchmark::State& state) { MeasureFloor(state, "throughput/floor-devnull", false); });
    repeated("throughput/floor-file",
             [](benchmark::State& state) { MeasureFloor(state, "throughput/floor-file", true); });

    // Memory and allocations are counts, not times: one run each.
    const auto once = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)->Iterations(1)->Repetitions(1)->Unit(
            benchmark::kMillisecond);
    };
    once("memory/murmel-peak-1e4",
         [](benchmark::State& state) { MeasurePeakMemory(state, "memory/murmel-peak-1e4", 10000); });
    once("memory/murmel-peak-1e6",
         [](benchmark::State& state) { MeasurePeakMemory(state, "memory/murmel-peak-1e6", 1000000); });
    once("allocations/receive-loop", MeasureAllocations);

    for (auto [name, function] : {std::pair{"latency/murmel-file", &MeasureMurmelLatency},
                                  std::pair{"latency/exec-echo", &MeasureEchoLatency}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(sizes.latencyRecords)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace bench
