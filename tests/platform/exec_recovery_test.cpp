// The hosted machine when its processes are killed, end early or fill it:
// signals held back inside Forbid, a damaged structure refused, memory
// that comes back exactly when nothing refers to it any more.
#include <hosted/machine.h>
#include <proto/exec.h>

#include <gtest/gtest.h>
#include <machine.h>
#include <process.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testsupport;

const std::string kPeer = EXEC_PEER;
const std::string kFaultProbe = EXEC_FAULT_PROBE;
const std::string kTavish = std::string(BIN_DIR) + "/Tavish";

TEST(Recovery, SignalThatWouldEndTheProgramWaitsForPermit) {
    for (int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        TempDir dir;
        Process holder({kPeer, "forbid", dir.Path("release")});
        ASSERT_TRUE(WaitForOutput(holder, "held")) << Describe(holder.Argv(), holder.Wait(1s));
        holder.SendSignal(signalNumber);
        WriteFile(dir.Path("release"), "go");
        const RunResult run = holder.Wait(10s);
        EXPECT_EQ(run.out, "held\npermitting\n") << Describe(holder.Argv(), run);
        EXPECT_EQ(run.signal, signalNumber) << Describe(holder.Argv(), run);
    }
}

// A sender killed inside Forbid after its puts, before the wake-ups that
// wait for Permit, or inside the commit of its put: with nothing else
// touching the machine, the receiver learns of the sender's end from the
// kernel, takes the messages (taking the dead sender's lock over, and
// finishing its change) and replies them within the bound.
TEST(Recovery, ReceiverWakesWithinABoundWhenItsSenderDiesBeforeTheWakeUp) {
    constexpr auto kWakeBound = 1s;
    const std::string kWorker = KILL_WORKER;
    struct Case {
        const char* what;
        const char* count;
        bool insideTheCommit;  // the kill-point worker's put, killed once its change is committed
    };
    const Case cases[] = {
        {"one message", "1", false},
        {"a batched flood", "500", false},
        {"inside the commit of its put", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string port = c.insideTheCommit ? "KillTable.Echo" : "ExecTestServer";
        Process server({kPeer, "serve", port});
        ASSERT_TRUE(WaitForOutput(server, "published")) << Describe(server.Argv(), server.Wait(1s));
        if (c.insideTheCommit) {
            TempDir dir;
            // The second change it commits: the first lays out its table
            // of messages away, the second puts the message.
            Process worker({kWorker, "PutMsg", "Journal.Committed@2", dir.Path("go")});
            ASSERT_TRUE(WaitForOutput(worker, "waiting\n")) << Describe(worker.Argv(), worker.Wait(1s));
            WriteFile(dir.Path("go"), "go");
            const RunResult died = worker.Wait(10s);
            ASSERT_EQ(died.signal, SIGKILL) << Describe(worker.Argv(), died);
        } else {
            const std::vector<std::string> put = {kPeer, "putdie", port, c.count};
            const RunResult died = testsupport::Run(put, WithTimeout(10s));
            ASSERT_EQ(died.out, "put\n") << Describe(put, died);
            ASSERT_EQ(died.signal, SIGKILL) << Describe(put, died);
        }

        EXPECT_TRUE(WaitForOutput(server, "replied " + std::string(c.count) + "\n", kWakeBound))
            << "the receiver was not woken within the bound\n"
            << server.OutputSoFar();
        EXPECT_TRUE(WaitUntil([] { return hosted::EndedTasksMemory() == 0; }, 3s))
            << "the dead sender's memory did not come home";
        server.SendSignal(SIGINT);
        EXPECT_EQ(server.Wait(10s).exitCode, 0);
    }
}

// A task that lives throughout keeps the machine from being laid out
// afresh until it ends too.
TEST(Recovery, DamagedListIsRefusedThenLaidOutAfreshOnceNobodyUsesIt) {
    Process keeper({kPeer, "publish", "ExecTestKeeper"});
    ASSERT_TRUE(WaitForOutput(keeper, "published")) << Describe(keeper.Argv(), keeper.Wait(1s));
    const std::vector<std::string> tear = {kPeer, "tear", "ExecTestTorn"};
    const RunResult torn = testsupport::Run(tear, WithTimeout(10s));
    ASSERT_EQ(torn.out, "torn\n") << Describe(tear, torn);
    ASSERT_EQ(torn.signal, SIGKILL) << Describe(tear, torn);

    const std::vector<std::string> time = {kTavish, "TIME"};
    const RunResult found = testsupport::Run(time, WithTimeout(10s));
    EXPECT_EQ(found.exitCode, 20) << Describe(time, found);
    EXPECT_EQ(found.out, "") << Describe(time, found);
    EXPECT_EQ(found.err,
              "Tavish: the hosted machine is damaged (the public port list); it is laid out afresh once no "
              "program uses it\n")
        << Describe(time, found);

    const RunResult refused = testsupport::Run(time, WithTimeout(10s));
    EXPECT_EQ(refused.exitCode, 20) << Describe(time, refused);
    EXPECT_EQ(refused.err,
              "Tavish: cannot start the hosted machine: the hosted machine is damaged; it is laid out afresh "
              "once no program uses it\n")
        << Describe(time, refused);

    keeper.SendSignal(SIGINT);
    EXPECT_EQ(keeper.Wait(10s).exitCode, 20) << "the keeper went on using the damaged machine";
    const RunResult fresh = testsupport::Run(time, WithTimeout(10s));
    EXPECT_EQ(fresh.exitCode, 5) << Describe(time, fresh);
    EXPECT_EQ(fresh.out, "Horalux is not running.\n") << Describe(time, fresh);
    EXPECT_EQ(fresh.err, "") << Describe(time, fresh);
}

TEST(Memory, FullSegmentIsReportedInOneLineByTheProgramThatCouldNotAllocate) {
    Process filler({kPeer, "fill"});
    ASSERT_TRUE(WaitForOutput(filler, "full", 30s)) << Describe(filler.Argv(), filler.Wait(1s));
    const std::vector<std::string> time = {kTavish, "TIME"};
    const RunResult run = testsupport::Run(time, WithTimeout(10s));
    EXPECT_EQ(run.exitCode, 20) << Describe(time, run);
    EXPECT_EQ(run.out, "") << Describe(time, run);
    EXPECT_EQ(run.err, "Tavish: the hosted machine has no memory left\n") << Describe(time, run);
    filler.SendSignal(SIGINT);
    EXPECT_EQ(filler.Wait(10s).exitCode, 0);
    EXPECT_EQ(testsupport::Run(time, WithTimeout(10s)).exitCode, 5) << "the memory did not come back";
}

// A size that no heap can hold, above the segment's own or above the
// largest block an arena takes at all, is refused as a full segment is:
// null, after one line.
TEST(Memory, BlockTooLargeForAnyHeapIsRefusedInOneLine) {
    const std::pair<const char*, unsigned long long> sizes[] = {
        {"one byte more than the segment", hosted::SegmentSize() + 1},
        {"one byte above the largest block", SIZE_MAX / 2 + 1},
        {"the largest size", SIZE_MAX},
    };
    for (const auto& [what, size] : sizes) {
        SCOPED_TRACE(what);
        const std::vector<std::string> alloc = {kPeer, "alloc", std::to_string(size)};
        const RunResult run = testsupport::Run(alloc, WithTimeout(10s));
        EXPECT_EQ(run.exitCode, 0) << Describe(alloc, run);
        EXPECT_EQ(run.out, "null\n") << Describe(alloc, run);
        EXPECT_EQ(run.err, "exec_peer: the hosted machine has no memory left\n") << Describe(alloc, run);
    }
}

// A task keeps the small blocks it frees for its next allocations of their
// size; once its heap has no room otherwise they go back to it, so the room
// they leave serves one large block without a further chunk.
TEST(Memory, FreedSmallBlocksGiveTheirRoomToALargeOne) {
    std::string error;
    ASSERT_TRUE(AttachAsTask(error)) << error;
    std::vector<APTR> small;
    for (int i = 0; i < 40; ++i) small.push_back(AllocMem(200, MEMF_CLEAR));
    for (APTR block : small) FreeMem(block, 200);
    const std::size_t before = hosted::FreeMemory();
    APTR large = AllocMem(8192, 0);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(hosted::FreeMemory(), before) << "the large block took a further chunk";
    FreeMem(large, 8192);
}

TEST(Memory, RecordSizedCopyFromTheLastBlockStaysInsideTheSegment) {
    const std::vector<std::string> copy = {kPeer, "lastblock"};
    const RunResult run = testsupport::Run(copy, WithTimeout(60s));
    EXPECT_EQ(run.exitCode, 0) << Describe(copy, run);
    EXPECT_EQ(run.out, "copied\n") << Describe(copy, run);
}

// A sender that ends, killed or by exiting, while this task holds its
// message: the message stays whole until it is replied (to its reply port,
// or marked free where it has none), and then, with nothing referring to
// the sender any more, its memory comes back.
TEST(Memory, EndedSendersMemoryComesBackWhenItsLastMessageIsReplied) {
    struct Case {
        const char* mode;
        bool kill;
    };
    for (const Case& c : {Case{"send", true}, Case{"sendexit", false}, Case{"sendbare", false}}) {
        SCOPED_TRACE(c.mode);
        std::string error;
        ASSERT_TRUE(hosted::Attach(0, nullptr, error)) << error;
        MsgPort* port = CreateMsgPort();
        ASSERT_NE(port, nullptr);
        char name[] = "ExecTestHolder";
        port->mp_Node.ln_Name = name;
        AddPort(port);
        const std::size_t before = hosted::FreeMemory();

        Process sender({kPeer, c.mode, name});
        Message* message = nullptr;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while ((message = GetMsg(port)) == nullptr && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        ASSERT_NE(message, nullptr) << Describe(sender.Argv(), sender.Wait(1s));
        if (c.kill) sender.SendSignal(SIGKILL);
        const RunResult ended = sender.Wait(10s);
        EXPECT_EQ(ended.signal, c.kill ? SIGKILL : 0) << Describe(sender.Argv(), ended);

        const std::vector<std::string> hog = {kPeer, "hog", "8"};
        EXPECT_EQ(testsupport::Run(hog, WithTimeout(20s)).out, "hogged\n");
        EXPECT_LT(hosted::FreeMemory(), before) << "the sender's memory went while its message was held";
        EXPECT_GT(hosted::EndedTasksMemory(), 0u) << "the ended sender's memory is not counted as such";
        ULONG sequence = 0;
        CopyMem(reinterpret_cast<UBYTE*>(message) + sizeof(Message), &sequence, sizeof sequence);
        EXPECT_EQ(sequence, 0x5e1f5e1fU) << "the held message was overwritten";

        ReplyMsg(message);
        EXPECT_EQ(hosted::FreeMemory(), before) << "the sender's memory did not come back";
        EXPECT_EQ(hosted::EndedTasksMemory(), 0u);
        DeleteMsgPort(port);
        hosted::Detach();
    }
}

// A receiver killed with a message still queued on its port: its retire
// takes the message off the port, so that the sender's later Remove of it
// (taking back what nobody read, inside Forbid) touches nothing, and the
// message counts as home once. So the sender's memory stays while another
// task still holds its second message, and comes back when that one is
// dropped.
TEST(Memory, MessageQueuedOnADeadReceiverIsTakenOffItsPortWhenItIsRetired) {
    Process doomed({kPeer, "publish", "ExecTestDoomed"});
    Process holder({kPeer, "publish", "ExecTestHolder"});
    ASSERT_TRUE(WaitForOutput(doomed, "published")) << Describe(doomed.Argv(), doomed.Wait(1s));
    ASSERT_TRUE(WaitForOutput(holder, "published")) << Describe(holder.Argv(), holder.Wait(1s));
    std::string error;
    ASSERT_TRUE(hosted::Attach(0, nullptr, error)) << error;
    auto* first = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    auto* second = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    Forbid();
    MsgPort* doomedPort = FindPort("ExecTestDoomed");
    MsgPort* holderPort = FindPort("ExecTestHolder");
    ASSERT_TRUE(doomedPort != nullptr && holderPort != nullptr);
    PutMsg(doomedPort, first);
    PutMsg(holderPort, second);
    Permit();
    doomed.SendSignal(SIGKILL);
    EXPECT_EQ(doomed.Wait(10s).signal, SIGKILL);

    Forbid();
    EXPECT_EQ(FindPort("ExecTestDoomed"), nullptr) << "the dead receiver's port was found";
    Remove(&first->mn_Node);
    Permit();
    hosted::Detach();
    EXPECT_GT(hosted::EndedTasksMemory(), 0u) << "the sender's memory went while another task held its message";
    holder.SendSignal(SIGINT);
    EXPECT_EQ(holder.Wait(10s).exitCode, 0);
    EXPECT_EQ(hosted::EndedTasksMemory(), 0u) << "the sender's memory did not come back";
}

}  // namespace

// A task killed inside the lock halfway through its own end, once it was
// marked ended and before its memory went back: the next holder of the
// lock finishes the end.
TEST(Memory, TaskKilledWhileItEndsLeavesNoMemoryBehind) {
    std::string error;
    ASSERT_TRUE(hosted::Attach(0, nullptr, error)) << error;
    const std::size_t before = hosted::FreeMemory();
    const std::vector<std::string> probe = {kFaultProbe, "return", "0"};
    RunOptions options = WithTimeout(10s);
    options.env = {"HOSTED_FAULTS=Retire.Zombie"};
    const RunResult run = testsupport::Run(probe, options);
    EXPECT_EQ(run.signal, SIGKILL) << Describe(probe, run);
    EXPECT_EQ(hosted::EndedTasksMemory(), 0u) << "the killed task's memory stayed";
    EXPECT_EQ(hosted::FreeMemory(), before);
    hosted::Detach();
}
