// AllocMem and FreeMem: plain blocks of the segment, owned by this task
// until freed (Detach frees what is left). The task's own blocks come and
// go without the machine lock whenever its heaps allow.
#include "machine/arena.h"
#include "machine/lock.h"

#include <hosted/faults.h>
#include <proto/exec.h>

// AllocMem(size, requirements)
// Allocates `size` bytes of the segment for this task, zeroed when
// `requirements` holds MEMF_CLEAR.
// Result: the block; null for a size of 0 or no room.
APTR AllocMem(IPTR size, ULONG requirements) {
    using namespace hosted::internal;
    if (hosted::ShouldFail("AllocMem") || size == 0) return nullptr;
    const bool clear = (requirements & MEMF_CLEAR) != 0;
    if (void* memory = AllocateOwnBlock(size, BlockKind::Memory, nullptr, clear)) return memory;
    MachineLockGuard lock;
    return AllocateBlock(size, BlockKind::Memory, nullptr, clear);
}

// FreeMem(memory, size)
// Gives a block of AllocMem back; null is ignored.
void FreeMem(APTR memory, IPTR size) {
    using namespace hosted::internal;
    (void)size;
    if (memory == nullptr || FreeOwnBlock(memory)) return;
    MachineLockGuard lock;
    FreeBlock(memory);
}
