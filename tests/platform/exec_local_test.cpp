// exec inside one attached process: lists, signals, ports and memory.
#include <dos/dos.h>
#include <hosted/machine.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <gtest/gtest.h>
#include <machine.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises exec's lists, signals, message ports, memory pools, library opening and CopyMem inside
// one process. The fixture attaches that process as a task once for its suite; the list and
// CopyMem tests work on local data and do without it. The fixture's tests therefore share one
// task, with its signal bits and ports, so a test run to its end gives back what it took. Tests
// that check received signals first clear the bits they look at, since an earlier test may have
// left some pending.
class Exec : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(testsupport::AttachAsTask(error)) << error;
    }
};

// Joins the node names from head to tail. The loop stops at the node without a successor, which is
// the list header's own end marker, so an empty list gives "" and the marker's name is never read.
// Every real node needs a name that is not null.
std::string Names(List* list) {
    std::string names;
    for (Node* node = list->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) names += node->ln_Name;
    return names;
}

TEST(Lists, EnqueueKeepsPriorityOrderAndArrivalAmongEquals) {
    struct Case {
        std::vector<std::pair<char, int>> nodes;  // name, priority, in arrival order
        std::string order;
    };
    // In the last case b goes before a, c after its equal a, and d after b but before a, which
    // gives "bdac"; e at -128 then goes last and f at 127 first: "fbdace".
    const Case cases[] = {
        {{}, ""},
        {{{'a', 0}}, "a"},
        {{{'a', 0}, {'b', 0}, {'c', 0}}, "abc"},
        {{{'a', -5}, {'b', 5}, {'c', 0}}, "bca"},
        {{{'a', 1}, {'b', 2}, {'c', 1}, {'d', 2}, {'e', -128}, {'f', 127}}, "fbdace"},
    };
    for (const Case& c : cases) {
        List list;
        NewList(&list);
        // Sized once and never grown, because the list links point at these nodes.
        std::vector<Node> nodes(c.nodes.size());
        std::vector<std::string> names;
        // Without the reserve, growth could move the strings and leave the ln_Name pointers
        // already set dangling.
        names.reserve(c.nodes.size());
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            names.emplace_back(1, c.nodes[i].first);
            nodes[i] = Node{};
            nodes[i].ln_Name = names[i].data();
            nodes[i].ln_Pri = static_cast<BYTE>(c.nodes[i].second);
            Enqueue(&list, &nodes[i]);
        }
        EXPECT_EQ(Names(&list), c.order);
    }
}

TEST(Lists, HeadTailRemoveAndFindName) {
    List list;
    NewList(&list);
    EXPECT_TRUE(IsListEmpty(&list));
    // An empty list must answer null, not the address of its own header.
    EXPECT_EQ(RemHead(&list), nullptr);
    char a[] = "a", b[] = "b", c[] = "c";
    Node na{}, nb{}, nc{};
    na.ln_Name = a;
    nb.ln_Name = b;
    nc.ln_Name = c;
    AddTail(&list, &nb);
    AddHead(&list, &na);
    AddTail(&list, &nc);
    EXPECT_EQ(Names(&list), "abc");
    EXPECT_EQ(FindName(&list, "c"), &nc);
    EXPECT_EQ(FindName(&list, "d"), nullptr);
    // Remove is given no list: it relinks the neighbours through the node's own pointers, so the
    // node must be on a list.
    Remove(&nb);
    EXPECT_EQ(Names(&list), "ac");
    EXPECT_EQ(RemHead(&list), &na);
    EXPECT_EQ(RemHead(&list), &nc);
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST_F(Exec, AllocSignalHandsOutTheUserBitsFromTheTop) {
    std::vector<BYTE> got;
    // -1 asks for any free bit and is also the answer when none is left, so the loop drains the
    // task's bits.
    for (BYTE bit; (bit = AllocSignal(-1)) != -1;) got.push_back(bit);
    // The test process may already hold some; every other user bit is here.
    ASSERT_FALSE(got.empty());
    // Strictly falling numbers also rule out a bit handed out twice.
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i], got[i - 1]);
    EXPECT_GE(got.back(), 16);
    // This holds only while the loop's bits are all still taken, so it must come before the first
    // FreeSignal.
    EXPECT_EQ(CreateMsgPort(), nullptr) << "a port without a free signal bit";
    EXPECT_EQ(AllocSignal(SIGBREAKB_CTRL_C), -1) << "system bits are not handed out";
    EXPECT_EQ(AllocSignal(got.front()), -1) << "a taken bit is not handed out twice";
    FreeSignal(got.front());
    EXPECT_EQ(AllocSignal(got.front()), got.front());
    // Later tests of this task need free bits for their own signals and ports.
    for (BYTE bit : got) FreeSignal(bit);
}

