// The task table filled to its last slot, in a hosted machine of its own
// (scripts/isolated): one start too many is refused on its own, and the
// slot of a task that ends, or is killed, is the next start's.
#include "machine/segment.h"
#include "process.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <vector>

namespace {

using namespace testsupport;

const std::string kPeer = EXEC_PEER;
const std::vector<std::string> kHelp = {TavishPath, "HELP"};
const std::string kBroken = "ready\nbreak 00001000\n";  // what a peer that got Ctrl-C prints

void ExpectEndsOnBreak(Process& task) {
    task.SendSignal(SIGINT);
    const RunResult run = task.Wait(10s);
    EXPECT_EQ(run.exitCode, 0) << Describe(task.Argv(), run);
    EXPECT_EQ(run.out, kBroken) << Describe(task.Argv(), run);
}

TEST(TaskTable, StartBeyondTheLastSlotIsRefusedAndNobodyElseNotices) {
    std::vector<std::unique_ptr<Process>> tasks;
    for (std::size_t i = 0; i < hosted::internal::kMaxTasks; ++i)
        tasks.push_back(std::make_unique<Process>(std::vector<std::string>{kPeer, "break"}));
    for (const auto& task : tasks)
        ASSERT_TRUE(WaitForOutput(*task, "ready\n")) << Describe(task->Argv(), task->Wait(1s));

    RunResult run = testsupport::Run(kHelp);
    EXPECT_EQ(run.exitCode, 20) << Describe(kHelp, run);
    EXPECT_EQ(run.out, "") << Describe(kHelp, run);
    EXPECT_EQ(run.err,
              "Tavish: cannot start the hosted machine: the hosted machine has no free task slot\n")
        << Describe(kHelp, run);
    // A reader takes no slot.
    const std::vector<std::string> ports = {PortsPath};
    run = testsupport::Run(ports);
    EXPECT_EQ(run.exitCode, 0) << Describe(ports, run);

    ExpectEndsOnBreak(*tasks.front());
    tasks.erase(tasks.begin());
    run = testsupport::Run(kHelp);
    EXPECT_EQ(run.exitCode, 0) << Describe(kHelp, run);

    // Full again, then one killed: the start finds it dead and takes its slot.
    tasks.push_back(std::make_unique<Process>(std::vector<std::string>{kPeer, "break"}));
    ASSERT_TRUE(WaitForOutput(*tasks.back(), "ready\n")) << Describe(tasks.back()->Argv(), tasks.back()->Wait(1s));
    EXPECT_EQ(testsupport::Run(kHelp).exitCode, 20);
    tasks.front()->SendSignal(SIGKILL);
    EXPECT_EQ(tasks.front()->Wait(10s).signal, SIGKILL);
    tasks.erase(tasks.begin());
    run = testsupport::Run(kHelp);
    EXPECT_EQ(run.exitCode, 0) << Describe(kHelp, run);
    for (const auto& task : tasks) ExpectEndsOnBreak(*task);
}

}  // namespace
