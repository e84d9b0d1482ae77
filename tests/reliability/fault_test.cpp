// Faults: the daemon or the viewer killed with SIGKILL, idle or in the
// middle of a flood, and two viewers at once.
#include "viewer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

namespace {

using namespace testsupport;
using namespace reliability;

constexpr unsigned long LongFlood = 1000000;

// Waits until the viewer has written some thousands of lines.
bool WaitUntilFlowing(const Process& viewer) {
    return WaitUntil([&] { return viewer.OutputSoFar().size() > 100000; }, 20s);
}

void KillAndReap(Process& process) {
    process.SendSignal(SIGKILL);
    const RunResult run = process.Wait(10s);
    EXPECT_EQ(run.signal, SIGKILL) << Describe(process.Argv(), run);
}

// Runs a flood of `count` to its end; every record must come back.
void ExpectFloodServed(unsigned long count) {
    const auto flood = FloodCommand(count);
    const RunResult run = RunWithin(flood, 60s);
    EXPECT_EQ(run.exitCode, 0) << Describe(flood, run);
    EXPECT_EQ(run.out, "posted=" + std::to_string(count) + " replied=" + std::to_string(count) + "\n")
        << Describe(flood, run);
}

// Kills `daemon`, lets a new one flood `next` records through the viewer
// that outlived it, then stops the viewer: its whole run.
RunResult KillDaemonThenServeAnother(Process& daemon, Process& viewer, unsigned long next) {
    KillAndReap(daemon);
    ExpectFloodServed(next);
    EXPECT_TRUE(viewer.Running());
    return StopViewer(viewer);
}

TEST(Faults, DaemonKilledIdleLeavesTheViewerServingTheNextOne) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    Process idle({StandinPath, "--no-control", "--flood", "3"});
    ASSERT_TRUE(WaitForOutput(idle, "posted=3 replied=3\n")) << Describe(idle.Argv(), idle.Wait(1s));
    const RunResult run = KillDaemonThenServeAnother(idle, *viewer, 3);
    const auto lines = CompleteLines(run.out);
    std::size_t at = 1;
    EXPECT_EQ(TakeFloodRun(lines, at, 3), 3u) << LineAt(lines, at);
    EXPECT_EQ(TakeFloodRun(lines, at, 3), 3u) << LineAt(lines, at);
    ASSERT_EQ(at + 1, lines.size()) << run.out;
    EXPECT_TRUE(IsStampedLine(lines[at], ShuttingDownLine)) << LineAt(lines, at);
}

// The records the killed daemon had queued stay readable and are written;
// their replies go nowhere. The next daemon is served as if nothing had
// happened.
TEST(Faults, DaemonKilledWhileFloodingLeavesTheViewerServingTheNextOne) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    Process flooding({StandinPath, "--no-control", "--flood", std::to_string(LongFlood)});
    ASSERT_TRUE(WaitUntilFlowing(*viewer)) << Describe(flooding.Argv(), flooding.Wait(1s));
    const RunResult run = KillDaemonThenServeAnother(flooding, *viewer, 1000);
    const auto lines = CompleteLines(run.out);
    std::size_t at = 1;
    const unsigned long before = TakeFloodRun(lines, at, LongFlood);
    RecordProperty("records_of_the_killed_daemon", std::to_string(before));
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, LongFlood) << "the flood ended before it was killed";
    EXPECT_EQ(TakeFloodRun(lines, at, 1000), 1000u) << "after " << before << " records of the killed daemon, "
                                                    << LineAt(lines, at);
    ASSERT_EQ(at + 1, lines.size()) << LineAt(lines, at);
    EXPECT_TRUE(IsStampedLine(lines[at], ShuttingDownLine)) << LineAt(lines, at);
}

