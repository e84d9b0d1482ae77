// Per-task arenas over the chunk table (see arena.h). Each heap is a
// Boost.Interprocess best-fit allocator placed at the start of its run of
// chunks; it has no lock of its own, since only its owner's thread uses it.
#include "machine/arena.h"

#include "machine/journal.h"
#include "machine/lock.h"
#include "machine/tasks.h"

#include <hosted/faults.h>
#include <hosted/machine.h>

#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/null_mutex.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace hosted::internal {
namespace {

namespace bip = boost::interprocess;

struct NullMutexFamily {
    using mutex_type = bip::null_mutex;
    using recursive_mutex_type = bip::null_mutex;
};
using Heap = bip::rbtree_best_fit<NullMutexFamily, bip::offset_ptr<void>, alignof(BlockHeader)>;

// Room a heap needs besides its blocks: its own header and the end mark.
constexpr std::size_t kHeapOverhead = 256;
// A task's heaps double in size up to this many chunks, so that a busy
// task keeps few of them.
constexpr std::size_t kMaxGrowthChunks = 64;
static_assert(kMaxGrowthChunks == std::size_t{1} << 6);

struct ArenaHeap {
    char* begin;
    char* end;
    Heap* heap;
};

// This process's heaps, newest last. Process-local: no other process ever
// looks into them.
constexpr std::size_t kMaxHeaps = 256;
constinit ArenaHeap gHeaps[kMaxHeaps]{};
constinit std::size_t gHeapCount = 0;
constinit bool gReportedFull = false;

std::uint32_t OwnerMark(const Task* task) { return static_cast<std::uint32_t>(TaskIndex(task) + 1); }

// The first `count` free chunks in a row, or kChunkCount when there are
// none. First fit, so that chunks given back are taken again while their
// pages are still in memory.
std::size_t FindFreeRun(MachineHeader* machine, std::size_t count) {
    std::size_t run = 0;
    for (std::size_t index = kFirstArenaChunk; index < kEndArenaChunk; ++index) {
        run = machine->chunks[index] == kChunkFree ? run + 1 : 0;
        if (run == count) return index + 1 - count;
    }
    return kChunkCount;
}

// Whether the segment's file holds every page of the chunk at `begin`
// already (a chunk that an earlier task used): such a page is never taken
// from the file system again. mincore looks into the file's own pages,
// also where this process has not mapped them yet; a page that is not in
// memory (swapped out, say) counts as not held.
bool FileHoldsChunk(char* begin) {
    static const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kSmallestPage = 4096;
    unsigned char held[kChunkSize / kSmallestPage];
    if (pageSize < kSmallestPage || pageSize > kChunkSize || mincore(begin, kChunkSize, held) != 0) return false;
    return std::all_of(held, held + kChunkSize / pageSize, [](unsigned char page) { return (page & 1) != 0; });
}

// The segment's pages come from its file system as they are first
// touched, and one that it cannot give (a full /dev/shm) would end the
// toucher with SIGBUS. So a run of chunks has all its pages taken, and
// mapped, in one call, before it is claimed; false when the file system
// has no room. A run of one chunk, a task's first heap, of which a start
// uses a page or two, is left to be mapped as it is touched when the file
// holds its pages already: mapping them by that call costs more than the
// faults on the few that are used. A kernel that does not know the advice
// refuses it, and pages are then taken as they are touched.
bool ReservePages(char* begin, std::size_t size) {
    if (size == kChunkSize && FileHoldsChunk(begin)) return true;
    return madvise(begin, size, MADV_POPULATE_WRITE) == 0 || errno == EINVAL;
}

// Marks `count` chunks from `first` as `task`'s. A process killed halfway
// leaves chunks marked with its own slot, which go back with its arena.
void MarkRun(MachineHeader* machine, std::size_t first, std::size_t count, const Task* task) {
    const std::uint32_t mark = OwnerMark(task);
    machine->chunks[first] = mark;
    KillPoint("Claim.Marked");
    std::fill(machine->chunks + first + 1, machine->chunks + first + count, mark);
}

// Lays a heap over this task's marked run of `count` chunks at `begin`.
ArenaHeap* LayHeap(char* begin, std::size_t count) {
    ArenaHeap& heap = gHeaps[gHeapCount++];
    heap = ArenaHeap{begin, begin + count * kChunkSize, new (begin) Heap(count * kChunkSize, 0)};
    KillPoint("Claim.Laid");
    return &heap;
}

// Claims a run of chunks for this task and lays a heap over it.
ArenaHeap* ClaimHeap(std::size_t bytes) {
    if (gHeapCount == kMaxHeaps) return nullptr;
    MachineHeader* machine = AttachedMachine();
    const std::size_t needed = (bytes + kHeapOverhead + kChunkSize - 1) / kChunkSize;
    const std::size_t growth = gHeapCount < 6 ? std::size_t{1} << gHeapCount : kMaxGrowthChunks;
    std::size_t count = std::max(needed, growth);
    std::size_t first = FindFreeRun(machine, count);
    if (first == kChunkCount && count > needed) first = FindFreeRun(machine, count = needed);
    if (first == kChunkCount) return nullptr;
    char* begin = ChunkAddress(first);
    if (!ReservePages(begin, count * kChunkSize)) return nullptr;
    MarkRun(machine, first, count, Self());
    return LayHeap(begin, count);
}

// A pool's list of blocks is its owner's alone, so it is linked directly,
// without the journal that lists other tasks may walk go through.
void LinkPoolBlock(Pool* pool, Node* node) {
    DirectLinks direct;
    LinkAfter(direct, pool->blocks.lh_TailPred, node);
}

void UnlinkPoolBlock(Node* node) {
    DirectLinks direct;
    UnlinkNode(direct, node);
}

ArenaHeap* HeapHolding(const void* address) {
    for (std::size_t i = 0; i < gHeapCount; ++i) {
        if (address >= gHeaps[i].begin && address < gHeaps[i].end) return &gHeaps[i];
    }
    return nullptr;
}

// Small blocks this task gave back, kept for its next allocations of the
// same size class: a block that is freed and asked for again (a request
// and its text buffer, one log record after another) then costs no walk
// and rebalancing of its heap's tree. The blocks stay allocated in their
// heap, marked free, linked through nextDeferred; they go back to the heap
// when it has no room otherwise, and with the arena. Process-local.
//
// A class asked for again with none cached is refilled with several blocks
// carved out in one go (Boost's allocate_many), as a task that makes many
// records in a row would otherwise pay the tree walk for each.
constexpr std::size_t kClassGrain = 16;
constexpr std::size_t kCachedClasses = 16;  // blocks of up to 256 bytes
constexpr std::size_t kCachedPerClass = 32;
constexpr std::size_t kRefillBlocks = 16;

struct CachedBlocks {
    BlockHeader* first;
    std::size_t count;
    bool missedBefore;  // found empty once already: refill next time
};
constinit CachedBlocks gCached[kCachedClasses]{};

bool Cacheable(std::size_t size) { return size > 0 && size <= kCachedClasses * kClassGrain; }
std::size_t ClassOf(std::size_t size) { return (size - 1) / kClassGrain; }
// What a block of `size` bytes is allocated with, so that any block of its
// class can serve any size of the class.
std::size_t CapacityFor(std::size_t size) { return Cacheable(size) ? (ClassOf(size) + 1) * kClassGrain : size; }

void CacheBlock(CachedBlocks& cached, BlockHeader* header) {
    header->nextDeferred = cached.first;
    cached.first = header;
    ++cached.count;
}

// Carves kRefillBlocks blocks of the class out of the newest heap that has
// room for all of them at once. False when none has.
bool RefillClass(CachedBlocks& cached, std::size_t size) {
    const std::size_t bytes = sizeof(BlockHeader) + CapacityFor(size);
    for (std::size_t i = gHeapCount; i-- > 0;) {
        Heap::multiallocation_chain chain;
        gHeaps[i].heap->allocate_many(bytes, kRefillBlocks, chain);
        if (chain.empty()) continue;
        while (!chain.empty()) {
            auto* header = new (boost::movelib::to_raw_pointer(chain.pop_front())) BlockHeader{};
            CacheBlock(cached, header);
        }
        return true;
    }
    return false;
}

BlockHeader* TakeCached(std::size_t size) {
    if (!Cacheable(size)) return nullptr;
    CachedBlocks& cached = gCached[ClassOf(size)];
    if (cached.first == nullptr) {
        const bool refill = cached.missedBefore;
        cached.missedBefore = true;
        if (!refill || !RefillClass(cached, size)) return nullptr;
    }
    BlockHeader* header = cached.first;
    cached.first = header->nextDeferred;
    --cached.count;
    return header;
}

void Deallocate(BlockHeader* header) {
    ArenaHeap* heap = HeapHolding(header);
    if (heap == nullptr) Fatal("free of memory that is in no heap of this task");
    heap->heap->deallocate(header);
}

// Gives every cached block back to its heap, so that they can merge again.
// True when there were any.
bool DropCachedBlocks() {
    bool dropped = false;
    for (CachedBlocks& cached : gCached) {
        while (BlockHeader* header = cached.first) {
            cached.first = header->nextDeferred;
            Deallocate(header);
            dropped = true;
        }
        cached.count = 0;
    }
    return dropped;
}

// Every caller has found the block in this task's arena.
void GiveBack(BlockHeader* header) {
    if (header->kind == BlockKind::Pooled) UnlinkPoolBlock(&header->node);
    header->magic = 0;
    if (Cacheable(header->size)) {
        CachedBlocks& cached = gCached[ClassOf(header->size)];
        if (cached.count < kCachedPerClass) {
            CacheBlock(cached, header);
            return;
        }
    }
    Deallocate(header);
}

// Blocks that other tasks freed for this one.
void GiveBackDeferred(Task* self) {
    if (self == nullptr || self->tc_DeferredFrees == nullptr) return;
    Change change;
    auto* header = static_cast<BlockHeader*>(self->tc_DeferredFrees);
    change.Set(&self->tc_DeferredFrees, static_cast<void*>(nullptr));
    change.Commit();
    while (header != nullptr) {
        BlockHeader* next = header->nextDeferred;
        GiveBack(header);
        header = next;
    }
}

void* AllocateFromClaimedHeaps(std::size_t total) {
    for (std::size_t i = gHeapCount; i-- > 0;) {
        if (void* raw = gHeaps[i].heap->allocate(total)) return raw;
    }
    return nullptr;
}

void* AllocateFromHeaps(std::size_t total) {
    if (void* raw = AllocateFromClaimedHeaps(total)) return raw;
    if (DropCachedBlocks())
        if (void* raw = AllocateFromClaimedHeaps(total)) return raw;
    ArenaHeap* heap = ClaimHeap(total);
    return heap != nullptr ? heap->heap->allocate(total) : nullptr;
}

void ReportFull() {
    if (gReportedFull) return;
    gReportedFull = true;
    std::fprintf(stderr, "%s: the hosted machine has no memory left\n", ProgramBaseName());
}

// Frees the chunks from `first` up to `end` that carry `mark`.
void ClearChunksOf(std::uint32_t mark, std::size_t first = kFirstArenaChunk, std::size_t end = kEndArenaChunk) {
    MachineHeader* machine = MappedMachine();
    for (std::size_t i = first; i < end; ++i) {
        if (machine->chunks[i] == mark) machine->chunks[i] = kChunkFree;
    }
}

void SetState(Task* task, TaskState state) {
    Change change;
    change.Set(StateWord(task), static_cast<ULONG>(state));
    change.Commit();
}

// This process's own chunks are those of its heaps: a task that ends
// itself clears them without reading the whole chunk table.
void ClearOwnChunks() {
    for (std::size_t i = 0; i < gHeapCount; ++i)
        ClearChunksOf(OwnerMark(Self()), ChunkOf(gHeaps[i].begin), ChunkOf(gHeaps[i].end - 1) + 1);
}

// Clearing the chunk marks is repeatable, so a release is just: Releasing,
// clear, Free; a holder that dies in between leaves Releasing behind, and
// the next holder clears whatever still carries the mark.
void ReleaseArena(Task* task) {
    SetState(task, TaskState::Releasing);
    KillPoint("Release.Releasing");
    if (task == Self()) {
        ClearOwnChunks();
    } else {
        ClearChunksOf(OwnerMark(task));
    }
    KillPoint("Release.Cleared");
    SetState(task, TaskState::Free);
}

// Sizes beyond this are refused before the header is added to them.
constexpr std::size_t kLargestBlock = std::numeric_limits<std::size_t>::max() / 2;

void* PlaceBlock(void* raw, std::size_t size, BlockKind kind, Pool* pool, bool clear) {
    auto* header = new (raw) BlockHeader{};
    header->magic = kBlockMagic;
    header->kind = kind;
    header->size = size;
    if (pool != nullptr) LinkPoolBlock(pool, &header->node);
    void* memory = header + 1;
    if (clear) std::memset(memory, 0, size);
    return memory;
}

}  // namespace

