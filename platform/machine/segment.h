// Inner layout of the hosted machine: the segment header with the machine
// lock, the public port list and the task table; the hidden part of every
// port; the header of every allocation from the segment.
//
// Every process that attaches maps the segment at the same fixed address,
// so the plain pointers stored here are valid in all of them.
#pragma once
#include <exec/lists.h>
#include <exec/ports.h>
#include <exec/tasks.h>

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// The task record. Each attached process owns one slot of the task table.
struct Task {
    Node tc_Node;       // NT_PROCESS; ln_Name points at tc_Name
    ULONG tc_SigAlloc;  // allocated signal bits; only the owner changes it
    ULONG tc_SigRecvd;  // received signals, also the futex word (atomic_ref)
    ULONG tc_InUse;     // slot taken
    ULONG tc_Sleeping;  // nonzero while the owner sleeps on tc_SigRecvd (atomic_ref)
    ULONG tc_Generation;  // counts the claims of this slot
    pid_t tc_Pid;
    // Locked by the owning process at attach and never unlocked: when the
    // process dies, the kernel marks it owner-dead, so liveness does not
    // depend on the process id (which may be reused).
    pthread_mutex_t tc_Life;
    List tc_Memory;     // BlockHeader nodes of everything the task holds
    char tc_Name[64];
};

