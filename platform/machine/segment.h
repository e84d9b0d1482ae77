// Inner layout of the hosted machine: the segment header with the machine
// lock, the journal, the public port list, the task table and the chunk
// table; and the segment's own operations (naming, mapping, attach).
//
// Every process that attaches maps the segment at the same fixed address,
// so the plain pointers stored here are valid in all of them.
//
// The segment is cut into chunks. The header takes the first ones, the
// last one is never handed out (a reader that copies a fixed-size record
// from the segment's last block stays inside the mapping), and every other
// chunk is free or belongs to one task's arena.
#pragma once
#include "machine/segment_file.h"

#include <exec/lists.h>
#include <exec/ports.h>
#include <exec/tasks.h>

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace hosted::internal {

inline constexpr std::size_t kMaxTasks = 256;
// The unit in which processors move memory between their caches: fields
// that different processes write often are kept on lines of their own.
inline constexpr std::size_t kCacheLine = 64;
// Bytes of a task's name and of a public port's name, zero byte included.
inline constexpr std::size_t kNameSize = 64;
// Moves with every change of what lies in the segment, the exec node's
// field order included; the segment's name carries it, so that programs
// of two layouts never share a machine.
inline constexpr std::uint32_t kLayoutVersion = 12;
inline constexpr std::uint64_t kMachineMagic = 0x43685261'486f7374ULL;
inline constexpr std::size_t kSegmentSize = 64UL << 20;
inline constexpr std::size_t kChunkSize = 16UL << 10;
inline constexpr std::size_t kChunkCount = kSegmentSize / kChunkSize;
inline constexpr std::size_t kJournalEntries = 48;
// Threads that may take the machine lock at once on no task's record
// (lock.cpp): a task's second thread, and a thread of no task that finds
// no free slot to take it on.
inline constexpr std::size_t kLockEntrants = 64;

// What a task slot is doing. Only Live tasks can be signalled, receive
// messages or own public ports; a Zombie has ended while some of its
// messages are still away. The states and their moves: docs/safety.md.
enum class TaskState : ULONG { Free = 0, Live = 1, Zombie = 2, Releasing = 3 };

// Who takes or holds the machine lock: the TID of the thread that is about
// to take it, or holds it, on this record, else 0 (atomic_ref). `claims`
// counts the times a thread set `tid`, so that a look at every record can
// tell that none changed meanwhile (lock.cpp).
struct LockRecord {
    std::uint32_t tid;
    std::uint32_t claims;
};

}  // namespace hosted::internal

// The task record. Each attached process owns one slot of the task table.
// Its fields are laid out on lines by who writes them, so that an exchange
// moves as few lines between the processors as it must. The first line
// holds the two words that a task writes when it replies to this one: the
// signal word it raises and the count of this task's messages back home;
// the owner spins on the signal word, so a reply moves this line there and
// back. What senders only read (the generation, the sleeping flag, the
// table of messages away, the word of the life mutex) lies on the second
// line, which the owner writes only as it starts, sleeps or grows its
// table, so that it stays in the senders' caches. What the owner writes as
// it works lies on the third line: the lock record, which it sets at each
// take of the machine lock, and the count of its messages that left home.
// Four lines in all, so that a look at every task touches few pages.
struct alignas(hosted::internal::kCacheLine) Task {
    Node tc_Node;         // NT_PROCESS; ln_Name points at tc_Name
    ULONG tc_SigRecvd;    // received signals, also the futex word (atomic_ref)
    // Messages in this task's arena that are queued on another task's port
    // or held by another task: those that left home (tc_AwayLeft) less
    // those back (tc_AwayBack), counted since the slot was claimed; the
    // difference is the sum of the machine's foreign counts of every other
    // task for this slot (tasks.h, AwayCount). Journaled.
    ULONG tc_AwayBack;
    ULONG tc_SigAlloc;    // allocated signal bits; only the owner changes it
    // Blocks of this task's arena that another task freed; this task gives
    // them back to its heap (only the owner ever changes its heaps).
    void* tc_DeferredFrees;

