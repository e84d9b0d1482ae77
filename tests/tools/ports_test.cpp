// The ports tool as a user asks it "is the daemon running?": it lists each
// public port while its owner runs, and neither once they have ended.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "programs.h"

using namespace testsupport;

namespace {

// The names of the listed ports, in list order.
std::vector<std::string> ListedNames(const RunResult& run) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::size_t end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = run.out.substr(at, end - at);
        for (const char* name : {"HoraluxCtrl", "MurmelIn"})
            if (line.size() > 2 && line.ends_with(std::string("  ") + name)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> RunPorts() {
    const std::vector<std::string> argv = {PortsPath};
    const RunResult run = testsupport::Run(argv);
    EXPECT_EQ(run.exitCode, 0) << Describe(argv, run);
    return ListedNames(run);
}

TEST(PortsTool, ListsEachPortWhileItsOwnerRunsAndNeitherAfter) {
    TempDir dir;
    const std::string ready = dir.Path("ready");
    Process standin({StandinPath, "--ready", ready});
    ASSERT_TRUE(WaitForFile(standin, ready)) << "the stand-in did not publish its port";
    EXPECT_EQ(RunPorts(), std::vector<std::string>{"HoraluxCtrl"});

    Process murmel({MurmelPath});
    ASSERT_TRUE(WaitForOutput(murmel, "Waiting for log messages ...")) << murmel.OutputSoFar();
    const auto both = RunPorts();
    EXPECT_EQ(both.size(), 2U);
    EXPECT_NE(std::find(both.begin(), both.end(), "MurmelIn"), both.end());
    EXPECT_NE(std::find(both.begin(), both.end(), "HoraluxCtrl"), both.end());

    murmel.SendSignal(SIGINT);
    EXPECT_EQ(murmel.Wait().exitCode, 0);
    EXPECT_EQ(RunPorts(), std::vector<std::string>{"HoraluxCtrl"});

    standin.SendSignal(SIGTERM);
    EXPECT_EQ(standin.Wait().exitCode, 0);
    EXPECT_TRUE(RunPorts().empty());
}

// The number --free prints; fails the test on anything but one line of
// digits.
std::size_t FreeBytes() {
    const std::vector<std::string> argv = {PortsPath, "--free"};
    const RunResult run = testsupport::Run(argv);
    EXPECT_EQ(run.exitCode, 0) << Describe(argv, run);
    const bool digits = run.out.size() > 1 && run.out.back() == '\n' &&
                        run.out.find_first_not_of("0123456789") == run.out.size() - 1;
    EXPECT_TRUE(digits) << Describe(argv, run);
    return digits ? std::stoul(run.out) : 0;
}

// A viewer's port and task memory are held while it runs and all given
// back when it ends.
TEST(PortsTool, FreeMemoryDropsWhileAViewerRunsAndComesBackWhenItEnds) {
    TempDir dir;
    const std::string ready = dir.Path("ready");
    Process standin({StandinPath, "--ready", ready});
    ASSERT_TRUE(WaitForFile(standin, ready)) << "the stand-in did not publish its port";
    const std::size_t before = FreeBytes();
    EXPECT_GT(before, 0U);

    Process murmel({MurmelPath});
    ASSERT_TRUE(WaitForOutput(murmel, "Waiting for log messages ...")) << murmel.OutputSoFar();
    EXPECT_LT(FreeBytes(), before);
    murmel.SendSignal(SIGINT);
    EXPECT_EQ(murmel.Wait().exitCode, 0);
    EXPECT_EQ(FreeBytes(), before);

    standin.SendSignal(SIGTERM);
    EXPECT_EQ(standin.Wait().exitCode, 0);
}

TEST(PortsTool, RejectsArguments) {
    const std::vector<std::string> argv = {PortsPath, "extra"};
    const RunResult run = testsupport::Run(argv);
    EXPECT_EQ(run.exitCode, 2) << Describe(argv, run);
    EXPECT_EQ(run.out, "") << Describe(argv, run);
}

}  // namespace
