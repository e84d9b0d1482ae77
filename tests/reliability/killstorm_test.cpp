// The kill storm: control tools killed at random moments of their run, a
// batch at a time, while the daemon and the viewer keep running, as a
// user's scripts treat them (timeout, SIGTERM to a tool that waits, the
// OOM killer). Wherever a kill falls, the machine must keep answering, and
// the memory of every killed tool must come back.
#include "stamps.h"
#include "viewer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace testsupport;
using namespace reliability;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 6000;
constexpr int kRunsPerCheck = 300;
constexpr int kSmallestBatch = 4;
constexpr int kLargestBatch = 8;
// A kill falls anywhere in a tool's run: within half of its measured
// length (which includes starting and reaping it; a sanitized build takes
// far longer to start), so that most runs are killed, at every stage.
constexpr int kMeasuredRuns = 5;
// Bound on every run, killed or not.
constexpr auto kRunBound = 10s;
// Memory of a killed tool may come back only once the daemon has replied
// its last request.
constexpr auto kMemoryReturnBound = 5s;

const std::vector<std::string> kStormCommand = {TavishPath, "TIME", "ZONE", "STATUS"};
const std::vector<std::string> kCheckCommand = {TavishPath, "TIME"};

struct StormCounts {
    int runs = 0;      // tools started
    int kills = 0;     // ended by the storm's signal
    int finished = 0;  // ended on their own before it, with every answer
    int checks = 0;    // plain TIME runs between batches
};

std::string Summary(const StormCounts& counts) {
    return "runs=" + std::to_string(counts.runs) + " kills=" + std::to_string(counts.kills) +
           " finished=" + std::to_string(counts.finished) + " checks=" + std::to_string(counts.checks);
}

// The answers of the stand-in to STATUS, TIME and ZONE, in that order.
bool IsStormAnswer(std::string_view out) {
    constexpr std::string_view status = "Synchronized\n", zone = "CET (UTC+01:00)\n";
    return out.size() == status.size() + TimeAnswerShape.size() + zone.size() && out.starts_with(status) &&
           out.ends_with(zone) && MatchesShape(out.substr(status.size(), TimeAnswerShape.size()), TimeAnswerShape);
}

bool Answered(const RunResult& run, bool (*isAnswer)(std::string_view)) {
    return !run.timedOut && run.exitCode == 0 && run.err.empty() && isAnswer(run.out);
}

bool IsTimeAnswer(std::string_view out) { return MatchesShape(out, TimeAnswerShape); }

// Runs the storm's command unkilled a few times; each must answer. The
// kill window follows from the middle of their lengths.
std::optional<std::chrono::microseconds> MeasureKillWindow() {
    std::vector<std::chrono::microseconds> lengths;
    for (int i = 0; i < kMeasuredRuns; ++i) {
        const auto start = Clock::now();
        Process tool(kStormCommand);
        const RunResult run = tool.Wait(kRunBound);
        lengths.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
        if (!Answered(run, IsStormAnswer)) {
            ADD_FAILURE() << "an unkilled run did not answer\n" << Describe(kStormCommand, run);
            return std::nullopt;
        }
    }
    std::sort(lengths.begin(), lengths.end());
    return lengths[lengths.size() / 2] / 2;
}

// A plain TIME must answer; the failure message says what it printed and
// returned.
std::string Check(const std::string& when) {
    const RunResult run = RunWithin(kCheckCommand, kRunBound);
    if (Answered(run, IsTimeAnswer)) return "";
    return "the check " + when + " did not answer the time\n" + Describe(kCheckCommand, run);
}

struct Victim {
    std::unique_ptr<Process> process;
    Clock::time_point killAt;
    bool signalled = false;
};

// Signals every victim of the batch whose moment has come.
void SignalDue(std::vector<Victim>& batch, int signal) {
    const auto now = Clock::now();
    for (Victim& victim : batch) {
        if (victim.signalled || victim.killAt > now) continue;
        victim.process->SendSignal(signal);
        victim.signalled = true;
    }
}

// One batch: started together, each signalled at its own moment, all
// reaped. Victims whose moment comes while the rest are still being
// started are signalled between those starts: a start takes long on a
// loaded machine, against a tool's run of a millisecond or so. Returns
// what went wrong, or nothing.
std::string RunBatch(int signal, int size, std::chrono::microseconds window, std::mt19937& random,
                     StormCounts& counts) {
    std::uniform_int_distribution<long> offset(0, window.count());
    std::vector<Victim> batch;
    batch.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        auto process = std::make_unique<Process>(kStormCommand);
        batch.push_back({std::move(process), Clock::now() + std::chrono::microseconds(offset(random))});
        ++counts.runs;
        SignalDue(batch, signal);
    }
    std::vector<Victim*> byMoment;
    for (Victim& victim : batch)
        if (!victim.signalled) byMoment.push_back(&victim);
    std::sort(byMoment.begin(), byMoment.end(), [](auto* a, auto* b) { return a->killAt < b->killAt; });
    for (Victim* victim : byMoment) {
        std::this_thread::sleep_until(victim->killAt);
        victim->process->SendSignal(signal);
    }
    const std::string which = "one of runs " + std::to_string(counts.runs - size + 1) + " to " + std::to_string(counts.runs);
    std::string failure;
    for (Victim& victim : batch) {
        const RunResult run = victim.process->Wait(kRunBound);
        if (!run.timedOut && run.signal == signal)
            ++counts.kills;
        else if (Answered(run, IsStormAnswer))
            ++counts.finished;
        else if (failure.empty())
            failure = which + " neither died of signal " + std::to_string(signal) + " nor answered\n" +
                      Describe(kStormCommand, run);
    }
    return failure;
}