    alignas(hosted::internal::kCacheLine) ULONG tc_Generation;  // counts the claims of this slot
    pid_t tc_Pid;
    ULONG tc_Sleeping;    // nonzero while the owner sleeps on tc_SigRecvd (atomic_ref)
    // The signals the owner waits for while it is in Wait, else 0 (atomic_ref):
    // a sleeper with one of them received is owed a wake-up, which recovery
    // and every retire make even when the task that raised it has died.
    ULONG tc_SigWait;
    // Where this task's messages are while they are away: a table of
    // AwayRecord (messages.h) in its arena, its capacity, the entries ever
    // used, and how many messages left home without an entry. Journaled.
    void* tc_AwayTable;
    ULONG tc_AwayCapacity;
    ULONG tc_AwayUsed;
    ULONG tc_AwayUntracked;
    // Held by the owning process's task thread from its start to its end:
    // when that thread dies, the kernel marks it owner-dead, so liveness
    // does not depend on the process id (which may be reused). Laid out
    // once with the machine; while the slot is free, a thread of no task
    // that takes the machine lock on the slot's record holds it instead.
    // Its word lies on the second line. Where the C library links a
    // thread's robust mutexes both ways (64-bit), it rewrites this one's
    // links whenever the thread takes or gives back another (an owed-wake
    // mutex with each message): there they begin the next line.
    pthread_mutex_t tc_Life;

    // The record of the thread that takes or holds the machine lock on this
    // slot: the task's own thread, or the thread that holds tc_Life of a
    // free slot (lock.cpp). On the third line, after the life mutex's list
    // links where they reach it, so that the record stays four lines long.
    alignas(sizeof(void*) == 8 ? alignof(hosted::internal::LockRecord) : hosted::internal::kCacheLine)
        hosted::internal::LockRecord tc_Lock;
    ULONG tc_AwayLeft;
    // The ports this task made (CreateMsgPort), so that its retire can take
    // the messages still queued on them off their lists. Journaled.
    List tc_Ports;
    char tc_Name[hosted::internal::kNameSize];
};
// Where the lines fall, in both ABIs: what repliers write on the first,
// what senders read on the second, and the life mutex's list links (linked
// both ways, and so rewritten, where pointers are 64 bits wide) after it.
static_assert(offsetof(Task, tc_AwayBack) + sizeof(ULONG) <= hosted::internal::kCacheLine);
static_assert(offsetof(Task, tc_DeferredFrees) + sizeof(void*) <= hosted::internal::kCacheLine);
static_assert(offsetof(Task, tc_Life) / hosted::internal::kCacheLine == 1);
static_assert(sizeof(void*) == 4 ||
              offsetof(Task, tc_Life) + offsetof(pthread_mutex_t, __data.__list) == 2 * hosted::internal::kCacheLine);
static_assert(offsetof(Task, tc_Lock) / hosted::internal::kCacheLine == 2);
static_assert(sizeof(Task) == 4 * hosted::internal::kCacheLine);

