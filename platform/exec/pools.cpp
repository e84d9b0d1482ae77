// CreatePool, DeletePool, AllocPooled and FreePooled: memory pools. A pool
// is a list of blocks from the segment, one block per allocation: the
// puddle and threshold sizes are accepted and need no further use, since
// the segment's allocator already packs small blocks. The pool and its
// blocks are memory of the task that made it, which alone uses it; a pool
// that was never deleted goes with the task's arena.
#include "machine/arena.h"
#include "machine/lock.h"

#include <hosted/faults.h>
#include <proto/exec.h>

namespace {

using hosted::internal::Pool;

Pool* PoolOf(APTR pool) { return static_cast<Pool*>(pool); }

// A block of this task's arena is freed without the machine lock, any
// other under it.
void FreeInArena(void* memory) {
    using namespace hosted::internal;
    if (FreeOwnBlock(memory)) return;
    MachineLockGuard lock;
    FreeBlock(memory);
}

}  // namespace

// CreatePool(requirements, puddleSize, threshSize)
// Makes an empty pool whose allocations follow `requirements` (MEMF_CLEAR:
// zeroed).
// Result: the pool; null when the threshold exceeds the puddle size or the
// segment has no room.
APTR CreatePool(ULONG requirements, IPTR puddleSize, IPTR threshSize) {
    using namespace hosted::internal;
    if (hosted::ShouldFail("CreatePool") || threshSize > puddleSize) return nullptr;
    auto* pool = static_cast<Pool*>(AllocateOwnBlock(sizeof(Pool), BlockKind::Pool, nullptr, true));
    if (pool == nullptr) {
        MachineLockGuard lock;
        pool = static_cast<Pool*>(AllocateBlock(sizeof(Pool), BlockKind::Pool, nullptr, true));
    }
    if (pool == nullptr) return nullptr;
    NewList(&pool->blocks);
    pool->requirements = requirements;
    return pool;
}

// DeletePool(pool)
// Frees the pool and everything still allocated from it; null is ignored.
void DeletePool(APTR pool) {
    using namespace hosted::internal;
    if (pool == nullptr) return;
    List* blocks = &PoolOf(pool)->blocks;
    while (!IsListEmpty(blocks)) FreeInArena(reinterpret_cast<BlockHeader*>(blocks->lh_Head) + 1);
    FreeInArena(pool);
}

// AllocPooled(pool, size)
// Allocates `size` bytes of the pool, zeroed for a MEMF_CLEAR pool.
// Result: the block; null for no pool, a size of 0 or no room.
// Notes: only the task that made the pool allocates from it; a call from
// another task aborts the program.
APTR AllocPooled(APTR pool, IPTR size) {
    using namespace hosted::internal;
    if (hosted::ShouldFail("AllocPooled") || pool == nullptr || size == 0) return nullptr;
    Pool* owner = PoolOf(pool);
    const bool clear = (owner->requirements & MEMF_CLEAR) != 0;
    if (InOwnArena(owner))
        if (void* memory = AllocateOwnBlock(size, BlockKind::Pooled, owner, clear)) return memory;
    MachineLockGuard lock;
    if (ArenaOwnerOf(owner) != Self()) Fatal("AllocPooled on a pool of another task");
    return AllocateBlock(size, BlockKind::Pooled, owner, clear);
}

// FreePooled(pool, memory, size)
// Gives one allocation back to its pool; null is ignored.
void FreePooled(APTR pool, APTR memory, IPTR size) {
    using namespace hosted::internal;
    (void)pool;
    (void)size;
    if (memory != nullptr) FreeInArena(memory);
}
