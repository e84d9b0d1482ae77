// Access: the hosted machine is one user's. A process of another user finds
// none of its ports, so it can neither ask its daemon nor post to its
// viewer. (That the other user cannot open the segment itself is a test of
// the machine's.)
#include "viewer.h"

#include <hosted/machine.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace testsupport;
using namespace reliability;

// The programs run as nobody make nobody's own machine, whose segment
// outlives them. It goes with the test, so that no later test of this
// build meets a segment of nobody's that it did not expect.
struct NobodysSegment {
    std::string path = hosted::SegmentPathOf(NobodyId);
    ~NobodysSegment() {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && st.st_uid == NobodyId) unlink(path.c_str());
    }
};

TEST(Access, AnotherUserReachesNeitherTheDaemonNorTheViewer) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    const NobodysSegment made;
    TempDir dir;
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    Process daemon({StandinPath, "--ready", dir.Path("ready"), "--answer", "TIME=ours"});
    ASSERT_TRUE(WaitForFile(daemon, dir.Path("ready"))) << Describe(daemon.Argv(), daemon.Wait(1s));

    const auto ask = AsNobody({TavishPath, "TIME"});
    RunResult run = testsupport::Run(ask);
    EXPECT_EQ(run.exitCode, 5) << Describe(ask, run);
    EXPECT_EQ(run.out, "Horalux is not running.\n") << Describe(ask, run);

    const auto post = AsNobody({StandinPath, "--no-control", "--flood", "1", "--wait-viewer", "1", "--exit-when-done"});
    run = testsupport::Run(post);
    EXPECT_EQ(run.exitCode, 1) << Describe(post, run);
    EXPECT_EQ(run.err, "horalux-standin: no viewer: \"MurmelIn\" did not appear within 1 seconds\n")
        << Describe(post, run);

    // The owner still reaches both.
    const std::vector<std::string> ownAsk = {TavishPath, "TIME"};
    run = testsupport::Run(ownAsk);
    EXPECT_EQ(run.out, "ours\n") << Describe(ownAsk, run);
    const auto ownPost = FloodCommand(1);
    run = testsupport::Run(ownPost);
    EXPECT_EQ(run.out, "posted=1 replied=1\n") << Describe(ownPost, run);

    const RunResult viewed = StopViewer(*viewer);
    const auto lines = CompleteLines(viewed.out);
    std::size_t at = 1;
    EXPECT_EQ(TakeFloodRun(lines, at, 1), 1u) << viewed.out;
    EXPECT_EQ(at + 1, lines.size()) << viewed.out;
}

}  // namespace