namespace hosted::internal {

// One write of a change made under the machine lock (journal.h). Width 0
// stands for "raise signal bits `value` on the task at `address`".
struct JournalEntry {
    std::uint64_t address;
    std::uint64_t value;
    std::uint32_t width;
    std::uint32_t reserved;
};

// The change being made under the lock: `committed` is the number of its
// entries once they are complete, 0 while none is pending.
struct JournalArea {
    std::uint32_t committed;
    std::uint32_t reserved;
    JournalEntry entries[kJournalEntries];
};

inline constexpr std::uint32_t kChunkFree = 0;
inline constexpr std::uint32_t kChunkReserved = 0xffffffffU;

// Per owner, since the holder's slot was claimed: how many of the owner's
// messages arrived on the holder's ports or were taken by it, and how many
// left it again; the difference is how many it has queued or holds
// (tasks.h, HeldCount). The two lie on lines apart because the sender of a
// message counts its arrival and the holder that replies it counts its
// departure, so that neither writes the other's line; a holder's two lie
// on one page, which its start clears.
struct alignas(2 * kMaxTasks * sizeof(ULONG)) ForeignCounts {
    ULONG arrivals[kMaxTasks];
    ULONG departures[kMaxTasks];
};
static_assert(4096 % sizeof(ForeignCounts) == 0);

// A slot's owed-wake mutex (MachineHeader::owedWakes), on a line of its
// own: the two sides of an exchange each take the other's, one after the
// other, and two on one line would travel between them with every message.
struct alignas(kCacheLine) OwedWake {
    pthread_mutex_t mutex;
};
static_assert(sizeof(OwedWake) == kCacheLine);

// The record of a thread that takes the machine lock as no task (lock.cpp),
// and the robust mutex it holds meanwhile: owner-dead once it died.
struct LockEntrant {
    pthread_mutex_t life;
    LockRecord record;
};

struct MachineHeader {
    std::uint64_t magic;  // written last by the initialiser
    std::uint32_t layoutVersion;
    std::uint32_t headerSize;
    std::uint64_t segmentSize;
    // The PID namespace (device and inode of /proc/self/ns/pid) of the
    // process that laid the machine out; 0 when it could not be read.
    std::uint64_t pidNamespaceDevice;
    std::uint64_t pidNamespaceInode;
    std::uint32_t pointerSize;  // of the ABI that laid the machine out
    // Forbid/Permit and the lock of every shared structure (lock.cpp): the
    // holder thread's TID, 0 while free, with a mark while a taker sleeps on
    // it, or the TID of the starving taker it is kept for, with a mark of
    // its own.
    std::uint32_t lockWord;
    // 1 from a holder's release to the next take: a taker that finds it 0
    // took over the lock of a holder that died.
    std::uint32_t lockReleased;
    LockEntrant lockEntrants[kLockEntrants];
    // Nonzero once a structure was found damaged beyond repair: no program
    // uses the machine until it is laid out afresh.
    std::uint32_t broken;
    // The TID of a taker that has slept for the lock too long while others
    // took it, 0 for none: the next release keeps the lock for it.
    std::uint32_t lockStarving;
    JournalArea journal;
    // The identity the next port gets (ports.cpp): ports never share one.
    std::uint64_t portIdentities;
    List publicPorts;
    // Each slot's TaskState, apart from the slots themselves, so that a
    // look for live or free slots touches one page.
    ULONG taskStates[kMaxTasks];
    // Per slot: a robust mutex that a holder of the lock holds from the
    // moment it raises a signal on that slot's task until it has made the
    // wake-up it deferred (tasks.cpp). Its sleeper sleeps on the mutex's
    // word too, so that the kernel wakes it when that thread dies owing
    // the wake-up. Laid out once with the machine and never again: a
    // thread may still hold one while its slot passes to another task.
    OwedWake owedWakes[kMaxTasks];
    Task tasks[kMaxTasks];
    // Per holder (ForeignCounts), apart from the task table, so that a look
    // at every task touches few pages.
    ForeignCounts foreign[kMaxTasks];
    // Per chunk: kChunkFree, kChunkReserved, or the owning slot's index + 1.
    std::uint32_t chunks[kChunkCount];
};

// Chunks taken by the header, and the first and one-past-last chunk that
// arenas may use.
inline constexpr std::size_t kHeaderChunks = (sizeof(MachineHeader) + kChunkSize - 1) / kChunkSize;
inline constexpr std::size_t kFirstArenaChunk = kHeaderChunks;
inline constexpr std::size_t kEndArenaChunk = kChunkCount - 1;
static_assert(kHeaderChunks < kChunkCount / 4);

// ---- The segment (segment.cpp) ----

// Lays out a fresh machine. Runs under the exclusive start lock with no
// other process mapping the segment, so nobody else touches it meanwhile.
void InitialiseMachine(MachineHeader* machine);
// The mapped header while this process is attached, else null.
MachineHeader* AttachedMachine();
// This process's task while attached, else null.
Task* Self();
// Set by the attach and the detach (process/attach.cpp).
void SetAttached(bool attached);
void SetSelf(Task* self);
// The header of any mapped segment: attached, or mapped for reading only
// by ListPublicPorts. Null when nothing is mapped.
MachineHeader* MappedMachine();

// Opens the segment file for `use` (OpenSegmentFile) and maps it at the
// fixed address. On success the caller gives up the file's start lock with
// ReleaseSegmentFile once the machine is laid out.
bool MapSegment(SegmentUse use, SegmentFile& file, std::string& error);
void UnmapSegment();
// For a process that is ending: the segment counts as unmapped from now
// on (an exec call fails as without it), while its pages stay mapped to
// the process's end, which takes them down with every other mapping.
void ForgetSegmentAtExit();
// The header was written completely by this layout's initialiser and no
// structure in it was found damaged.
bool MachineIntact(const MachineHeader* machine);
// The header is this layout's and was marked damaged (MarkMachineBroken).
bool MachineMarkedBroken(const MachineHeader* machine);
// What a program says of a damaged machine: "the hosted machine[ <path>]
// is damaged[ (<what>)]; it is laid out afresh once no program uses it".
std::string DamagedMachineText(const std::string& path = {}, const char* what = nullptr);

// The address of chunk `index`, and the chunk that holds `address` (or
// kChunkCount when the address is outside the segment).
char* ChunkAddress(std::size_t index);
std::size_t ChunkOf(const void* address);
// True when [address, address + size) lies inside the mapped segment.
bool InSegment(const void* address, std::size_t size);
// The index of `task` in the header's task table, or kMaxTasks for an
// address that is no slot.
std::size_t TaskIndex(const Task* task);
// A node's two links, the part of it that a list walk follows, lie in the
// segment.
inline bool LinksInSegment(const Node* node) { return InSegment(node, 2 * sizeof(Node*)); }

// Marks the machine damaged beyond repair, so that no program uses it
// until it is laid out afresh, and ends this program: one line on stderr
// naming `what`, return code 20.
[[noreturn]] void MarkMachineBroken(const char* what);
// Ends this program because the machine is damaged: one line, 20.
[[noreturn]] void RefuseBrokenMachine();

// Lays out a robust, process-shared mutex in the segment.
void InitialiseRobustMutex(pthread_mutex_t* mutex);
// True while a thread holds the robust mutex `life` (a task's tc_Life, an
// entrant's of the machine lock): once it died, the kernel marks the mutex
// owner-dead and this is false (and the mark goes). Lock-free of the
// machine lock.
bool LifeMutexHeld(pthread_mutex_t* life);
// The word of a pthread mutex (the glibc layout: the owner's TID with the
// kernel's FUTEX_WAITERS and FUTEX_OWNER_DIED bits), which the kernel's
// robust-list walk changes at its owner's death.
inline std::atomic_ref<int> MutexWord(pthread_mutex_t* mutex) { return std::atomic_ref<int>(mutex->__data.__lock); }
static_assert(offsetof(pthread_mutex_t, __data.__lock) == 0);
// Whether the word says that a live thread holds the mutex (its TID, no
// owner-died mark), read without trying it.
bool MutexWordShowsLiveOwner(pthread_mutex_t* mutex);

// Writes "chronavel hosted machine: <what>" to stderr and aborts: an
// inconsistency that the caller cannot handle (a foreign free, a call
// before attach).
[[noreturn]] void Fatal(const char* what);

}  // namespace hosted::internal
