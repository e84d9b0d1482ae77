// Many processes at once against one daemon, as a machine running many
// scripts meets it:
// - K loops, each running `Tavish VERSION` many times in a row as a shell
//   loop does, answered by the stand-in daemon, against K loops of the
//   static one-line C program: the time until all have ended, and the
//   processors they kept busy and their context switches.
// - K clients, each making many request round trips to the stand-in
//   through the hosted exec, against K clients of a single-threaded epoll
//   server over a Unix socket: the 99th percentile and the median of all
//   their round trips.
// Each iteration is one pair, project and reference in turn, the first of
// the pair alternating; each side's figure of a pair is recorded as one
// repetition, so that the table's ratio is the median of the pairs'.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "bench/benchmarks.h"
#include "bench/harness.h"
#include "bench/scratch.h"
#include "control/controlrequest.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kEndBound = 60s;
constexpr int kWatchdogSeconds = 300;

// One crowd size, with the work of each of its processes per pair.
struct Crowd {
    int processes;
    int runsPerLoop;
    int roundTripsPerClient;
};
constexpr Crowd kCrowds[] = {{8, 30, 2000}, {64, 8, 400}};

std::string Named(const char* stem, const Crowd& crowd, const char* what) {
    return std::string(stem) + "-k" + std::to_string(crowd.processes) + what;
}

void Fail(benchmark::State& state, const std::string& name, const std::string& reason) {
    state.SkipWithError(reason.c_str());
    RecordFailure(name, reason);
}

double Seconds(const timeval& value) { return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6; }

// What the processes of one side of a pair cost together.
struct CrowdCost {
    double wallMilliseconds;
    double busyProcessors;      // processor time over wall time
    double switchesPerRun;      // voluntary and involuntary, per program run
};

// Starts `count` peers with `arguments` behind one gate, opens it and
// waits for all of them to end with 0. The children's resource use (of the
// loops and of every program they ran and reaped) over that time is read
// from RUSAGE_CHILDREN. Nothing when one did not start or failed.
std::optional<CrowdCost> RunCrowd(int count, const std::vector<std::string>& arguments, int runs,
                                  std::string& failure) {
    StartGate gate;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<Peer>(arguments, gate.ReadingEnd()));
        if (!peers.back()->Ready()) {
            failure = "a process of the crowd did not start";
            return std::nullopt;
        }
    }
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    const auto start = Clock::now();
    gate.Open();
    bool allSucceeded = true;
    for (auto& peer : peers) allSucceeded = peer->WaitEnd(kEndBound) == 0 && allSucceeded;
    const auto end = Clock::now();
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    if (!allSucceeded) {
        failure = "a process of the crowd did not end with 0";
        return std::nullopt;
    }
    const double wall = NanosecondsBetween(start, end);
    const double processor = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                             Seconds(before.ru_stime);
    const double switches = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw + after.ru_nivcsw - before.ru_nivcsw);
    return CrowdCost{wall / 1e6, processor * 1e9 / wall, switches / (static_cast<double>(count) * runs)};
}

void RecordCost(const std::string& stem, const CrowdCost& cost) {
    RecordSample(stem, cost.wallMilliseconds);
    RecordSample(stem + "-busy", cost.busyProcessors);
    RecordSample(stem + "-switches", cost.switchesPerRun);
}

void MeasureLoops(benchmark::State& state, const Crowd& crowd) {
    const std::string tavish = Named("crowd/loops", crowd, "-tavish");
    const std::string hello = Named("crowd/loops", crowd, "-hello-static");
    auto daemon = Spawn({ProgramPath("horalux-standin")});
    if (!daemon || !WaitForPublicPort(CONTROL_PORT_NAME, 10s)) {
        Fail(state, tavish, "the stand-in daemon did not start");
        if (daemon) Stop(*daemon, SIGTERM);
        return;
    }
    const std::string runs = std::to_string(crowd.runsPerLoop);
    const std::vector<std::string> sides[] = {
        {"loop", runs, ProgramPath("Tavish"), "VERSION"},
        {"loop", runs, ProgramPath("bench-hello-static")},
    };
    const std::string* names[] = {&tavish, &hello};
    ArmWatchdog("crowd/loops", kWatchdogSeconds);
    int pair = 0;
    for (auto _ : state) {
        std::optional<CrowdCost> costs[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (pair + turn) % 2;
            std::string failure;
            costs[side] = RunCrowd(crowd.processes, sides[side], crowd.runsPerLoop, failure);
            if (!costs[side]) {
                Fail(state, *names[side], failure);
                break;
            }
        }
        if (!costs[0] || !costs[1]) break;
        RecordCost(tavish, *costs[0]);
        RecordCost(hello, *costs[1]);
        ++pair;
    }
    DisarmWatchdog();
    Stop(*daemon, SIGTERM);
}

