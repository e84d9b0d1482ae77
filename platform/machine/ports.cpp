// The hidden side of ports and messages (see ports.h).
//
// A message belongs to the task whose arena holds it. While it is queued
// on another task's port or held by another task, that task's foreign
// count for the owner counts it, and so does the owner's count of messages
// away (tasks.h, HeldCount and AwayCount); when the holder ends, its counts
// are dropped. So an ended task's arena is given
// back exactly when none of its messages can come back any more (the
// states of a message: docs/safety.md).
#include "machine/ports.h"

#include "machine/arena.h"
#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/messages.h"
#include "machine/tasks.h"

#include <hosted/machine.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hosted::internal {
namespace {

// A count is kept as two counters that only grow, each written by the
// side that moves a message its way and never read by the other in the
// move: a move away from a holder (or back home) is made only of a message
// whose move there was counted.
void CountOne(Change& change, ULONG* counter) { change.Set(counter, change.Get(counter) + 1); }

// The identity of the port a message names for its reply, as it stands
// (0: none there). Without the liveness look, which may retire a task
// while a change is being built.
std::uint64_t ReplyIdentityOf(const Message* message) {
    const auto* port = reinterpret_cast<const HostedPort*>(message->mn_ReplyPort);
    return InSegment(port, sizeof *port) && port->magic == kPortMagic ? port->identity : 0;
}

// Records in `change` that `message` moves from `from` to `to` (either may
// be null: nowhere). Returns the message's owner when it was away and is
// no longer, so that the caller can check whether its arena is free.
Task* MoveMessage(Change& change, Message* message, Task* from, Task* to) {
    Task* owner = ArenaOwnerOf(message);
    if (owner == nullptr || from == to) return nullptr;
    const std::size_t index = TaskIndex(owner);
    const bool wasAway = from != nullptr && from != owner;
    const bool nowAway = to != nullptr && to != owner;
    RecordHolder(change, owner, message, to, !wasAway, ReplyIdentityOf(message));
    if (wasAway) CountOne(change, DepartureCount(from, index));
    if (nowAway) CountOne(change, ArrivalCount(to, index));
    if (wasAway == nowAway) return nullptr;
    CountOne(change, nowAway ? &owner->tc_AwayLeft : &owner->tc_AwayBack);
    return nowAway ? nullptr : owner;
}

void CommitMove(Change& change, Task* released) {
    change.Commit();
    if (released != nullptr) ReleaseArenaIfUnused(released);
}

// The port whose message list is `list`, or null for a list of another kind.
HostedPort* PortOfList(const List* list) {
    auto* port = reinterpret_cast<HostedPort*>(
        const_cast<char*>(reinterpret_cast<const char*>(list)) - offsetof(MsgPort, mp_MsgList));
    return InSegment(port, sizeof *port) && port->magic == kPortMagic ? port : nullptr;
}

// The port whose message list holds `node`. The list's header is met at
// its nearer end, walking both ways at once: a task that takes messages
// back from the front of a long list meets it at once. Null when the list
// is no port's.
HostedPort* PortHolding(const Node* node) {
    const Node* back = node;
    const Node* ahead = node;
    for (std::size_t seen = 0; seen <= kSegmentSize / sizeof(Node); ++seen) {
        if (!InSegment(back, sizeof *back) || !InSegment(ahead, sizeof *ahead)) return nullptr;
        // The head sentinel is the header's lh_Head, whose ln_Pred is lh_Tail
        // (null); the tail sentinel is its lh_Tail, whose ln_Succ is null.
        if (back->ln_Pred == nullptr) return PortOfList(reinterpret_cast<const List*>(back));
        if (ahead->ln_Succ == nullptr)
            return PortOfList(reinterpret_cast<const List*>(reinterpret_cast<const char*>(ahead) -
                                                            offsetof(List, lh_Tail)));
        back = back->ln_Pred;
        ahead = ahead->ln_Succ;
    }
    return nullptr;
}

// A port with nothing queued answers without the lock: its head link is
// one word that the journal writes whole, and a message put on it is
// linked before its signal is raised. A message that is there is taken
// under the lock.
static_assert(std::atomic_ref<Node*>::required_alignment == alignof(Node*));
Node* HeadLink(MsgPort* port) {
    return std::atomic_ref<Node*>(port->mp_MsgList.lh_Head).load(std::memory_order_acquire);
}

bool NothingQueued(MsgPort* port) {
    return HeadLink(port) == reinterpret_cast<const Node*>(&port->mp_MsgList.lh_Tail);
}

// A node is on a list when both its neighbours, inside the segment, link
// to it. A node taken off a list keeps its old links, but they no longer
// lead back to it; one dropped from a retired task's port links to itself.
bool OnAList(const Node* node) {
    const Node* succ = node->ln_Succ;
    const Node* pred = node->ln_Pred;
    return succ != node && LinksInSegment(succ) && LinksInSegment(pred) && succ->ln_Pred == node &&
           pred->ln_Succ == node;
}

// What breaks exec's rules when this task sends `message` as `type`
// (NT_MESSAGE: PutMsg, NT_REPLYMSG: ReplyMsg), or null when nothing does.
// A task may send a message of its own or one that it holds (taken off one
// of its ports), and reply only one that was sent to it.
const char* SendMisuse(const Message* message, UBYTE type) {
    if (!InSegment(message, sizeof *message))
        return "the message lies outside the hosted machine's memory (on a stack or a private heap)";
    if (OnAList(&message->mn_Node)) return "the message is still queued on a port";
    if (type == NT_REPLYMSG && message->mn_Node.ln_Type != NT_MESSAGE)
        return message->mn_Node.ln_Type == NT_REPLYMSG || message->mn_Node.ln_Type == NT_FREEMSG
                   ? "the message was replied already"
                   : "the message was never sent";
    Task* owner = ArenaOwnerOf(message);
    if (owner == nullptr) return "the message lies in no task's memory (it was freed)";
    if (owner != Self() && !HeldBySelf(owner, message))
        return "the message is another task's and was not taken by this one";
    return nullptr;
}

// Ends the caller of a call that breaks exec's rules: one line naming the
// misuse, return code 20. Nothing was changed yet, so the task ends as any
// task does, and the others go on.
[[noreturn]] void RefuseMisuse(const char* call, const char* misuse) {
    ReleaseMachineLock();
    std::fprintf(stderr, "%s: %s refused: %s\n", ProgramBaseName(), call, misuse);
    std::exit(20);
}

// A send of this task's own message may make it leave home, for which its
// table of messages away must have room: without memory for it, the task
// ends as an allocation that finds none does (one line, 20).
void MakeRoomToSend(const Message* message) {
    if (ArenaOwnerOf(message) != Self() || MakeRoomForAwayMessage()) return;
    ReleaseMachineLock();
    std::exit(20);
}

}  // namespace

