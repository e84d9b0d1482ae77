// The kill-point table: each operation that changes shared state (a row
// of kill_worker) is killed at each kill point it passes, one kill a run,
// every pass of a point in turn. After each kill the machine must be whole
// as the structure checker walks it (in a fresh process, which recovers
// the machine first, as any start does), the killed task's messages must reach
// the tasks they were sent to (which sleep meanwhile) and its memory come
// home, the test's own message must come home, and a fresh program must
// be answered. A new operation is one row of kill_worker; a new kill point
// is found by the trace of every row that passes it.
#include "kill_table.h"
#include "machine/segment.h"
#include "machine/tasks.h"

#include <hosted/machine.h>
#include <proto/exec.h>

#include <gtest/gtest.h>
#include <machine.h>
#include <process.h>

#include <signal.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using namespace killtable;

const std::string kWorker = KILL_WORKER;
const std::string kPeer = EXEC_PEER;

// A killed task's messages are replied by a sleeping peer once it wakes.
constexpr auto kHomeBound = 5s;
constexpr auto kRunBound = 20s;

struct Operation {
    std::string name;
    bool fed;
};

struct Point {
    std::string name;
    unsigned long passes;
};

std::vector<Operation> Operations() {
    const RunResult run = testsupport::Run({kWorker, "list"}, WithTimeout(kRunBound));
    std::vector<Operation> operations;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const bool fed = line.ends_with(" fed");
        operations.push_back({fed ? line.substr(0, line.size() - 4) : line, fed});
    }
    return operations;
}

// "passed A=1 B=2" as the points and their passes.
std::vector<Point> PassedPoints(const std::string& out) {
    std::vector<Point> points;
    const auto at = out.find("passed ");
    if (at == std::string::npos) return points;
    std::istringstream words(out.substr(at + 7, out.find('\n', at) - at - 7));
    for (std::string word; words >> word;) {
        const auto equals = word.find('=');
        points.push_back({word.substr(0, equals), std::stoul(word.substr(equals + 1))});
    }
    return points;
}

class KillTable {
public:
    explicit KillTable(MsgPort* holder) : holder_(holder) {}

    // The worker's run of `operation` with `rules`, fed when the row asks.
    RunResult RunWorker(const Operation& operation, const std::string& rules) {
        TempDir dir;
        const std::string go = dir.Path("go");
        Process worker({kWorker, operation.name, rules, go});
        if (!WaitForOutput(worker, "waiting\n", kRunBound)) return worker.Wait(1s);
        if (operation.fed) Feed();
        WriteFile(go, "go");
        return worker.Wait(kRunBound);
    }

    // What is wrong after a worker's run, or nothing.
    std::string CheckAfter() {
        const std::vector<std::string> check = {kWorker, "check"};
        const RunResult checked = testsupport::Run(check, WithTimeout(kRunBound));
        if (checked.exitCode != 0) return "the machine is not whole\n" + Describe(check, checked);
        while (Message* message = GetMsg(holder_)) {
            if (message != fed_) ReplyMsg(message);
        }
        if (fed_ != nullptr) FreeMem(fed_, sizeof(Message));
        fed_ = nullptr;
        if (hosted::internal::AwayCount(hosted::internal::Self()) != 0) return "the test's own message did not come home";
        if (!WaitUntil([] { return hosted::EndedTasksMemory() == 0; }, kHomeBound))
            return "the worker's memory did not come home: " + std::to_string(hosted::EndedTasksMemory()) +
                   " bytes held by ended tasks";
        const std::vector<std::string> fresh = {kPeer, "send", kEchoPort};
        const RunResult run = testsupport::Run(fresh, WithTimeout(kRunBound));
        if (run.exitCode != 0 || run.out != "replied\n") return "a fresh program was not answered\n" + Describe(fresh, run);
        return "";
    }

private:
    // A message of the test on the worker's port, replied to the holder.
    void Feed() {
        fed_ = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
        ASSERT_NE(fed_, nullptr);
        fed_->mn_ReplyPort = holder_;
        fed_->mn_Length = sizeof(Message);
        Forbid();
        MsgPort* victim = FindPort(kVictimPort);
        if (victim != nullptr) PutMsg(victim, fed_);
        Permit();
        ASSERT_NE(victim, nullptr);
    }

    MsgPort* holder_;
    Message* fed_ = nullptr;
};

TEST(KillPoints, EveryOperationKilledAtEachPointItPassesLeavesTheMachineWhole) {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
    MsgPort* holder = CreateMsgPort();
    ASSERT_NE(holder, nullptr);
    holder->mp_Node.ln_Name = const_cast<char*>(kHolderPort);
    AddPort(holder);
    Process echo({kPeer, "serve", kEchoPort});
    ASSERT_TRUE(WaitForOutput(echo, "published\n")) << Describe(echo.Argv(), echo.Wait(1s));

    KillTable table(holder);
    const std::vector<Operation> operations = Operations();
    ASSERT_FALSE(operations.empty());
    unsigned long kills = 0;
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        const RunResult traced = table.RunWorker(operation, "trace");
        ASSERT_EQ(traced.exitCode, 0) << Describe({kWorker, operation.name, "trace"}, traced);
        ASSERT_EQ(table.CheckAfter(), "") << "after the traced run";
        const std::vector<Point> points = PassedPoints(traced.out);
        EXPECT_FALSE(points.empty()) << "the operation passes no kill point";
        for (const Point& point : points) {
            for (unsigned long pass = 1; pass <= point.passes; ++pass) {
                const std::string rule = point.name + "@" + std::to_string(pass);
                SCOPED_TRACE(rule);
                const RunResult killed = table.RunWorker(operation, rule);
                ASSERT_EQ(killed.signal, SIGKILL) << Describe({kWorker, operation.name, rule}, killed);
                ASSERT_EQ(table.CheckAfter(), "");
                ++kills;
            }
        }
    }
    std::printf("kill points: %lu kills over %zu operations\n", kills, operations.size());
    RecordProperty("kills", std::to_string(kills));
    echo.SendSignal(SIGINT);
    EXPECT_EQ(echo.Wait(10s).exitCode, 0);
}

}  // namespace
