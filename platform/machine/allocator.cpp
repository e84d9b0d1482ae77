// Allocation from the segment: Boost.Interprocess's best-fit allocator,
// placed at the start of the area after the header. It has no lock of its
// own (null mutexes) and is only used under the machine lock, so a process
// killed in the middle of an allocation leaves no allocator mutex locked.
#include "machine/segment.h"

#include <proto/exec.h>

// Not Boost's mutex_family.hpp nor a managed segment: they bring in
// Boost's spin-wait, whose static initialiser reads the processor count
// from /sys before main in every program.
#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/null_mutex.hpp>

#include <cstring>
#include <limits>
#include <new>

namespace hosted::internal {
namespace {

namespace bip = boost::interprocess;

struct UnlockedFamily {
    using mutex_type = bip::null_mutex;
    using recursive_mutex_type = bip::null_mutex;
};
using SegmentAllocator = bip::rbtree_best_fit<UnlockedFamily>;

// The allocator in the segment, once this process has created or opened it.
constinit SegmentAllocator* gAllocator = nullptr;

char* AllocatorArea(MachineHeader* machine) {
    return reinterpret_cast<char*>(machine) + kAllocatorOffset;
}

void FreeBlockList(List* list) {
    while (Node* node = RemHead(list)) {
        auto* header = reinterpret_cast<BlockHeader*>(node);
        header->magic = 0;
        gAllocator->deallocate(header);
    }
}

}  // namespace

void CreateAllocator(MachineHeader* machine) {
    // Its records and the blocks it hands out all live in the area.
    new (AllocatorArea(machine)) SegmentAllocator(kSegmentSize - kAllocatorOffset, 0);
}

void OpenAllocator(MachineHeader* machine) {
    gAllocator = std::launder(reinterpret_cast<SegmentAllocator*>(AllocatorArea(machine)));
}

void* AllocateBlock(std::size_t size, BlockKind kind, List* owner, bool clear) {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
    void* raw = gAllocator->allocate_aligned(sizeof(BlockHeader) + size, alignof(BlockHeader));
    if (raw == nullptr) return nullptr;
    auto* header = new (raw) BlockHeader{};
    header->magic = kBlockMagic;
    header->kind = kind;
    header->size = size;
    AddTail(owner, &header->node);
    void* memory = header + 1;
    if (clear) std::memset(memory, 0, size);
    return memory;
}

BlockHeader* HeaderOf(void* memory) {
    auto* header = static_cast<BlockHeader*>(memory) - 1;
    if (header->magic != kBlockMagic) Fatal("free of memory that is not an allocated block");
    return header;
}

void FreeBlock(void* memory) {
    BlockHeader* header = HeaderOf(memory);
    Remove(&header->node);
    header->magic = 0;
    gAllocator->deallocate(header);
}

void FreeTaskMemory(Task* task) {
    // Pools first give back what they hold, ports leave the public list.
    for (Node* node = task->tc_Memory.lh_Head; node->ln_Succ != nullptr; node = node->ln_Succ) {
        auto* header = reinterpret_cast<BlockHeader*>(node);
        if (header->kind == BlockKind::Pool) FreeBlockList(&static_cast<Pool*>(static_cast<void*>(header + 1))->blocks);
        if (header->kind == BlockKind::Port) WithdrawPort(static_cast<HostedPort*>(static_cast<void*>(header + 1)));
    }
    FreeBlockList(&task->tc_Memory);
}

}  // namespace hosted::internal