std::uint64_t NewPortIdentity() {
    auto next = std::atomic_ref<std::uint64_t>(MappedMachine()->portIdentities);
    return next.fetch_add(1) + 1;
}

HostedPort* HostedPortOf(MsgPort* port) {
    auto* hosted = reinterpret_cast<HostedPort*>(port);
    if (!InSegment(hosted, sizeof *hosted) || hosted->magic != kPortMagic) Fatal("a port that CreateMsgPort did not make");
    return hosted;
}

HostedPort* LivePort(MsgPort* port) {
    auto* hosted = reinterpret_cast<HostedPort*>(port);
    if (!InSegment(hosted, sizeof *hosted) || hosted->magic != kPortMagic) return nullptr;
    // The port must lie in its owner's arena, so a stale address in a
    // chunk that another task now uses is never taken for its port.
    Task* owner = ArenaOwnerOf(hosted);
    if (!PortOwnerAlive(hosted)) return nullptr;
    // A port of a live owner lies in that owner's arena: a chunk that says
    // otherwise is damaged, and the message would vanish.
    if (owner != hosted->owner) MarkMachineBroken("the chunk table");
    return hosted;
}

bool PortOwnerAlive(HostedPort* port) {
    Task* owner = port->owner;
    if (TaskIndex(owner) >= kMaxTasks || owner->tc_Generation != port->ownerGeneration) return false;
    // A public port belongs to a live task: a retire withdraws a task's
    // ports before it marks it ended.
    if (port->published != 0 && StateOf(owner) != TaskState::Live) MarkMachineBroken("the task table");
    return IsTaskAlive(owner);
}

void ListOwnPort(HostedPort* port) {
    Change change;
    LinkTail(change, &Self()->tc_Ports, &port->taskLink);
    change.Commit();
}

