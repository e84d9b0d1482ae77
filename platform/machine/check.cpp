// The structure checker (see check.h).
#include "machine/check.h"

#include "machine/arena.h"
#include "machine/lock.h"
#include "machine/ports.h"
#include "machine/tasks.h"

#include <functional>
#include <vector>

namespace hosted::internal {
namespace {

// Enough to tell what broke; a torn structure would repeat itself.
constexpr std::size_t kMostFindings = 8;

// Collects the report. The count goes on past the limit while the text stops growing, so of twenty
// faults the first eight are kept. Empty text means that nothing was found.
class Findings {
public:
    void Add(const std::string& line) {
        if (count_++ < kMostFindings) text_ += line + "\n";
    }
    std::string Text() const { return text_; }

private:
    std::string text_;
    std::size_t count_ = 0;
};

std::string Slot(std::size_t index) { return "task slot " + std::to_string(index); }

bool Ended(TaskState state) { return state == TaskState::Zombie; }
// The two states in which a slot still has an arena. Free and Releasing are left out, so chunks or
// counts that refer to a slot in either state are reported.
bool InUse(TaskState state) { return state == TaskState::Live || state == TaskState::Zombie; }

// Walks `list` from its head: every link inside the segment, every node
// linked back to the one before it, and the walk ends at the tail
// sentinel (whose ln_Pred is lh_TailPred) within as many nodes as the
// segment could hold. `visit` sees each node. False when it is not whole.
bool WalkList(List* list, const std::string& what, Findings& findings, const std::function<void(Node*)>& visit) {
    // The tail sentinel is a node laid over lh_Tail, which serves as its ln_Succ. Loops that stop
    // at a null ln_Succ would run past the end of the list if this were set.
    if (list->lh_Tail != nullptr) {
        findings.Add(what + ": lh_Tail is not null");
        return false;
    }
    // The list header is treated as the node before the first, with lh_Head as its ln_Succ. An
    // empty list then needs no special case: the first step lands on the tail and nothing is
    // visited.
    Node* pred = reinterpret_cast<Node*>(&list->lh_Head);
    const Node* tail = reinterpret_cast<const Node*>(&list->lh_Tail);
    for (std::size_t seen = 0; seen <= kSegmentSize / sizeof(Node); ++seen) {
        Node* node = pred->ln_Succ;
        // Must come before the node is read, so that a wild link becomes a finding instead of a
        // bad memory access.
        if (!InSegment(node, sizeof(Node))) {
            findings.Add(what + ": a link leaves the segment");
            return false;
        }
        if (node->ln_Pred != pred) {
            findings.Add(what + ": a node is not linked back to the one before it");
            return false;
        }
        // Tested after the back link, so that lh_TailPred is checked against the last node too.
        if (node == tail) return true;
        // Nodes are visited before the rest of the list is known to be whole, so a visitor may
        // already have counted some when the walk fails.
        visit(node);
        pred = node;
    }
    findings.Add(what + ": it does not end");
    return false;
}

void CheckTaskStates(const MachineHeader* machine, Findings& findings) {
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        const ULONG state = machine->taskStates[i];
        // Compared as a raw number, since a damaged word may hold a value that is no TaskState at
        // all.
        if (state != static_cast<ULONG>(TaskState::Free) && !InUse(static_cast<TaskState>(state)))
            findings.Add(Slot(i) + " is in state " + std::to_string(state) + ", which only a change in progress has");
    }
}

void CheckChunks(const MachineHeader* machine, Findings& findings) {
    // The loop below uses mark - 1 as an index, so a table with marks beyond the last slot must
    // not reach it.
    if (!ChunkTableSound()) {
        findings.Add("the chunk table has a mark that is no task slot");
        return;
    }
    std::vector<bool> reported(kMaxTasks, false);
    for (std::size_t i = kFirstArenaChunk; i < kEndArenaChunk; ++i) {
        const std::uint32_t mark = machine->chunks[i];
        // A mark is the slot index plus one: mark 5 is slot 4. The test for a free chunk comes
        // first because such a chunk has no slot to look up. Each slot is reported once, however
        // many chunks carry its mark.
        if (mark == kChunkFree || reported[mark - 1] || InUse(StateOf(TaskAt(mark - 1)))) continue;
        reported[mark - 1] = true;
        findings.Add("chunk " + std::to_string(i) + " belongs to " + Slot(mark - 1) + ", which has no arena");
    }
}

// Returns how many ports the public list holds.
std::size_t CheckPublicPorts(MachineHeader* machine, Findings& findings) {
    std::size_t listed = 0;
    WalkList(&machine->publicPorts, "the public port list", findings, [&](Node* node) {
        auto* port = reinterpret_cast<HostedPort*>(node);
        // The walk only made sure that a Node fits in the segment here; the whole port must fit
        // before its magic is read.
        if (!InSegment(port, sizeof *port) || port->magic != kPortMagic) {
            findings.Add("the public port list holds a node that is no port");
            return;
        }
        ++listed;
        const std::string name = "public port \"" + std::string(port->publicName) + "\"";
        if (port->published == 0) findings.Add(name + " is not marked public");
        if (TaskIndex(port->owner) == kMaxTasks || StateOf(port->owner) != TaskState::Live)
            findings.Add(name + " belongs to no live task");
        else if (ArenaOwnerOf(port) != port->owner)
            findings.Add(name + " lies outside its owner's arena");
    });
    return listed;
}

// What the ports of the tasks hold: messages of each owner queued on each
// holder's ports ([holder * kMaxTasks + owner]), and the ports marked public.
struct Queued {
    std::vector<ULONG> messages = std::vector<ULONG>(kMaxTasks * kMaxTasks, 0);
    std::size_t published = 0;
};

void CheckMessagesOn(HostedPort* port, std::size_t holder, Queued& queued, Findings& findings) {
    const std::string what = "a message list of " + Slot(holder);
    std::size_t count = 0;
    WalkList(&port->port.mp_MsgList, what, findings, [&](Node* node) {
        ++count;
        Task* owner = ArenaOwnerOf(node);
        if (owner == nullptr || !InUse(StateOf(owner))) {
            findings.Add(what + " holds a message in no task's arena");
            return;
        }
        // A task's messages on its own ports are not away, so they are left out of the comparison
        // with the foreign counts.
        if (TaskIndex(owner) != holder) ++queued.messages[holder * kMaxTasks + TaskIndex(owner)];
    });
    if (count > 0 && Ended(StateOf(TaskAt(holder))))
        findings.Add(what + ", which has ended, still has messages queued");
}

void CheckPortsOf(std::size_t holder, Queued& queued, Findings& findings) {
    Task* task = TaskAt(holder);
    const std::string what = "the port list of " + Slot(holder);
    WalkList(&task->tc_Ports, what, findings, [&](Node* link) {
        // tc_Ports runs through a link of its own inside the port, apart from the node used by the
        // public list, so a port can be on both.
        HostedPort* port = PortOfTaskLink(link);
        if (!InSegment(port, sizeof *port) || port->magic != kPortMagic) {
            findings.Add(what + " holds a node that is no port");
            return;
        }
        if (port->owner != task || ArenaOwnerOf(port) != task) findings.Add(what + " holds a port of another task");
        if (port->published != 0) ++queued.published;
        CheckMessagesOn(port, holder, queued, findings);
    });
}

// A holder's count of an owner's messages is at least the owner's
// messages queued on the holder's ports, only live holders count, and each
// owner's count of messages away is the sum of what the holders count for
// it.
void CheckCounts(const Queued& queued, Findings& findings) {
    for (std::size_t owner = 0; owner < kMaxTasks; ++owner) {
        const TaskState ownerState = StateOf(TaskAt(owner));
        ULONG sum = 0;
        for (std::size_t holder = 0; holder < kMaxTasks; ++holder) {
            const ULONG held = HeldCount(TaskAt(holder), owner);
            sum += held;
            if (held < queued.messages[holder * kMaxTasks + owner])
                findings.Add(Slot(holder) + " counts fewer messages of " + Slot(owner) + " than its ports hold");
            if (held == 0) continue;
            if (StateOf(TaskAt(holder)) != TaskState::Live)
                findings.Add(Slot(holder) + ", which is not live, still counts messages of " + Slot(owner));
            if (!InUse(ownerState)) findings.Add(Slot(holder) + " counts messages of " + Slot(owner) + ", which is free");
        }
        if (!InUse(ownerState)) continue;
        const ULONG away = AwayCount(TaskAt(owner));
        if (away != sum)
            findings.Add(Slot(owner) + " counts " + std::to_string(away) + " messages away, its holders " +
                         std::to_string(sum));
        if (Ended(ownerState) && away == 0) findings.Add(Slot(owner) + " has ended with nothing away but keeps its arena");
    }
}

// The blocks that others freed for a live task: a chain of blocks of its
// own arena, marked free, that ends.
void CheckDeferredFrees(std::size_t index, Findings& findings) {
    Task* task = TaskAt(index);
    auto* header = static_cast<BlockHeader*>(task->tc_DeferredFrees);
    for (std::size_t seen = 0; header != nullptr; ++seen, header = header->nextDeferred) {
        // The order matters: the range is tested before the header is read, and nextDeferred is
        // followed only from a block that passed every test. The limit on seen ends a chain that
        // loops.
        if (seen > kSegmentSize / sizeof(BlockHeader) || !InSegment(header, sizeof *header) ||
            ArenaOwnerOf(header) != task || header->magic != 0) {
            findings.Add("the blocks freed for " + Slot(index) + " are not its own free blocks");
            return;
        }
    }
}

}  // namespace

std::string CheckMachine() {
    MachineLockGuard lock;
    SweepDeadTasks();
    MachineHeader* machine = MappedMachine();
    Findings findings;
    if (machine->journal.committed != 0) findings.Add("the journal holds a committed change");
    CheckTaskStates(machine, findings);
    CheckChunks(machine, findings);
    const std::size_t listed = CheckPublicPorts(machine, findings);
    Queued queued;
    for (std::size_t i = 0; i < kMaxTasks; ++i) {
        if (!InUse(StateOf(TaskAt(i)))) continue;
        CheckPortsOf(i, queued, findings);
        if (StateOf(TaskAt(i)) == TaskState::Live) CheckDeferredFrees(i, findings);
    }
    if (queued.published != listed)
        findings.Add(std::to_string(queued.published) + " ports are marked public, the public list holds " +
                     std::to_string(listed));
    CheckCounts(queued, findings);
    return findings.Text();
}

}  // namespace hosted::internal
