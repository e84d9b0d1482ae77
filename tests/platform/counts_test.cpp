// The counts of messages away, seen from inside the machine: each is the
// difference of two counters that only grow, so it must stay exact while
// messages come and go, also across the counters' wrap past 2^32.
#include "machine/check.h"
#include "machine/lock.h"
#include "machine/ports.h"
#include "machine/segment.h"
#include "machine/tasks.h"

#include <hosted/machine.h>
#include <proto/exec.h>

#include <gtest/gtest.h>
#include <machine.h>
#include <process.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace testsupport;
using namespace hosted::internal;

const std::string kPeer = EXEC_PEER;
constexpr const char* kEchoPort = "CountsEcho";
constexpr auto kReplyBound = 10s;

struct Counts {
    ULONG away;  // this task's messages away
    ULONG held;  // those the echo's task counts as held
};

Counts CountsNow(Task* echo) {
    MachineLockGuard lock;
    return {AwayCount(Self()), HeldCount(echo, TaskIndex(Self()))};
}

// Sets both counters of each count to `start`, so that nothing is away and
// the next moves count from there.
void StartCountersAt(Task* echo, ULONG start) {
    MachineLockGuard lock;
    Self()->tc_AwayLeft = Self()->tc_AwayBack = start;
    *ArrivalCount(echo, TaskIndex(Self())) = *DepartureCount(echo, TaskIndex(Self())) = start;
}

TEST(Counts, MessagesAwayStayExactWhereverTheirCountersStand) {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
    Process echo({kPeer, "serve", kEchoPort});
    ASSERT_TRUE(WaitForOutput(echo, "published\n")) << Describe(echo.Argv(), echo.Wait(1s));
    Forbid();
    MsgPort* port = FindPort(kEchoPort);
    Task* echoTask = port != nullptr ? HostedPortOf(port)->owner : nullptr;
    Permit();
    ASSERT_NE(echoTask, nullptr);
    MsgPort* replies = CreateMsgPort();
    ASSERT_NE(replies, nullptr);

    constexpr ULONG kMessages = 3;
    // Fresh counters, counters that pass 2^32 with the messages sent, and
    // counters that pass it as the replies come back.
    const ULONG starts[] = {0, 0xffffffffU - 1, 0xffffffffU - kMessages};
    for (const ULONG start : starts) {
        SCOPED_TRACE("counters from " + std::to_string(start));
        StartCountersAt(echoTask, start);
        std::vector<Message*> sent;
        Forbid();
        for (ULONG i = 0; i < kMessages; ++i) {
            auto* message = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_PUBLIC | MEMF_CLEAR));
            ASSERT_NE(message, nullptr);
            message->mn_ReplyPort = replies;
            message->mn_Length = sizeof(Message);
            PutMsg(port, message);
            sent.push_back(message);
        }
        const Counts queued = CountsNow(echoTask);
        Permit();
        EXPECT_EQ(queued.away, kMessages);
        EXPECT_EQ(queued.held, kMessages);

        ULONG back = 0;
        const auto until = std::chrono::steady_clock::now() + kReplyBound;
        while (back < kMessages && std::chrono::steady_clock::now() < until) {
            if (GetMsg(replies) != nullptr) ++back;
        }
        ASSERT_EQ(back, kMessages) << "the echo did not reply within the bound";
        const Counts home = CountsNow(echoTask);
        EXPECT_EQ(home.away, 0u);
        EXPECT_EQ(home.held, 0u);
        EXPECT_EQ(CheckMachine(), "");
        for (Message* message : sent) FreeMem(message, sizeof(Message));
    }
    DeleteMsgPort(replies);
    echo.SendSignal(SIGINT);
    EXPECT_EQ(echo.Wait(kReplyBound).exitCode, 0);
}

}  // namespace