// The machine's load changes while the storm runs, and with it how long a
// run takes: a batch whose runs mostly finished first narrows the window,
// one whose runs were all killed widens it again, within the measured one.
std::chrono::microseconds NextWindow(std::chrono::microseconds window, std::chrono::microseconds measured,
                                     int killed, int size) {
    if (killed * 2 < size) return std::max(window * 3 / 4, std::chrono::microseconds(100));
    if (killed == size) return std::min(window * 5 / 4, measured);
    return window;
}

std::string RunStorm(int signal, const std::chrono::microseconds measured, StormCounts& counts) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> batchSize(kSmallestBatch, kLargestBatch);
    std::chrono::microseconds window = measured;
    for (int nextCheck = kRunsPerCheck; counts.runs < kRuns;) {
        const int size = batchSize(random);
        const int killsBefore = counts.kills;
        std::string failure = RunBatch(signal, size, window, random, counts);
        if (!failure.empty()) return failure;
        window = NextWindow(window, measured, counts.kills - killsBefore, size);
        if (counts.runs < nextCheck) continue;
        nextCheck += kRunsPerCheck;
        ++counts.checks;
        failure = Check("after " + std::to_string(counts.runs) + " runs and " + std::to_string(counts.kills) + " kills");
        if (!failure.empty()) return failure;
    }
    return "";
}

// What `ports OPTION` prints as its one number, or nothing (with a
// failure recorded).
std::optional<std::size_t> PortsNumber(const char* option) {
    const std::vector<std::string> argv = {PortsPath, option};
    const RunResult run = RunWithin(argv, kRunBound);
    const std::string_view out = run.out;
    if (run.exitCode != 0 || out.size() < 2 || out.back() != '\n' ||
        out.find_first_not_of("0123456789") != out.size() - 1) {
        ADD_FAILURE() << "ports " << option << " did not print a number\n" << Describe(argv, run);
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(run.out));
}

// The memory that ended tools still hold once it is back to 0, or the last
// value read when the bound passes first.
std::optional<std::size_t> EndedToolsMemoryOnceBack() {
    const auto deadline = Clock::now() + kMemoryReturnBound;
    for (;;) {
        const auto ended = PortsNumber("--ended");
        if (!ended || *ended == 0 || Clock::now() >= deadline) return ended;
        std::this_thread::sleep_for(50ms);
    }
}

void ExpectMachineSurvivesStorm(int signal) {
    TempDir dir;
    auto daemon = StartLoggingDaemon(dir.Path("ready"));
    ASSERT_TRUE(daemon);
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    const auto window = MeasureKillWindow();
    ASSERT_TRUE(window);
    const auto before = PortsNumber("--free");
    ASSERT_TRUE(before);

    StormCounts counts;
    const auto started = Clock::now();
    const std::string failure = RunStorm(signal, *window, counts);
    const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("kill storm with signal %d: %s in %.1f s, kill window %ld us\n", signal, Summary(counts).c_str(),
                seconds, static_cast<long>(window->count()));
    std::fflush(stdout);
    testing::Test::RecordProperty("counts", Summary(counts));
    ASSERT_EQ(failure, "") << Summary(counts);
    ASSERT_GE(counts.kills, kRuns / 3) << "the storm hardly killed: " << Summary(counts);

    // Every chunk is free, or held by a live task (the daemon and the viewer
    // may have grown while they served the storm), or by an ended one: the
    // storm's kills may leave nothing in the last kind.
    const auto ended = EndedToolsMemoryOnceBack();
    const auto after = PortsNumber("--free");
    ASSERT_TRUE(ended && after);
    std::printf("free memory: %zu bytes before the storm, %zu after; %zu held by ended tools\n", *before, *after,
                *ended);
    EXPECT_EQ(*ended, 0u) << "ended tools still hold memory after the storm, " << Summary(counts);
    EXPECT_EQ(Check("after the storm"), "");
    ASSERT_TRUE(viewer->Running()) << Describe(viewer->Argv(), viewer->Wait(1s));
    StopViewer(*viewer);
    StopDaemon(*daemon);
}

TEST(KillStorm, ToolsEndedBySigtermAtRandomMomentsLeaveTheMachineAnsweringWithItsMemory) {
    ExpectMachineSurvivesStorm(SIGTERM);
}

TEST(KillStorm, ToolsEndedBySigkillAtRandomMomentsLeaveTheMachineAnsweringWithItsMemory) {
    ExpectMachineSurvivesStorm(SIGKILL);
}

}  // namespace
