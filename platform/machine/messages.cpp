// Where each message of a task is while it is away (see messages.h). The
// table is open addressing with linear probing; an entry once used keeps
// its message (a lookup goes on past it, and the same message or, once it
// is home, another one takes it again), and the owner lays out a larger
// table, with only the messages still away, when few entries are left.
#include "machine/messages.h"

#include "machine/arena.h"
#include "machine/lock.h"
#include "machine/tasks.h"

#include <cstring>

namespace hosted::internal {
namespace {

constexpr ULONG kFirstCapacity = 16;

std::size_t HashOf(const Message* message, ULONG capacity) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<IPTR>(message)) >> 3;
    return static_cast<std::size_t>((bits * 0x9e3779b97f4a7c15ULL) >> 32) & (capacity - 1);
}

// The owner's table, checked before it is trusted: it lies in the owner's
// arena and holds as many entries as it says.
AwayRecord* TableOf(Task* owner) {
    auto* table = static_cast<AwayRecord*>(owner->tc_AwayTable);
    if (table == nullptr) return nullptr;
    const ULONG capacity = owner->tc_AwayCapacity;
    if ((capacity & (capacity - 1)) != 0 || !InSegment(table, capacity * sizeof(AwayRecord)) ||
        ArenaOwnerOf(table) != owner)
        MarkMachineBroken("a task's table of messages away");
    return table;
}

// The entry of `message`, or null when it has none.
AwayRecord* Find(Task* owner, const Message* message) {
    AwayRecord* table = TableOf(owner);
    if (table == nullptr) return nullptr;
    const ULONG capacity = owner->tc_AwayCapacity;
    for (std::size_t i = HashOf(message, capacity), seen = 0; seen < capacity; i = (i + 1) & (capacity - 1), ++seen) {
        if (table[i].message == message) return &table[i];
        if (table[i].message == nullptr) return nullptr;
    }
    return nullptr;
}

// An entry for `message`: its own, else the first one home or never used
// on its probe. Null when the table has none.
AwayRecord* Place(Task* owner, const Message* message) {
    AwayRecord* table = TableOf(owner);
    if (table == nullptr) return nullptr;
    const ULONG capacity = owner->tc_AwayCapacity;
    AwayRecord* home = nullptr;
    for (std::size_t i = HashOf(message, capacity), seen = 0; seen < capacity; i = (i + 1) & (capacity - 1), ++seen) {
        if (table[i].message == message) return &table[i];
        if (home == nullptr && table[i].holder == 0) home = &table[i];
        if (table[i].message == nullptr) break;
    }
    return home;
}

void SetIdentity(Change& change, AwayRecord* record, std::uint64_t identity) {
    change.Set(&record->replyIdentity[0], static_cast<std::uint32_t>(identity));
    change.Set(&record->replyIdentity[1], static_cast<std::uint32_t>(identity >> 32));
}

std::uint64_t IdentityOf(const AwayRecord* record) {
    return record->replyIdentity[0] | static_cast<std::uint64_t>(record->replyIdentity[1]) << 32;
}

std::uint32_t SlotMark(const Task* task) { return static_cast<std::uint32_t>(TaskIndex(task) + 1); }

}  // namespace

bool MakeRoomForAwayMessage() {
    Task* self = Self();
    const ULONG capacity = self->tc_AwayCapacity;
    if (self->tc_AwayTable != nullptr && self->tc_AwayUsed < capacity / 4 * 3) return true;
    // Only the messages still away move over, into a table twice their
    // number at least, so that the load after it is half at most.
    AwayRecord* old = TableOf(self);
    std::size_t away = 0;
    for (ULONG i = 0; i < capacity; ++i) away += old[i].holder != 0 ? 1 : 0;
    ULONG grown = kFirstCapacity;
    while (grown < 2 * (away + 1)) grown *= 2;
    auto* table = static_cast<AwayRecord*>(AllocateBlock(grown * sizeof(AwayRecord), BlockKind::Memory, nullptr, true));
    if (table == nullptr) return false;
    ULONG used = 0;
    for (ULONG i = 0; i < capacity; ++i) {
        if (old[i].holder == 0) continue;
        std::size_t at = HashOf(old[i].message, grown);
        while (table[at].message != nullptr) at = (at + 1) & (grown - 1);
        table[at] = old[i];
        ++used;
    }
    Change change;
    change.Set(&self->tc_AwayTable, static_cast<void*>(table));
    change.Set(&self->tc_AwayCapacity, grown);
    change.Set(&self->tc_AwayUsed, used);
    change.Commit();
    if (old != nullptr) FreeBlock(old);
    return true;
}

void RecordHolder(Change& change, Task* owner, Message* message, Task* holder, bool leavesHome,
                  std::uint64_t replyIdentity) {
    if (holder == nullptr || holder == owner) {
        if (AwayRecord* record = Find(owner, message)) change.Set(&record->holder, std::uint32_t{0});
        return;
    }
    AwayRecord* record = Find(owner, message);
    if (record == nullptr) record = Place(owner, message);
    if (record == nullptr) {
        change.Set(&owner->tc_AwayUntracked, change.Get(&owner->tc_AwayUntracked) + 1);
        return;
    }
    if (record->message != message) {
        if (record->message == nullptr) change.Set(&owner->tc_AwayUsed, change.Get(&owner->tc_AwayUsed) + 1);
        change.Set(&record->message, message);
    }
    change.Set(&record->holder, SlotMark(holder));
    change.Set(&record->holderGeneration, static_cast<std::uint32_t>(holder->tc_Generation));
    if (!leavesHome) return;
    change.Set(&record->replyPort, message->mn_ReplyPort);
    SetIdentity(change, record, replyIdentity);
}

bool HeldBySelf(Task* owner, const Message* message) {
    Task* self = Self();
    if (const AwayRecord* record = Find(owner, message); record != nullptr && record->holder != 0)
        return record->holder == SlotMark(self) && record->holderGeneration == self->tc_Generation;
    return owner->tc_AwayUntracked != 0 && HeldCount(self, TaskIndex(owner)) != 0;
}

bool ReplyPortReplaced(Task* owner, const Message* message, const MsgPort* port, std::uint64_t identity) {
    const AwayRecord* record = Find(owner, message);
    return record != nullptr && record->holder != 0 && record->replyPort == port && IdentityOf(record) != identity;
}

}  // namespace hosted::internal
