// Allocation from the segment: Boost.Interprocess's best-fit allocator over
// the area after the header. It has no lock of its own (null_mutex_family)
// and is only used under the machine lock, so a process killed in the
// middle of an allocation leaves no allocator mutex locked.
#include "machine/segment.h"

#include <proto/exec.h>

#include <boost/interprocess/indexes/iset_index.hpp>
#include <boost/interprocess/managed_external_buffer.hpp>
#include <boost/interprocess/mem_algo/rbtree_best_fit.hpp>
#include <boost/interprocess/sync/mutex_family.hpp>

#include <cstring>
#include <limits>
#include <new>

namespace hosted::internal {
namespace {

namespace bip = boost::interprocess;
using SegmentAllocator =
    bip::basic_managed_external_buffer<char, bip::rbtree_best_fit<bip::null_mutex_family>, bip::iset_index>;

// The process-local handle on the allocator, in static storage that is
// never destroyed: exit handlers may still free memory after the static
// destructors ran.
alignas(SegmentAllocator) unsigned char gAllocatorStorage[sizeof(SegmentAllocator)];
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
    // The allocator's own records live in the buffer; the local object is
    // only a handle, opened afresh by OpenAllocator.
    SegmentAllocator created(bip::create_only, AllocatorArea(machine), kSegmentSize - kAllocatorOffset);
}

void OpenAllocator(MachineHeader* machine) {
    if (gAllocator != nullptr) gAllocator->~SegmentAllocator();
    gAllocator = new (gAllocatorStorage)
        SegmentAllocator(bip::open_only, AllocatorArea(machine), kSegmentSize - kAllocatorOffset);
}

void* AllocateBlock(std::size_t size, BlockKind kind, List* owner, bool clear) {
    if (size > std::numeric_limits<std::size_t>::max() - sizeof(BlockHeader)) return nullptr;
    void* raw = gAllocator->allocate_aligned(sizeof(BlockHeader) + size, alignof(BlockHeader), std::nothrow);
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

std::size_t AllocatorFreeMemory(MachineHeader* machine) {
    // A handle of its own over the area: a process that only reads the
    // segment has not opened the process-wide one.
    const SegmentAllocator view(bip::open_only, AllocatorArea(machine), kSegmentSize - kAllocatorOffset);
    return view.get_free_memory();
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
