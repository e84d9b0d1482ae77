// A peer that breaks exec's rules (a message sent twice, one outside the
// segment, a reply of a message it did not take, though it holds another
// of the same sender, or replied already) is
// refused in the call that breaks them: it ends with one line and 20,
// while the daemon, the viewer and its partner go on and the machine
// stays whole.
#include "viewer.h"

#include <hosted/machine.h>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using namespace testsupport;
using namespace reliability;

const std::string kPeer = EXEC_PEER;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Tavish asks the daemon, and the viewer shows the daemon's notice of it.
void ExpectExchangeWorks(Process& viewer) {
    const std::size_t shown = Count(viewer.OutputSoFar(), "TIME");
    const std::vector<std::string> time = {TavishPath, "TIME"};
    const RunResult run = testsupport::Run(time);
    EXPECT_EQ(run.exitCode, 0) << Describe(time, run);
    EXPECT_TRUE(MatchesShape(run.out, TimeAnswerShape)) << Describe(time, run);
    EXPECT_TRUE(WaitUntil([&] { return Count(viewer.OutputSoFar(), "TIME") > shown; }))
        << "the viewer did not show the exchange\n"
        << viewer.OutputSoFar();
}

TEST(HostilePeer, IsRefusedInTheCallThatBreaksTheRulesAndNobodyElseFails) {
    constexpr char kPort[] = "ExecTestHostile";
    struct Case {
        const char* kind;
        const char* target;      // the port it sends to, or publishes
        const char* partner;     // exec_peer mode that sends to it, if any
        bool partnerReplied;     // the partner gets its reply (else it waits, and is ended)
        const char* endPartner;  // the culprit's output after which the partner has ended
        std::string line;
    };
    const Case cases[] = {
        {"put-twice", "MurmelIn", nullptr, false, nullptr, "PutMsg refused: the message is still queued on a port"},
        {"stack", "MurmelIn", nullptr, false, nullptr,
         "PutMsg refused: the message lies outside the hosted machine's memory (on a stack or a private heap)"},
        {"heap", "MurmelIn", nullptr, false, nullptr,
         "PutMsg refused: the message lies outside the hosted machine's memory (on a stack or a private heap)"},
        {"reply-unsent", "MurmelIn", nullptr, false, nullptr, "ReplyMsg refused: the message was never sent"},
        {"reply-twice", kPort, "send", true, nullptr, "ReplyMsg refused: the message is still queued on a port"},
        {"reply-taken", kPort, "send", true, nullptr, "ReplyMsg refused: the message was replied already"},
        {"reply-queued", kPort, "send", false, nullptr, "ReplyMsg refused: the message is still queued on a port"},
        {"reply-other", kPort, "sendpair", false, nullptr,
         "ReplyMsg refused: the message is another task's and was not taken by this one"},
        {"reply-freed", kPort, "sendexit", false, "taken",
         "ReplyMsg refused: the message lies in no task's memory (it was freed)"},
    };
    TempDir dir;
    auto daemon = StartLoggingDaemon(dir.Path("ready"));
    ASSERT_TRUE(daemon);
    auto viewer = StartViewer();
    ASSERT_TRUE(viewer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Process culprit({kPeer, "misuse", c.kind, c.target});
        std::unique_ptr<Process> partner;
        if (c.partner != nullptr) {
            ASSERT_TRUE(WaitForOutput(culprit, "published")) << Describe(culprit.Argv(), culprit.Wait(1s));
            partner = std::make_unique<Process>(std::vector<std::string>{kPeer, c.partner, c.target});
        }
        if (c.endPartner != nullptr) {
            ASSERT_TRUE(WaitForOutput(culprit, c.endPartner)) << Describe(culprit.Argv(), culprit.Wait(1s));
            const RunResult sent = partner->Wait(10s);
            EXPECT_EQ(sent.exitCode, 0) << Describe(partner->Argv(), sent);
            culprit.SendSignal(SIGINT);
        }
        const RunResult refused = culprit.Wait(10s);
        EXPECT_EQ(refused.exitCode, 20) << Describe(culprit.Argv(), refused);
        EXPECT_EQ(refused.err, "exec_peer: " + c.line + "\n") << Describe(culprit.Argv(), refused);
        EXPECT_EQ(refused.out.find("not refused"), std::string::npos) << Describe(culprit.Argv(), refused);
        if (partner != nullptr && c.endPartner == nullptr) {
            if (!c.partnerReplied) partner->SendSignal(SIGKILL);
            const RunResult sent = partner->Wait(10s);
            EXPECT_EQ(sent.exitCode, c.partnerReplied ? 0 : -1) << Describe(partner->Argv(), sent);
            EXPECT_EQ(sent.out, c.partnerReplied ? "replied\n" : "") << Describe(partner->Argv(), sent);
        }
        EXPECT_TRUE(daemon->Running()) << Describe(daemon->Argv(), daemon->Wait(1s));
        EXPECT_TRUE(viewer->Running()) << Describe(viewer->Argv(), viewer->Wait(1s));
        ExpectExchangeWorks(*viewer);
        EXPECT_TRUE(WaitUntil([] { return hosted::EndedTasksMemory() == 0; }))
            << "an ended task's memory stayed: " << hosted::EndedTasksMemory();
    }
    const RunResult shown = StopViewer(*viewer);
    EXPECT_EQ(shown.err, "") << Describe(viewer->Argv(), shown);
    StopDaemon(*daemon);
}

}  // namespace