namespace hosted::internal {

inline constexpr std::size_t kMaxTasks = 128;
inline constexpr std::size_t kPortNameSize = 64;
inline constexpr std::uint32_t kLayoutVersion = 3;
inline constexpr std::uint64_t kMachineMagic = 0x43685261'486f7374ULL;
inline constexpr std::size_t kSegmentSize = 64UL << 20;

struct MachineHeader {
    std::uint64_t magic;  // written last by the initialiser
    std::uint32_t layoutVersion;
    std::uint32_t headerSize;
    std::uint64_t segmentSize;
    // Forbid/Permit and the lock of every shared structure: process-shared,
    // robust and recursive.
    pthread_mutex_t lock;
    List publicPorts;
    Task tasks[kMaxTasks];
};

// The allocator's area starts here, after the header.
inline constexpr std::size_t kAllocatorOffset = (sizeof(MachineHeader) + 63) & ~std::size_t{63};
static_assert(kAllocatorOffset < kSegmentSize / 2);

// ---- The segment (segment.cpp) ----

// The mapped header while this process is attached, else null.
MachineHeader* Machine();
// This process's task while attached, else null.
Task* Self();
// The header of any mapped segment: attached, or mapped for reading only
// by ListPublicPorts. Null when nothing is mapped.
MachineHeader* MappedMachine();

// Opens (creating when missing) the segment, checks who owns it and maps
// it at the fixed address. On success holds flock(`lockType`) on `fd`,
// which the caller gives up with ReleaseSegmentFile. `create` false: a
// missing segment is an error.
bool MapSegment(bool create, int lockType, int& fd, std::string& error);
void ReleaseSegmentFile(int fd);
void UnmapSegment();
// The header was written completely by this layout's initialiser.
bool MachineIntact(const MachineHeader* machine);

// ---- The machine lock (lock.cpp) ----

// Takes the machine lock (nests). A lock left by a dead process is taken
// over and the dead tasks are swept. Aborts when not attached or mapped.
void LockMachine();
void UnlockMachine();
// For Wait: gives up every level this thread holds and returns how many;
// RestoreMachineLock takes them back.
int ReleaseMachineLock();
void RestoreMachineLock(int depth);
void InitialiseMachineLock(MachineHeader* machine);

// Scope guard over LockMachine/UnlockMachine.
struct MachineLockGuard {
    MachineLockGuard() { LockMachine(); }
    ~MachineLockGuard() { UnlockMachine(); }
    MachineLockGuard(const MachineLockGuard&) = delete;
    MachineLockGuard& operator=(const MachineLockGuard&) = delete;
};

// ---- Tasks (tasks.cpp); all under the machine lock ----

// True while the task's process lives. A task found dead is released on
// the spot (see ReleaseDeadTask).
bool IsTaskAlive(Task* task);
// Checks every taken slot and releases the dead ones; returns how many
// live tasks remain.
std::size_t SweepDeadTasks();
// Withdraws the public ports of a dead task and frees its slot. Its memory
// is left alone: its messages may still sit on live ports. That memory
// comes back when the machine is re-initialised with no live task.
void ReleaseDeadTask(Task* task);
// Claims a free slot for this process; null when the table is full.
Task* ClaimTaskSlot(const char* name);
// Frees this process's slot after its memory was given back.
void FreeTaskSlot(Task* task);

// ---- Allocation (allocator.cpp); all under the machine lock ----

enum class BlockKind : std::uint32_t { Memory = 1, Pool, Pooled, Port };

struct alignas(16) BlockHeader {
    Node node;            // in the owner's list (task memory or pool)
    std::uint32_t magic;  // kBlockMagic while allocated
    BlockKind kind;
    std::size_t size;     // bytes asked for, after this header
};
inline constexpr std::uint32_t kBlockMagic = 0x426c6f6b;

// A memory pool: the blocks it handed out, each a BlockKind::Pooled.
struct Pool {
    List blocks;
    ULONG requirements;
};

// Creates the allocator over the area after the header (initialisation).
void CreateAllocator(MachineHeader* machine);
// Opens the existing allocator for this process (attach).
void OpenAllocator(MachineHeader* machine);
// `size` bytes linked into `owner`, zeroed when `clear`; null when the
// segment has no room.
void* AllocateBlock(std::size_t size, BlockKind kind, List* owner, bool clear);
// Unlinks and frees a block of AllocateBlock. Aborts on a pointer that is
// not an allocated block (a double free, a foreign pointer).
void FreeBlock(void* memory);
BlockHeader* HeaderOf(void* memory);
// Gives back everything the task still holds: pools with their contents,
// ports (withdrawn first) and plain memory.
void FreeTaskMemory(Task* task);

// ---- Ports (ports.cpp); all under the machine lock ----

// What CreateMsgPort allocates: the port and, after it, what only the
// platform sees.
struct HostedPort {
    MsgPort port;
    std::uint32_t magic;  // kPortMagic
    std::uint32_t ownerGeneration;
    Task* owner;
    std::uint32_t published;
    std::uint32_t nameWhole;  // the name fitted into publicName
    char publicName[kPortNameSize];  // copy of the name given at AddPort
};
inline constexpr std::uint32_t kPortMagic = 0x506f7274;
// A MsgPort* of CreateMsgPort is the address of its HostedPort.
static_assert(std::is_standard_layout_v<HostedPort> && offsetof(HostedPort, port) == 0);

// The hidden part of a port made by CreateMsgPort (aborts on any other).
HostedPort* HostedPortOf(MsgPort* port);
// The owner of the port still lives (a dead owner is released).
bool PortOwnerAlive(HostedPort* port);
// Removes the port from the public list if it is there.
void WithdrawPort(HostedPort* port);
// Queues `message` on `port` as `type` and signals the owner; drops it
// when the owner is dead or the port was deleted.
void QueueMessage(MsgPort* port, Message* message, UBYTE type);

// ---- Signals (exec/signals.cpp) ----

// Sets `bits` on `task` and wakes it if it waits. Async-signal-safe.
void RaiseSignal(Task* task, ULONG bits);

// ---- Start-up state (commandline.cpp, breaks.cpp) ----

// Keeps the command line for CommandLine and ProgramName.
void RecordCommandLine(int argc, char** argv);
// Routes SIGINT to SIGBREAKF_CTRL_C on `task` (null: back to the default).
void RouteBreaksTo(Task* task);

// Writes "chronavel: <what>" to stderr and aborts: an inconsistency that
// the caller cannot handle (a corrupt block, a call before attach).
[[noreturn]] void Fatal(const char* what);

}  // namespace hosted::internal