TEST_F(Exec, SignalSetSignalAndWait) {
    const BYTE bit = AllocSignal(-1);
    ASSERT_NE(bit, -1);
    // AllocSignal gives a bit number, while the signal calls take masks. The unsigned constant
    // keeps the shift defined for bit 31 too.
    const ULONG mine = 1UL << bit;
    SetSignal(0, mine | SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D);

    Signal(FindTask(nullptr), mine | SIGBREAKF_CTRL_D);
    // With an empty mask SetSignal changes nothing and returns the pending bits, so it serves as a
    // plain read.
    EXPECT_EQ(SetSignal(0, 0) & (mine | SIGBREAKF_CTRL_D), mine | SIGBREAKF_CTRL_D);
    // Only the bits asked for come back and are cleared; the others stay.
    EXPECT_EQ(Wait(mine | SIGBREAKF_CTRL_C), mine);
    EXPECT_EQ(SetSignal(0, 0) & (mine | SIGBREAKF_CTRL_D), SIGBREAKF_CTRL_D);
    // SetSignal returns the state before its change, so the bit it clears still shows here and is
    // gone only in the next read.
    EXPECT_EQ(SetSignal(0, SIGBREAKF_CTRL_D) & SIGBREAKF_CTRL_D, SIGBREAKF_CTRL_D);
    EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_D, 0u);

    hosted::RaiseBreak();
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_C), SIGBREAKF_CTRL_C);
    FreeSignal(bit);
}

// dos's CheckSignal never waits: it returns the received bits of its mask,
// clears them and leaves every other bit as it is.
TEST_F(Exec, CheckSignalTakesOnlyTheReceivedBitsOfItsMask) {
    SetSignal(0, SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D | SIGBREAKF_CTRL_E);
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), 0) << "nothing received";

    Signal(FindTask(nullptr), SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D);
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_E), SIGBREAKF_CTRL_C);
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C), 0) << "taken once";
    EXPECT_EQ(SetSignal(0, 0) & SIGBREAKF_CTRL_D, ULONG{SIGBREAKF_CTRL_D}) << "outside the mask";

    hosted::RaiseBreak();
    // CTRL_D is still pending from the Signal call above, since no check so far has cleared it.
    EXPECT_EQ(CheckSignal(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D), SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D);
    EXPECT_EQ(SetSignal(0, 0) & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_D), 0u);
}

TEST_F(Exec, MessagesOnAPortOfThisTask) {
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->mp_Node.ln_Type, NT_MSGPORT);
    EXPECT_EQ(port->mp_SigTask, FindTask(nullptr));
    EXPECT_EQ(GetMsg(port), nullptr);
    const ULONG bit = 1UL << port->mp_SigBit;

    // MEMF_CLEAR leaves mn_ReplyPort null, which the reply to the second message relies on below.
    auto* first = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    auto* second = static_cast<Message*>(AllocMem(sizeof(Message), MEMF_CLEAR));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    PutMsg(port, first);
    PutMsg(port, second);
    EXPECT_EQ(first->mn_Node.ln_Type, NT_MESSAGE);
    // Two messages set the same single bit, so a signal does not tell how many are queued. This
    // call also clears the bit, yet WaitPort must still return at once because the queue is not
    // empty.
    EXPECT_EQ(SetSignal(0, bit), bit) << "PutMsg signals the owner";
    EXPECT_EQ(WaitPort(port), first);
    EXPECT_EQ(WaitPort(port), first) << "WaitPort leaves the message queued";
    EXPECT_EQ(GetMsg(port), first);
    EXPECT_EQ(GetMsg(port), second);
    EXPECT_EQ(GetMsg(port), nullptr);

    first->mn_ReplyPort = port;
    ReplyMsg(first);
    EXPECT_EQ(first->mn_Node.ln_Type, NT_REPLYMSG);
    EXPECT_EQ(GetMsg(port), first);
    ReplyMsg(second);  // no reply port
    EXPECT_EQ(second->mn_Node.ln_Type, NT_FREEMSG);
    EXPECT_EQ(GetMsg(port), nullptr);

    FreeMem(first, sizeof(Message));
    FreeMem(second, sizeof(Message));
    DeleteMsgPort(port);
}

