// The churn: many tasks changing ports, memory, pools and messages under
// nested Forbid (churn_worker), one of them killed with SIGKILL every ten
// milliseconds (mostly one that is running at that moment, so often the
// one inside the lock) and replaced by a new one. No survivor may crash or
// hang,
// and afterwards the programs still run on the same machine: a viewer
// lives through the whole churn, so it is never laid out afresh.
#include "stamps.h"
#include "viewer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <random>
#include <thread>

namespace {

using namespace testsupport;
using namespace reliability;
using Clock = std::chrono::steady_clock;

const std::string kWorkerPath = CHURN_WORKER;
constexpr int kWorkers = 16;
// Two to three thousand kills: a kill can tear the machine only when it
// hits the one task inside the lock in the middle of a change, so it
// takes many of them to hit that moment a few times.
constexpr auto kChurnTime = 30s;
constexpr auto kKillInterval = 10ms;
constexpr auto kReadyBound = 10s;
// A killed worker is reaped, a stopped one has ended, within this.
constexpr auto kEndBound = 10s;

std::unique_ptr<Process> StartWorker(int index) {
    return std::make_unique<Process>(
        std::vector<std::string>{kWorkerPath, std::to_string(index), std::to_string(kWorkers)});
}

struct ChurnCounts {
    int kills = 0;
    int started = kWorkers;
    unsigned long rounds = 0, sent = 0, replied = 0, served = 0;  // of the survivors
};

std::string Summary(const ChurnCounts& counts) {
    return "kills=" + std::to_string(counts.kills) + " started=" + std::to_string(counts.started) +
           " survivors' rounds=" + std::to_string(counts.rounds) + " sent=" + std::to_string(counts.sent) +
           " replied=" + std::to_string(counts.replied) + " served=" + std::to_string(counts.served);
}

// A worker that has ended: none may end before its kill.
std::string EndedWorker(std::vector<std::unique_ptr<Process>>& workers) {
    for (auto& worker : workers) {
        if (!worker->Running()) return "a worker ended before its kill\n" + Describe(worker->Argv(), worker->Wait(1s));
    }
    return "";
}

// Whether the process is on a processor or waiting for one, as the kernel
// tells it: of the tasks that churn, the one inside the machine lock runs
// while the others sleep on the lock.
bool IsRunning(const Process& process) {
    const std::string stat = ReadFile("/proc/" + std::to_string(process.Pid()) + "/stat");
    const auto name = stat.rfind(") ");
    return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'R';
}

// A random worker among those that run, most likely to be inside the lock;
// any worker when none runs.
std::size_t PickVictim(const std::vector<std::unique_ptr<Process>>& workers, std::mt19937& random) {
    std::vector<std::size_t> running;
    for (std::size_t i = 0; i < workers.size(); ++i)
        if (IsRunning(*workers[i])) running.push_back(i);
    if (running.empty()) return std::uniform_int_distribution<std::size_t>(0, workers.size() - 1)(random);
    return running[std::uniform_int_distribution<std::size_t>(0, running.size() - 1)(random)];
}

// Kills a worker every interval and starts a new one in its place. A
// worker found ended before its kill, or one that the kill did not end,
// stops the churn with a description.
std::string Churn(std::vector<std::unique_ptr<Process>>& workers, ChurnCounts& counts) {
    std::mt19937 random(std::random_device{}());
    for (const auto end = Clock::now() + kChurnTime; Clock::now() < end;) {
        std::this_thread::sleep_for(kKillInterval);
        if (std::string ended = EndedWorker(workers); !ended.empty()) return ended;
        const std::size_t index = PickVictim(workers, random);
        Process& victim = *workers[index];
        victim.SendSignal(SIGKILL);
        const RunResult run = victim.Wait(kEndBound);
        if (run.timedOut || run.signal != SIGKILL)
            return "a worker did not end by its kill\n" + Describe(victim.Argv(), run);
        ++counts.kills;
        workers[index] = StartWorker(static_cast<int>(index));
        ++counts.started;
    }
    return EndedWorker(workers);
}

// Every worker has published its port within the bound: none waits for
// the machine forever.
std::string WaitUntilReady(std::vector<std::unique_ptr<Process>>& workers) {
    for (auto& worker : workers) {
        if (!WaitForOutput(*worker, "ready\n", kReadyBound))
            return "a worker did not get ready\n" + Describe(worker->Argv(), worker->Wait(1s));
    }
    return "";
}

// Ctrl-C to every worker; each must end with 0 within the bound and report
// its counts.
std::string StopWorkers(std::vector<std::unique_ptr<Process>>& workers, ChurnCounts& counts) {
    for (auto& worker : workers) worker->SendSignal(SIGINT);
    std::string failures;
    for (auto& worker : workers) {
        const RunResult run = worker->Wait(kEndBound);
        unsigned long rounds = 0, sent = 0, replied = 0, served = 0;
        const auto stopped = run.out.find("stopped ");
        const bool reported =
            run.out.starts_with("ready\n") && stopped != std::string::npos &&
            std::sscanf(run.out.c_str() + stopped, "stopped rounds=%lu sent=%lu replied=%lu served=%lu", &rounds,
                        &sent, &replied, &served) == 4;
        if (run.timedOut || run.exitCode != 0 || !run.err.empty() || !reported) {
            failures += "a survivor did not stop cleanly\n" + Describe(worker->Argv(), run);
            continue;
        }
        counts.rounds += rounds;
        counts.sent += sent;
        counts.replied += replied;
        counts.served += served;
    }
    return failures;
}

TEST(Churn, TasksKilledInsideForbidLeaveTheOthersWorkingAndTheMachineUsable) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    const std::vector<std::string> help = {TavishPath, "HELP"};
    const RunResult helpBefore = testsupport::Run(help);
    ASSERT_EQ(helpBefore.exitCode, 0) << Describe(help, helpBefore);

