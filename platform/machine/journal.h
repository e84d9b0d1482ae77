// Changes to shared structures that survive their maker being killed.
//
// Every change under the machine lock that touches more than one word (a
// list link, a counter moved from one task to another, a port published)
// is first written as a list of absolute stores into the segment's journal
// and only then made. If the process dies while making it, the next holder
// of the lock finds the journal committed and makes the same stores again:
// every store sets a value, none adds to one, so doing them twice is
// harmless. So a change is either finished by the next holder or, when its
// maker died before committing it, never seen at all. docs/safety.md lists
// the invariants that every change keeps and who finishes which step.
#pragma once
#include "machine/links.h"
#include "machine/segment.h"

#include <cstring>
#include <type_traits>

namespace hosted::internal {

// Raises signal bits on a task, for the stores of a change that say so:
// a change made by its maker defers the wake-up to its unlock, one made
// again by recovery wakes at once (tasks.h).
using RaiseAction = void (*)(Task* task, ULONG bits);

class Change {
public:
    // Adds a store of `value` into `field` (1, 2, 4 or 8 bytes, at most a
    // pointer wide: such a field is aligned to its size in both ABIs, so it
    // is written whole). A second store to the same field replaces the first.
    template <class T>
    void Set(T* field, T value) {
        static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 ||
                                                          sizeof(T) == 4 || sizeof(T) == 8));
        static_assert(sizeof(T) <= sizeof(void*) && alignof(T) == sizeof(T));
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        Store(field, bits, sizeof(T));
    }
    // The value `field` will have once the change is made.
    template <class T>
    T Get(const T* field) const {
        T value;
        std::memcpy(&value, field, sizeof(T));
        if (const JournalEntry* entry = Find(field)) std::memcpy(&value, &entry->value, sizeof(T));
        return value;
    }
    // Raises `bits` on `task` once the stores are made.
    void Raise(Task* task, ULONG bits);

    // Writes the change into the journal, makes it (`raise` raises the
    // signals of a change that has some) and clears the journal. Runs
    // under the machine lock.
    void Commit(RaiseAction raise = nullptr);

private:
    void Store(const void* field, std::uint64_t bits, std::uint32_t width);
    const JournalEntry* Find(const void* field) const;

    JournalEntry entries_[kJournalEntries];
    std::uint32_t count_ = 0;
};

// Makes a committed change of a holder that died (run by the next holder,
// under the lock). False when the journal itself is damaged.
bool ReplayJournal(MachineHeader* machine, RaiseAction raise);

// Journaled list operations on shared lists (the exec list functions are
// for a task's own lists): link `node` at the tail of `list`, by priority
// as Enqueue does, and unlink it (LinkAfter, links.h, links it after a
// node). Reads go through `change`, so several operations can make up one
// change. Unlink marks the machine broken when the node's neighbours do
// not point back at it.
void LinkTail(Change& change, List* list, Node* node);
void LinkByPriority(Change& change, List* list, Node* node);
void Unlink(Change& change, Node* node);
// The first node of `list` as `change` leaves it, or null when empty.
Node* FirstNode(const Change& change, List* list);

}  // namespace hosted::internal