void UnlistOwnPort(HostedPort* port) {
    Change change;
    Unlink(change, &port->taskLink);
    change.Commit();
}

HostedPort* PortOfTaskLink(Node* link) {
    return reinterpret_cast<HostedPort*>(reinterpret_cast<char*>(link) - offsetof(HostedPort, taskLink));
}

void DropMessagesOnPortsOf(Task* task) {
    List* ports = &task->tc_Ports;
    for (Node* node = ports->lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ)
        DropQueuedMessages(&PortOfTaskLink(node)->port);
}

void PublishNamed(MsgPort* port) {
    MachineLockGuard lock;
    HostedPort* hosted = HostedPortOf(port);
    WithdrawPort(hosted);
    // A port published before already names its own copy: keep that one.
    if (port->mp_Node.ln_Name != hosted->publicName) {
        const char* name = port->mp_Node.ln_Name != nullptr ? port->mp_Node.ln_Name : "";
        const std::size_t length = std::strlen(name);
        // A name too long to keep whole is kept shortened, for display,
        // and never matches.
        hosted->nameWhole = length < kNameSize ? 1 : 0;
        std::memset(hosted->publicName, 0, sizeof hosted->publicName);
        std::memcpy(hosted->publicName, name, hosted->nameWhole != 0 ? length : kNameSize - 1);
    }
    port->mp_Node.ln_Name = hosted->publicName;
    PublishPort(hosted);
}

void WithdrawNamed(MsgPort* port) {
    MachineLockGuard lock;
    WithdrawPort(HostedPortOf(port));
}

MsgPort* FindPublicPort(const char* name) {
    if (name == nullptr || std::strlen(name) >= kNameSize) return nullptr;
    MachineLockGuard lock;
    List* ports = SoundPublicPorts();
    for (Node* node = ports->lh_Head; node->ln_Succ != nullptr;) {
        HostedPort* hosted = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        if (hosted->nameWhole == 0 || std::strcmp(hosted->publicName, name) != 0) {
            node = node->ln_Succ;
        } else if (PortOwnerAlive(hosted)) {
            return &hosted->port;
        } else {
            // The dead owner's ports left the list: start over.
            WithdrawPort(hosted);
            node = ports->lh_Head;
        }
    }
    return nullptr;
}

MsgPort* MakePort(UBYTE signalBit) {
    MachineLockGuard lock;
    Task* self = Self();
    auto* port = static_cast<HostedPort*>(AllocateBlock(sizeof(HostedPort), BlockKind::Port, nullptr, true));
    if (port == nullptr) return nullptr;
    port->magic = kPortMagic;
    port->identity = NewPortIdentity();
    port->owner = self;
    port->ownerGeneration = self->tc_Generation;
    MsgPort* msgPort = &port->port;
    msgPort->mp_Node.ln_Type = NT_MSGPORT;
    msgPort->mp_Flags = PA_SIGNAL;
    msgPort->mp_SigBit = signalBit;
    msgPort->mp_SigTask = self;
    InitialiseList(&msgPort->mp_MsgList);
    msgPort->mp_MsgList.lh_Type = NT_MESSAGE;
    ListOwnPort(port);
    return msgPort;
}

void DeletePort(MsgPort* port) {
    MachineLockGuard lock;
    HostedPort* hosted = HostedPortOf(port);
    WithdrawPort(hosted);
    DropQueuedMessages(port);
    UnlistOwnPort(hosted);
    hosted->magic = 0;
    FreeBlock(hosted);
}

void PublishPort(HostedPort* port) {
    Change change;
    LinkByPriority(change, &MappedMachine()->publicPorts, &port->port.mp_Node);
    change.Set(&port->published, std::uint32_t{1});
    change.Commit();
}

void WithdrawPort(HostedPort* port) {
    if (port->published == 0) return;
    Change change;
    Unlink(change, &port->port.mp_Node);
    change.Set(&port->published, std::uint32_t{0});
    change.Commit();
}

List* SoundPublicPorts() {
    if (!PublicPortListSound()) MarkMachineBroken("the public port list");
    return &MappedMachine()->publicPorts;
}

void WithdrawPortsOf(Task* task) {
    List* ports = SoundPublicPorts();
    for (Node* node = ports->lh_Head; node->ln_Succ != nullptr;) {
        Node* next = node->ln_Succ;
        HostedPort* port = HostedPortOf(reinterpret_cast<MsgPort*>(node));
        if (port->owner == task) WithdrawPort(port);
        node = next;
    }
}

