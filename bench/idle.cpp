// Processor time of programs that wait: Murmel with nothing to show, and
// Tavish waiting for a daemon that takes its request and never answers.
// Waiting costs nothing: these stay near 0 whatever the exec does to
// answer fast when a reply is close.
#include <signal.h>

#include <benchmark/benchmark.h>

#include <thread>

#include "bench/benchmarks.h"
#include "bench/harness.h"
#include "bench/scratch.h"
#include "control/controlrequest.h"
#include "logviewer/logrecord.h"

namespace bench {

namespace {

constexpr auto kIdleSpan = 1s;
// Time for a program to get to its Wait once it has started: start-up,
// and the short spin a Wait makes before it sleeps, are not idling.
constexpr auto kSettle = 200ms;

// The processor time `child` uses over kIdleSpan once it waits, in
// microseconds (the scheduler's own account, to the nanosecond, unlike the
// clock ticks of /proc/PID/stat).
void RecordIdleTime(benchmark::State& state, const char* name, Child& child) {
    const auto before = ProcessorNanoseconds(child.pid);
    std::this_thread::sleep_for(kIdleSpan);
    const auto after = ProcessorNanoseconds(child.pid);
    if (!before || !after) {
        state.SkipWithError("no processor times");
        RecordFailure(name, "no processor times");
        return;
    }
    RecordSample(name, (*after - *before) / 1000.0);
}

void MeasureIdleMurmel(benchmark::State& state) {
    constexpr const char* name = "idle/murmel";
    for (auto _ : state) {
        auto viewer = Spawn({ProgramPath("Murmel")});
        if (!viewer || !WaitForPublicPort(LOG_PORT_NAME, 10s)) {
            state.SkipWithError("Murmel did not start");
            RecordFailure(name, "Murmel did not start");
        } else {
            std::this_thread::sleep_for(kSettle);
            RecordIdleTime(state, name, *viewer);
        }
        if (viewer) Stop(*viewer, SIGINT);
    }
}

void MeasureWaitingTavish(benchmark::State& state) {
    constexpr const char* name = "idle/tavish-unanswered";
    for (auto _ : state) {
        auto daemon = Spawn({ProgramPath("horalux-standin"), "--silent", "TIME"});
        std::optional<Child> tavish;
        if (daemon && WaitForPublicPort(CONTROL_PORT_NAME, 10s)) tavish = Spawn({ProgramPath("Tavish"), "TIME"});
        if (!tavish) {
            state.SkipWithError("the stand-in daemon or Tavish did not start");
            RecordFailure(name, "the stand-in daemon or Tavish did not start");
        } else {
            std::this_thread::sleep_for(kSettle);
            RecordIdleTime(state, name, *tavish);
            Stop(*tavish, SIGKILL);
        }
        if (daemon) Stop(*daemon, SIGTERM);
    }
}

}  // namespace

void RegisterIdle() {
    for (auto [name, function] : {std::pair{"idle/murmel", &MeasureIdleMurmel},
                                  std::pair{"idle/tavish-unanswered", &MeasureWaitingTavish}}) {
        benchmark::RegisterBenchmark(name, function)->Iterations(1)->Repetitions(1)->Unit(
            benchmark::kMillisecond);
    }
}

}  // namespace bench