std::size_t ClaimFirstChunk(const Task* task) {
    MachineHeader* machine = AttachedMachine();
    const std::size_t first = FindFreeRun(machine, 1);
    if (first != kChunkCount) MarkRun(machine, first, 1, task);
    return first;
}

void LayFirstHeap(std::size_t chunk) {
    if (chunk == kChunkCount) return;
    if (ReservePages(ChunkAddress(chunk), kChunkSize)) {
        LayHeap(ChunkAddress(chunk), 1);
        return;
    }
    MachineLockGuard lock;
    ClearChunksOf(OwnerMark(Self()), chunk, chunk + 1);
}

void ForgetArenas() {
    gHeapCount = 0;
    std::fill(std::begin(gCached), std::end(gCached), CachedBlocks{});
    gReportedFull = false;
}

void* AllocateBlock(std::size_t size, BlockKind kind, Pool* pool, bool clear) {
    if (size > kLargestBlock) {
        ReportFull();
        return nullptr;
    }
    GiveBackDeferred(Self());
    if (BlockHeader* cached = TakeCached(size)) return PlaceBlock(cached, size, kind, pool, clear);
    void* raw = AllocateFromHeaps(sizeof(BlockHeader) + CapacityFor(size));
    if (raw == nullptr) {
        ReportFull();
        return nullptr;
    }
    return PlaceBlock(raw, size, kind, pool, clear);
}

