// The journal of changes made under the machine lock (see journal.h).
#include "machine/journal.h"

#include <hosted/faults.h>

#include <atomic>

namespace hosted::internal {
namespace {

// Zero means no change is waiting to be applied; any other value is the number of valid entries.
// The count lies in the segment as a plain integer, so each access goes through this atomic view
// to get its ordering.
std::atomic_ref<std::uint32_t> Committed(MachineHeader* machine) {
    return std::atomic_ref<std::uint32_t>(machine->journal.committed);
}

// Each field is written whole, so that a reader outside the lock (one
// that only asks whether a port is empty) never sees half a pointer.
template <class T>
void StoreWhole(void* target, std::uint64_t value) {
    std::atomic_ref<T>(*static_cast<T*>(target)).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Width 0 marks a raise: the address is then a task and the value its signal bits. Any other width
// is that of the field to store.
void Apply(const JournalEntry& entry, RaiseAction raise) {
    void* target = reinterpret_cast<void*>(static_cast<IPTR>(entry.address));
    switch (entry.width) {
    case 0:
        if (raise == nullptr) Fatal("a change that raises signals committed without raising them");
        raise(static_cast<Task*>(target), static_cast<ULONG>(entry.value));
        return;
    case 1:
        return StoreWhole<std::uint8_t>(target, entry.value);
    case 2:
        return StoreWhole<std::uint16_t>(target, entry.value);
    case 4:
        return StoreWhole<std::uint32_t>(target, entry.value);
    default:
        return StoreWhole<std::uint64_t>(target, entry.value);
    }
}

bool EntryValid(const JournalEntry& entry) {
    const void* target = reinterpret_cast<const void*>(static_cast<IPTR>(entry.address));
    if (entry.width == 0) return TaskIndex(static_cast<const Task*>(target)) < kMaxTasks;
    const bool width = entry.width == 1 || entry.width == 2 || entry.width == 4 || entry.width == 8;
    // A valid width is a power of two, so width - 1 masks the low address bits: width 4 at an
    // address ending in 6 gives 6 & 3 = 2 and is refused. StoreWhole needs this alignment for its
    // atomic store.
    const bool aligned = (entry.address & (entry.width - 1)) == 0;
    return width && aligned && InSegment(target, entry.width);
}

}  // namespace

// Raises are appended and not merged, so two for one task take two entries and keep their place
// among the stores.
void Change::Raise(Task* task, ULONG bits) {
    if (count_ == kJournalEntries) Fatal("a change too large for the journal");
    entries_[count_++] = JournalEntry{reinterpret_cast<IPTR>(task), bits, 0, 0};
}

void Change::Store(const void* field, std::uint64_t bits, std::uint32_t width) {
    // A field has at most one entry: storing 5 and then 7 leaves a single entry with 7, in the
    // place of the first. Raises are skipped, as their address names a task and not a field.
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].width != 0 && entries_[i].address == reinterpret_cast<IPTR>(field)) {
            entries_[i].value = bits;
            return;
        }
    }
    if (count_ == kJournalEntries) Fatal("a change too large for the journal");
    entries_[count_++] = JournalEntry{reinterpret_cast<IPTR>(field), bits, width, 0};
}

const JournalEntry* Change::Find(const void* field) const {
    for (std::uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].width != 0 && entries_[i].address == reinterpret_cast<IPTR>(field)) return &entries_[i];
    }
    return nullptr;
}

void Change::Commit(RaiseAction raise) {
    if (count_ == 0) return;
    // One store cannot be seen half made.
    if (count_ == 1 && entries_[0].width != 0) {
        Apply(entries_[0], raise);
        count_ = 0;
        KillPoint("Journal.Stored");
        return;
    }
    MachineHeader* machine = MappedMachine();
    std::memcpy(machine->journal.entries, entries_, count_ * sizeof(JournalEntry));
    KillPoint("Journal.Written");
    // The change takes hold here. A holder that dies earlier leaves the count at 0 and no field
    // touched; one that dies later leaves entries that ReplayJournal applies again from the first.
    // Repeated stores write the same values, but a raise may be carried out twice. The release
    // order keeps the entries ahead of the count.
    Committed(machine).store(count_, std::memory_order_release);
    KillPoint("Journal.Committed");
    for (std::uint32_t i = 0; i < count_; ++i) {
        Apply(entries_[i], raise);
        KillPoint("Journal.Stored");
    }
    Committed(machine).store(0, std::memory_order_release);
    count_ = 0;
    KillPoint("Journal.Cleared");
}

bool ReplayJournal(MachineHeader* machine, RaiseAction raise) {
    const std::uint32_t count = Committed(machine).load(std::memory_order_acquire);
    if (count == 0) return true;
    if (count > kJournalEntries) return false;
    // Every entry is checked before the first is applied, so a bad one makes the replay fail with
    // no field changed.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!EntryValid(machine->journal.entries[i])) return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) Apply(machine->journal.entries[i], raise);
    Committed(machine).store(0, std::memory_order_release);
    return true;
}

namespace {

// The links a list operation follows, checked before they are trusted.
Node* Linked(Node* node) {
    if (!LinksInSegment(node)) MarkMachineBroken("a message or port list");
    return node;
}

}  // namespace

void LinkTail(Change& change, List* list, Node* node) {
    Node* last = Linked(change.Get(&list->lh_TailPred));
    // Called only for its check of the node after the last one; the result is not needed.
    Linked(change.Get(&last->ln_Succ));
    LinkAfter(change, last, node);
}

void LinkByPriority(Change& change, List* list, Node* node) {
    Node* next = Linked(change.Get(&list->lh_Head));
    // Passes nodes of equal priority, so they stay in order of arrival: 3 put into 5, 3, 0 lands
    // between 3 and 0. The null ln_Succ of the tail sentinel ends the walk.
    while (change.Get(&next->ln_Succ) != nullptr && next->ln_Pri >= node->ln_Pri)
        next = Linked(change.Get(&next->ln_Succ));
    LinkAfter(change, Linked(change.Get(&next->ln_Pred)), node);
}

void Unlink(Change& change, Node* node) {
    Node* pred = Linked(change.Get(&node->ln_Pred));
    Node* succ = Linked(change.Get(&node->ln_Succ));
    // Both neighbours must still point at the node, else it is not properly in a list.
    if (change.Get(&pred->ln_Succ) != node || change.Get(&succ->ln_Pred) != node) MarkMachineBroken("a message or port list");
    UnlinkNode(change, node);
}

Node* FirstNode(const Change& change, List* list) {
    Node* first = Linked(change.Get(&list->lh_Head));
    // In an empty list the head leads to the tail sentinel, whose ln_Succ is null.
    return change.Get(&first->ln_Succ) != nullptr ? first : nullptr;
}

}  // namespace hosted::internal