bool PublicPortListSound() {
    List* ports = &MappedMachine()->publicPorts;
    if (ports->lh_Tail != nullptr) return false;
    Node* pred = reinterpret_cast<Node*>(&ports->lh_Head);
    for (std::size_t seen = 0; seen <= kChunkCount; ++seen) {
        Node* node = pred->ln_Succ;
        if (!LinksInSegment(node) || node->ln_Pred != pred) return false;
        if (node == reinterpret_cast<Node*>(&ports->lh_Tail)) return true;
        auto* port = reinterpret_cast<HostedPort*>(node);
        if (!InSegment(port, sizeof *port) || port->magic != kPortMagic) return false;
        pred = node;
    }
    return false;
}

void QueueMessage(MsgPort* port, Message* message, UBYTE type) {
    MachineLockGuard lock;
    if (const char* misuse = SendMisuse(message, type)) RefuseMisuse(type == NT_REPLYMSG ? "ReplyMsg" : "PutMsg", misuse);
    MakeRoomToSend(message);
    HostedPort* target = LivePort(port);
    if (target != nullptr && type == NT_REPLYMSG &&
        ReplyPortReplaced(ArenaOwnerOf(message), message, port, target->identity))
        target = nullptr;
    Change change;
    if (target == nullptr) {
        // A port deleted while the message was away (another may have
        // its address since), or one whose owner ended: nobody would ever
        // read it.
        CommitMove(change, MoveMessage(change, message, Self(), nullptr));
        return;
    }
    change.Set(&message->mn_Node.ln_Type, type);
    LinkTail(change, &port->mp_MsgList, &message->mn_Node);
    Task* released = MoveMessage(change, message, Self(), target->owner);
    Task* signalled = port->mp_SigTask;
    if ((port->mp_Flags & PF_ACTION) == PA_SIGNAL && TaskIndex(signalled) < kMaxTasks) {
        change.Raise(signalled, 1UL << port->mp_SigBit);
        // Owed from before the commit: a kill inside it leaves the
        // signalled task to be woken by the kernel, and to replay it.
        OweWakeUntilUnlock(signalled);
    }
    change.Commit(RaiseDeferred);
    if (released != nullptr) ReleaseArenaIfUnused(released);
}

void FreeRepliedMessage(Message* message) {
    MachineLockGuard lock;
    if (const char* misuse = SendMisuse(message, NT_REPLYMSG)) RefuseMisuse("ReplyMsg", misuse);
    Change change;
    change.Set(&message->mn_Node.ln_Type, UBYTE{NT_FREEMSG});
    CommitMove(change, MoveMessage(change, message, Self(), nullptr));
}

Message* FirstQueuedMessage(MsgPort* port) {
    return NothingQueued(port) ? nullptr : reinterpret_cast<Message*>(HeadLink(port));
}

Message* TakeMessage(MsgPort* port) {
    if (NothingQueued(port)) return nullptr;
    MachineLockGuard lock;
    Change change;
    Node* first = FirstNode(change, &port->mp_MsgList);
    if (first == nullptr) return nullptr;
    auto* message = reinterpret_cast<Message*>(first);
    Unlink(change, first);
    HostedPort* hosted = HostedPortOf(port);
    CommitMove(change, MoveMessage(change, message, hosted->owner, Self()));
    return message;
}

void UnlinkQueuedNode(Node* node) {
    if (node->ln_Succ == node) return;
    Change change;
    HostedPort* port = PortHolding(node);
    Unlink(change, node);
    Task* released = port != nullptr
                         ? MoveMessage(change, reinterpret_cast<Message*>(node), port->owner, Self())
                         : nullptr;
    CommitMove(change, released);
}

void DropQueuedMessages(MsgPort* port) {
    HostedPort* hosted = HostedPortOf(port);
    for (;;) {
        Change change;
        Node* first = FirstNode(change, &port->mp_MsgList);
        if (first == nullptr) return;
        Unlink(change, first);
        change.Set(&first->ln_Succ, first);
        change.Set(&first->ln_Pred, first);
        CommitMove(change, MoveMessage(change, reinterpret_cast<Message*>(first), hosted->owner, nullptr));
    }
}

}  // namespace hosted::internal