// The round trips of every client of one crowd, in nanoseconds.
std::optional<std::vector<double>> RunClients(const Crowd& crowd, const char* mode, const std::string& address,
                                              std::string& failure) {
    std::vector<std::string> files;
    StartGate gate;
    std::vector<std::unique_ptr<Peer>> clients;
    for (int i = 0; i < crowd.processes; ++i) {
        files.push_back(ScratchPath(std::string(mode) + "-" + std::to_string(i) + ".samples"));
        clients.push_back(std::make_unique<Peer>(
            std::vector<std::string>{mode, address, std::to_string(crowd.roundTripsPerClient), files.back()},
            gate.ReadingEnd()));
        if (!clients.back()->Ready()) {
            failure = std::string(mode) + " did not start";
            return std::nullopt;
        }
    }
    gate.Open();
    bool allAnswered = true;
    for (auto& client : clients) allAnswered = client->WaitEnd(kEndBound) == 0 && allAnswered;
    if (!allAnswered) {
        failure = std::string(mode) + ": a round trip went unanswered";
        return std::nullopt;
    }
    std::vector<double> samples;
    for (const auto& file : files) {
        std::ifstream in(file);
        double value = 0;
        while (in >> value) samples.push_back(value);
        unlink(file.c_str());
    }
    if (samples.size() != static_cast<std::size_t>(crowd.processes) * crowd.roundTripsPerClient) {
        failure = std::string(mode) + ": samples missing";
        return std::nullopt;
    }
    return samples;
}

// One side's clients with a daemon of their own, started for them.
std::optional<std::vector<double>> RunClientSide(const Crowd& crowd, bool exec, std::string& failure) {
    if (exec) {
        auto daemon = Spawn({ProgramPath("horalux-standin")});
        if (!daemon || !WaitForPublicPort(CONTROL_PORT_NAME, 10s)) {
            failure = "the stand-in daemon did not start";
            if (daemon) Stop(*daemon, SIGTERM);
            return std::nullopt;
        }
        auto samples = RunClients(crowd, "exec-client", CONTROL_PORT_NAME, failure);
        Stop(*daemon, SIGTERM);
        return samples;
    }
    const std::string path = ScratchPath("epoll.socket");
    unlink(path.c_str());
    Peer server({"socket-server", path});
    if (!server.Ready()) {
        failure = "the epoll server did not start";
        return std::nullopt;
    }
    auto samples = RunClients(crowd, "socket-client", path, failure);
    unlink(path.c_str());
    return samples;
}

void MeasureClients(benchmark::State& state, const Crowd& crowd) {
    const std::string names[] = {Named("crowd/clients", crowd, "-exec"), Named("crowd/clients", crowd, "-epoll")};
    ArmWatchdog("crowd/clients", kWatchdogSeconds);
    int pair = 0;
    for (auto _ : state) {
        std::optional<std::vector<double>> samples[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (pair + turn) % 2;
            std::string failure;
            samples[side] = RunClientSide(crowd, side == 0, failure);
            if (!samples[side]) {
                Fail(state, names[side], failure);
                break;
            }
        }
        if (!samples[0] || !samples[1]) break;
        for (int side = 0; side < 2; ++side) {
            RecordSample(names[side] + "-p99", Percentile(*samples[side], 99));
            RecordSample(names[side] + "-median", Percentile(*samples[side], 50));
        }
        ++pair;
    }
    DisarmWatchdog();
}

}  // namespace

void RegisterCrowds() {
    const Sizes& sizes = CurrentSizes();
    for (const Crowd& crowd : kCrowds) {
        benchmark::RegisterBenchmark(Named("crowd/loops", crowd, "").c_str(),
                                     [&crowd](benchmark::State& state) { MeasureLoops(state, crowd); })
            ->Iterations(sizes.crowdPairs)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(Named("crowd/clients", crowd, "").c_str(),
                                     [&crowd](benchmark::State& state) { MeasureClients(state, crowd); })
            ->Iterations(sizes.crowdPairs)
            ->Repetitions(sizes.repetitions)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace bench