void* AllocateOwnBlock(std::size_t size, BlockKind kind, Pool* pool, bool clear) {
    Task* self = Self();
    if (self == nullptr || size > kLargestBlock ||
        std::atomic_ref<void*>(self->tc_DeferredFrees).load(std::memory_order_relaxed) != nullptr)
        return nullptr;
    if (BlockHeader* cached = TakeCached(size)) return PlaceBlock(cached, size, kind, pool, clear);
    void* raw = AllocateFromClaimedHeaps(sizeof(BlockHeader) + CapacityFor(size));
    return raw != nullptr ? PlaceBlock(raw, size, kind, pool, clear) : nullptr;
}

bool FreeOwnBlock(void* memory) {
    auto* header = static_cast<BlockHeader*>(memory) - 1;
    if (!InOwnArena(header)) return false;
    GiveBack(HeaderOf(memory));
    return true;
}

bool InOwnArena(const void* address) { return Self() != nullptr && ArenaOwnerOf(address) == Self(); }

BlockHeader* HeaderOf(void* memory) {
    auto* header = static_cast<BlockHeader*>(memory) - 1;
    if (!InSegment(header, sizeof *header) || header->magic != kBlockMagic)
        Fatal("free of memory that is not an allocated block");
    return header;
}

void FreeBlock(void* memory) {
    BlockHeader* header = HeaderOf(memory);
    Task* owner = ArenaOwnerOf(header);
    if (owner == Self()) {
        GiveBackDeferred(owner);
        GiveBack(header);
        return;
    }
    // Another task's block: its owner gives it back. An owner that has
    // ended gives back its whole arena instead.
    if (owner == nullptr || StateOf(owner) != TaskState::Live) return;
    Change change;
    change.Set(&header->nextDeferred, static_cast<BlockHeader*>(owner->tc_DeferredFrees));
    change.Set(&header->magic, std::uint32_t{0});
    change.Set(&owner->tc_DeferredFrees, static_cast<void*>(header));
    change.Commit();
}

