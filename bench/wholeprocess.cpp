// A whole process from start to exit: `Tavish TIME` answered by the
// stand-in daemon, against the smallest programs that print one line and
// exit: one in C++ built and linked as Tavish is, and one in C.
#include <signal.h>

#include <benchmark/benchmark.h>

#include "bench/benchmarks.h"
#include "bench/harness.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

void TimeProcessRuns(benchmark::State& state, const char* name, const std::vector<std::string>& argv) {
    ArmWatchdog(name, 120);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto child = Spawn(argv);
        const auto status = child ? WaitExit(*child, 10s) : std::nullopt;
        const auto end = Clock::now();
        if (status != 0) {
            const std::string reason = argv[0] + " did not run to return code 0";
            state.SkipWithError(reason.c_str());
            RecordFailure(name, reason);
            break;
        }
        samples.push_back(NanosecondsBetween(start, end) / 1000.0);
    }
    DisarmWatchdog();
    for (double sample : samples) RecordSample(name, sample);
}

void MeasureTavishTime(benchmark::State& state) {
    constexpr const char* name = "process/tavish-time";
    auto daemon = Spawn({ProgramPath("horalux-standin")});
    if (!daemon || !WaitForPublicPort("HoraluxCtrl", 10s)) {
        state.SkipWithError("the stand-in daemon did not start");
        RecordFailure(name, "the stand-in daemon did not start");
    } else {
        TimeProcessRuns(state, name, {ProgramPath("Tavish"), "TIME"});
    }
    if (daemon) Stop(*daemon, SIGTERM);
}

void MeasureCppHello(benchmark::State& state) {
    TimeProcessRuns(state, "process/hello-cpp", {ProgramPath("bench-hello")});
}

void MeasureCHello(benchmark::State& state) {
    TimeProcessRuns(state, "process/hello-c", {ProgramPath("bench-hello-c")});
}

}  // namespace

void RegisterWholeProcess() {
    const Sizes& sizes = CurrentSizes();
    for (auto [name, function] : {std::pair{"process/tavish-time", &MeasureTavishTime},
                                  std::pair{"process/hello-cpp", &MeasureCppHello},
                                  std::pair{"process/hello-c", &MeasureCHello}}) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(sizes.processRuns)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
}

}  // namespace bench