TEST(Faults, ControlDaemonKilledMakesTheNextTavishSayItIsNotRunning) {
    TempDir dir;
    Process daemon({StandinPath, "--ready", dir.Path("ready"), "--answer", "TIME=before"});
    ASSERT_TRUE(WaitForFile(daemon, dir.Path("ready"))) << Describe(daemon.Argv(), daemon.Wait(1s));
    const std::vector<std::string> tavish = {TavishPath, "TIME"};
    RunResult run = testsupport::Run(tavish);
    EXPECT_EQ(run.out, "before\n") << Describe(tavish, run);

    KillAndReap(daemon);
    run = testsupport::Run(tavish);
    EXPECT_EQ(run.exitCode, 5) << Describe(tavish, run);
    EXPECT_EQ(run.out, "Horalux is not running.\n") << Describe(tavish, run);
}

TEST(Faults, ViewerKilledIdleIsNotFoundByTheNextPost) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    KillAndReap(*viewer);
    const std::vector<std::string> post = {StandinPath, "--no-control", "--flood", "1", "--wait-viewer", "1",
                                           "--exit-when-done"};
    const RunResult run = testsupport::Run(post);
    EXPECT_EQ(run.exitCode, 1) << Describe(post, run);
    EXPECT_EQ(run.out, "") << Describe(post, run);
    EXPECT_EQ(run.err, "horalux-standin: no viewer: \"MurmelIn\" did not appear within 1 seconds\n")
        << Describe(post, run);
}

// The daemon's next put finds no port: it stops posting and reports what
// came back. Every line the viewer wrote is of a record it had replied.
TEST(Faults, ViewerKilledWhileFloodedIsNotFoundByTheNextPost) {
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    Process flooding(FloodCommand(LongFlood));
    ASSERT_TRUE(WaitUntilFlowing(*viewer)) << Describe(flooding.Argv(), flooding.Wait(1s));
    KillAndReap(*viewer);

    const RunResult posted = flooding.Wait(30s);
    EXPECT_EQ(posted.exitCode, 1) << Describe(flooding.Argv(), posted);
    unsigned long puts = 0, replies = 0;
    ASSERT_EQ(std::sscanf(posted.out.c_str(), "posted=%lu replied=%lu", &puts, &replies), 2)
        << Describe(flooding.Argv(), posted);
    EXPECT_LT(puts, LongFlood) << Describe(flooding.Argv(), posted);
    EXPECT_LE(replies, puts) << Describe(flooding.Argv(), posted);

    const std::string viewed = viewer->OutputSoFar();
    const auto lines = CompleteLines(viewed);
    std::size_t at = 1;
    const unsigned long written = TakeFloodRun(lines, at, LongFlood);
    EXPECT_EQ(at, lines.size()) << LineAt(lines, at);
    EXPECT_GT(written, 0u);
    EXPECT_LE(written, replies);
    RecordProperty("posted_replied_written", std::to_string(puts) + " " + std::to_string(replies) + " " +
                                                 std::to_string(written));
}

// Both viewers publish "MurmelIn"; a daemon finds the first one published,
// which gets every record, until it stops. Then the second one is found.
TEST(Faults, TwoViewersAtOnceTheFirstPublishedIsServedFirst) {
    auto first = StartViewer();
    ASSERT_TRUE(first);
    auto second = StartViewer();
    ASSERT_TRUE(second);
    ExpectFloodServed(5);
    const RunResult firstRun = StopViewer(*first);
    ExpectFloodServed(4);
    const RunResult secondRun = StopViewer(*second);

    for (const auto& [run, count] : {std::pair{&firstRun, 5ul}, std::pair{&secondRun, 4ul}}) {
        const auto lines = CompleteLines(run->out);
        std::size_t at = 1;
        EXPECT_EQ(TakeFloodRun(lines, at, count), count) << LineAt(lines, at) << "\n" << run->out;
        ASSERT_EQ(at + 1, lines.size()) << run->out;
        EXPECT_TRUE(IsStampedLine(lines[at], ShuttingDownLine)) << run->out;
    }
}

}  // namespace