Task* ArenaOwnerOf(const void* address) {
    const std::size_t chunk = ChunkOf(address);
    if (chunk < kFirstArenaChunk || chunk >= kEndArenaChunk) return nullptr;
    // Read without the lock by a task that asks about its own chunks, whose
    // marks only it changes while it lives.
    const std::uint32_t mark =
        std::atomic_ref<std::uint32_t>(MappedMachine()->chunks[chunk]).load(std::memory_order_relaxed);
    if (mark > kMaxTasks) MarkMachineBroken("the chunk table");
    return mark == kChunkFree ? nullptr : TaskAt(mark - 1);
}

void ReleaseArenaIfUnused(Task* task) {
    if (StateOf(task) == TaskState::Zombie && AwayCount(task) == 0) ReleaseArena(task);
}

void FinishReleasingArenas() {
    for (Task& task : MappedMachine()->tasks) {
        if (StateOf(&task) == TaskState::Releasing) ReleaseArena(&task);
    }
}

bool ChunkTableSound() {
    const std::uint32_t* chunks = MappedMachine()->chunks;
    for (std::size_t i = 0; i < kChunkCount; ++i) {
        const bool arena = i >= kFirstArenaChunk && i < kEndArenaChunk;
        if (arena ? chunks[i] > kMaxTasks : chunks[i] != kChunkReserved) return false;
    }
    return true;
}

std::size_t EndedTaskChunkBytes() {
    MachineLockGuard lock;
    SweepDeadTasks();
    MachineHeader* machine = MappedMachine();
    std::size_t ended = 0;
    for (std::size_t i = kFirstArenaChunk; i < kEndArenaChunk; ++i) {
        const std::uint32_t mark = machine->chunks[i];
        ended += mark != kChunkFree && StateOf(TaskAt(mark - 1)) != TaskState::Live;
    }
    return ended * kChunkSize;
}

std::size_t FreeChunkBytes() {
    MachineLockGuard lock;
    MachineHeader* machine = MappedMachine();
    std::size_t free = 0;
    for (std::size_t i = kFirstArenaChunk; i < kEndArenaChunk; ++i) free += machine->chunks[i] == kChunkFree;
    return free * kChunkSize;
}

}  // namespace hosted::internal