    std::vector<std::unique_ptr<Process>> workers;
    for (int i = 0; i < kWorkers; ++i) workers.push_back(StartWorker(i));
    ASSERT_EQ(WaitUntilReady(workers), "");

    ChurnCounts counts;
    std::string failure = Churn(workers, counts);
    if (failure.empty()) failure = WaitUntilReady(workers);
    const std::string stopFailures = failure.empty() ? StopWorkers(workers, counts) : "";
    std::printf("churn: %s\n", Summary(counts).c_str());
    std::fflush(stdout);
    RecordProperty("counts", Summary(counts));
    ASSERT_EQ(failure, "") << Summary(counts);
    ASSERT_EQ(stopFailures, "") << Summary(counts);
    EXPECT_GT(counts.rounds, 0u);
    EXPECT_GT(counts.replied, 0u);

    // The same machine, with the viewer still on it, serves a fresh daemon
    // and fresh tools.
    ASSERT_TRUE(viewer->Running()) << Describe(viewer->Argv(), viewer->Wait(1s));
    TempDir dir;
    auto daemon = StartLoggingDaemon(dir.Path("ready"));
    ASSERT_TRUE(daemon);
    const std::vector<std::string> time = {TavishPath, "TIME"};
    const RunResult timeRun = testsupport::Run(time);
    EXPECT_EQ(timeRun.exitCode, 0) << Describe(time, timeRun);
    EXPECT_TRUE(MatchesShape(timeRun.out, TimeAnswerShape)) << Describe(time, timeRun);
    const RunResult helpAfter = testsupport::Run(help);
    EXPECT_EQ(helpAfter.exitCode, 0) << Describe(help, helpAfter);
    EXPECT_EQ(helpAfter.out, helpBefore.out);
    StopDaemon(*daemon);
    const RunResult viewed = StopViewer(*viewer);
    EXPECT_NE(viewed.out.find(" [Control ][Notice] TIME answered \""), std::string::npos) << viewed.out;
}

}  // namespace
