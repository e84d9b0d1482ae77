// A whole process from start to exit: `Tavish TIME` answered by the
// stand-in daemon, against the smallest programs that print one line and
// exit: one in C++ built and linked as Tavish is, the same linked
// dynamically, and one in C. They run in turn, so that each Tavish run has
// its references right beside it and a change in the machine's load meets
// all of them alike.
#include <signal.h>

#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"
#include "bench/harness.h"
#include "control/controlrequest.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kName = "process/paired";

struct ProcessRun {
    const char* name;  // of its samples
    std::vector<std::string> argv;
};

// Microseconds from the start to the reaped exit, or nothing when it did
// not end with 0 in time.
std::optional<double> TimeOneRun(const std::vector<std::string>& argv) {
    const auto start = Clock::now();
    auto child = Spawn(argv);
    const auto status = child ? WaitExit(*child, 10s) : std::nullopt;
    const auto end = Clock::now();
    if (status != 0) return std::nullopt;
    return NanosecondsBetween(start, end) / 1000.0;
}

void MeasurePairedRuns(benchmark::State& state) {
    const std::vector<ProcessRun> runs{{"process/tavish-time", {ProgramPath("Tavish"), "TIME"}},
                                       {"process/hello-cpp", {ProgramPath("bench-hello")}},
                                       {"process/hello-cpp-dynamic", {ProgramPath("bench-hello-dynamic")}},
                                       {"process/hello-c", {ProgramPath("bench-hello-c")}}};
    auto daemon = Spawn({ProgramPath("horalux-standin")});
    if (!daemon || !WaitForPublicPort(CONTROL_PORT_NAME, 10s)) {
        state.SkipWithError("the stand-in daemon did not start");
        RecordFailure(runs[0].name, "the stand-in daemon did not start");
        if (daemon) Stop(*daemon, SIGTERM);
        return;
    }
    ArmWatchdog(kName, 120);
    std::vector<std::vector<double>> samples(runs.size());
    std::size_t first = 0;
    for (auto _ : state) {
        // Each turn starts with the next program, so none always follows
        // the same one.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t which = (first + i) % runs.size();
            const auto micros = TimeOneRun(runs[which].argv);
            if (!micros) {
                const std::string reason = runs[which].argv[0] + " did not run to return code 0";
                state.SkipWithError(reason.c_str());
                RecordFailure(runs[which].name, reason);
                break;
            }
            samples[which].push_back(*micros);
        }
        first = (first + 1) % runs.size();
    }
    DisarmWatchdog();
    Stop(*daemon, SIGTERM);
    for (std::size_t which = 0; which < runs.size(); ++which)
        RecordRepetition(runs[which].name, samples[which]);
}

}  // namespace

void RegisterWholeProcess() {
    const Sizes& sizes = CurrentSizes();
    benchmark::RegisterBenchmark(kName, MeasurePairedRuns)
        ->Iterations(sizes.processRuns)
        ->Repetitions(sizes.repetitions)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

}  // namespace bench
