// Memory of the segment: every task allocates from an arena of its own,
// one or more heaps, each a run of chunks claimed in the chunk table.
//
// Only the owner ever changes its heaps, so a task killed in the middle of
// an allocation can tear only its own arena, which nobody walks after its
// death: the arena goes back to the chunk table as a whole, with a few
// stores that the next holder of the lock finishes if need be. A block
// that another task frees is handed to its owner, which gives it back at
// its next allocation under the machine lock. So the owner needs the lock
// only to claim chunks, to take in such blocks and for blocks of other
// tasks: its own allocations and frees otherwise go without it.
// docs/safety.md says when an arena goes back and who finishes a release.
#pragma once
#include "machine/segment.h"

namespace hosted::internal {

enum class BlockKind : std::uint32_t { Memory = 1, Pool, Pooled, Port };

struct alignas(16) BlockHeader {
    Node node;            // in its pool's list (BlockKind::Pooled)
    std::uint32_t magic;  // kBlockMagic while allocated
    BlockKind kind;
    std::size_t size;     // bytes asked for, after this header
    BlockHeader* nextDeferred;  // in the owner's tc_DeferredFrees
};
inline constexpr std::uint32_t kBlockMagic = 0x426c6f6b;

// A memory pool: the blocks it handed out, each a BlockKind::Pooled. Only
// the task that made it uses it.
struct Pool {
    List blocks;
    ULONG requirements;
};

// Forgets the arenas of an earlier attach of this process (attach).
void ForgetArenas();
// A starting task's first heap: its chunk is claimed under the lock that
// claims the task's slot, and laid out after the unlock, as only the task
// looks into it. Result of the claim: the chunk, or kChunkCount when none
// is free. A chunk whose pages the file system cannot give goes back (a
// take of the lock), and the first allocation then finds no room.
std::size_t ClaimFirstChunk(const Task* task);
void LayFirstHeap(std::size_t chunk);
// `size` bytes from this task's arena, linked into `pool` when given,
// zeroed when `clear`; null when the segment or the file system under it
// has no room, after one line on stderr (once per process).
void* AllocateBlock(std::size_t size, BlockKind kind, Pool* pool, bool clear);
// Frees a block of AllocateBlock: at once when it is this task's, else by
// its owner later. Aborts on a pointer that is no allocated block.
void FreeBlock(void* memory);
// Without the machine lock: AllocateBlock from the heaps this task has
// already claimed, or null when that needs the lock (no room in them, or
// blocks that others freed for it wait); FreeBlock of a block in this
// task's arena, or false for any other address. Only the task's own
// thread may call them.
void* AllocateOwnBlock(std::size_t size, BlockKind kind, Pool* pool, bool clear);
bool FreeOwnBlock(void* memory);
// True when `address` lies in this task's arena (without the lock).
bool InOwnArena(const void* address);
BlockHeader* HeaderOf(void* memory);
// The task whose arena holds `address`, or null.
Task* ArenaOwnerOf(const void* address);
// Gives `task`'s arena and slot back once the task has ended and none of
// its messages is away any more.
void ReleaseArenaIfUnused(Task* task);
// Finishes a release that a dead holder of the lock left half done.
void FinishReleasingArenas();
// Every chunk is free, reserved where it must be, or marks a slot.
bool ChunkTableSound();
// Bytes of the segment in no task's arena.
std::size_t FreeChunkBytes();
// Bytes in the arenas of tasks that have ended (dead ones found on the
// way are retired first): memory that waits for messages to come home.
std::size_t EndedTaskChunkBytes();

}  // namespace hosted::internal