TEST_F(Exec, PublicPortsByPriorityAndName) {
    // Two arrays with equal text, so that changing one owner's name later leaves the other's
    // alone.
    char low[] = "ExecTestSame", high[] = "ExecTestSame";
    std::string tooLong(64, 'L');
    MsgPort* lowPort = CreateMsgPort();
    MsgPort* highPort = CreateMsgPort();
    MsgPort* longPort = CreateMsgPort();
    ASSERT_TRUE(lowPort && highPort && longPort);
    lowPort->mp_Node.ln_Name = low;
    highPort->mp_Node.ln_Name = high;
    highPort->mp_Node.ln_Pri = 10;
    longPort->mp_Node.ln_Name = tooLong.data();
    AddPort(lowPort);
    AddPort(highPort);
    AddPort(longPort);
    EXPECT_EQ(FindPort("ExecTestSame"), highPort) << "the first of the name in priority order";
    EXPECT_EQ(FindPort(tooLong.c_str()), nullptr);
    EXPECT_EQ(FindPort(tooLong.substr(0, 63).c_str()), nullptr) << "a shortened name never matches";
    // The name was copied: the owner may change its own text.
    high[0] = 'X';
    EXPECT_EQ(FindPort("ExecTestSame"), highPort);

    std::vector<hosted::PublicPortInfo> ports;
    std::string error;
    ASSERT_TRUE(hosted::ListPublicPorts(ports, error)) << error;
    // Other ports may be public too, so only this name's entries are collected, in the order
    // listed.
    std::vector<int> priorities;
    for (const auto& info : ports) {
        if (info.name == "ExecTestSame") {
            priorities.push_back(info.priority);
            EXPECT_EQ(info.ownerPid, static_cast<long>(getpid()));
            EXPECT_TRUE(info.ownerAlive);
        }
    }
    EXPECT_EQ(priorities, (std::vector<int>{10, 0}));

    RemPort(highPort);
    EXPECT_EQ(FindPort("ExecTestSame"), lowPort);
    RemPort(highPort);  // a second withdrawal changes nothing
    // Published again, or twice in a row, it keeps its name and place.
    AddPort(highPort);
    // The owner's text now reads "XxecTestSame", so finding the port under its old name shows that
    // the published name was kept.
    AddPort(highPort);
    EXPECT_EQ(FindPort("ExecTestSame"), highPort);
    // One withdrawal must undo both AddPort calls; otherwise the last FindPort would still find
    // this port.
    RemPort(highPort);
    DeleteMsgPort(lowPort);  // withdraws a port still public
    EXPECT_EQ(FindPort("ExecTestSame"), nullptr);
    DeleteMsgPort(highPort);
    DeleteMsgPort(longPort);
}

TEST_F(Exec, PoolsGiveZeroedMemoryAndDeletePoolFreesAll) {
    // The puddle size comes before the threshold: here 256 and 2048.
    EXPECT_EQ(CreatePool(MEMF_CLEAR, 256, 2048), nullptr) << "threshold above the puddle size";
    // Leave dirty memory behind for the pool to reuse.
    void* dirty = AllocMem(4096, MEMF_ANY);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xa5, 4096);
    FreeMem(dirty, 4096);

    APTR pool = CreatePool(MEMF_CLEAR, 2048, 256);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(AllocPooled(pool, 0), nullptr);
    auto* bytes = static_cast<unsigned char*>(AllocPooled(pool, 4096));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<IPTR>(bytes) % 8, 0u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << "at byte " << i;
    FreePooled(pool, bytes, 4096);
    DeletePool(pool);

    // Most of the segment through pools, three times over: only possible
    // when DeletePool gives everything back.
    const std::size_t piece = 1 << 20;
    // Whole pieces are counted first, then three quarters taken. For a segment of 64 MiB that is
    // 48 pieces; a second round without the first one's memory back would need 96.
    const std::size_t pieces = hosted::SegmentSize() / piece * 3 / 4;
    for (int round = 0; round < 3; ++round) {
        APTR big = CreatePool(MEMF_CLEAR, 2048, 256);
        ASSERT_NE(big, nullptr);
        for (std::size_t i = 0; i < pieces; ++i) ASSERT_NE(AllocPooled(big, piece), nullptr) << "round " << round;
        DeletePool(big);
    }
    EXPECT_EQ(AllocMem(static_cast<ULONG>(hosted::SegmentSize()), MEMF_ANY), nullptr) << "more than the segment";
}

TEST_F(Exec, LibrariesKnownAndUnknown) {
    for (const char* name : {"exec.library", "dos.library", "utility.library", "locale.library", "intuition.library"}) {
        Library* library = OpenLibrary(name, 36);
        ASSERT_NE(library, nullptr) << name;
        EXPECT_STREQ(library->lib_Node.ln_Name, name);
        CloseLibrary(library);
    }
    EXPECT_EQ(OpenLibrary("dos.library", 1000), nullptr);
    // Version 0 asks for no minimum, so the refusal is due to the name, unlike the version 1000
    // above.
    EXPECT_EQ(OpenLibrary("graphics.library", 0), nullptr);
    CloseLibrary(nullptr);
}

TEST(CopyMemTest, OverlappingRangesCopyAsThroughABuffer) {
    char text[] = "abcdef";
    // "abcd" lands on the last four places, giving "ababcd". A plain forward byte copy would read
    // bytes it had already overwritten and give "ababab".
    CopyMem(text, text + 2, 4);
    EXPECT_STREQ(text, "ababcd");
    CopyMem(nullptr, nullptr, 0);
}

}  // namespace
